// A WAV file (PCM, 16 bit) of everything the board plays. The first block fixes
// the file's rate and channels; later blocks of another format are converted to
// it. The header is brought up to date after every block, so the file is whole
// even when the board is killed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "board/sound/sound_sink.h"

namespace hostdeck::board {

class WavFileSink : public SoundSink {
public:
    ~WavFileSink() override;
    // False with a message in error when the file can't be created.
    bool Open(const std::string& path, std::string& error);
    bool Write(const PcmBlock& block) override;
    void Discard() override {}
    bool KeepsAll() const override { return true; }

private:
    bool WriteHeader();

    std::FILE* file_ = nullptr;
    std::uint32_t rate_ = 0;
    std::uint8_t channels_ = 0;
    std::uint64_t data_bytes_ = 0;
};

}  // namespace hostdeck::board
