// An ALSA playback device (PipeWire and PulseAudio serve ALSA clients too). The
// device is set up again whenever the rate or channels of the sound change.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "board/sound/sound_sink.h"

typedef struct _snd_pcm snd_pcm_t;

namespace hostdeck::board {

class AlsaSink : public SoundSink {
public:
    ~AlsaSink() override;
    bool Open(const std::string& device, std::string& error);
    bool Write(const PcmBlock& block) override;
    void Discard() override;
    void Idle() override;
    void Interrupt() override { interrupted_ = true; }
    void ClearInterrupt() override { interrupted_ = false; }

private:
    bool Configure(std::uint32_t rate, std::uint8_t channels);

    snd_pcm_t* pcm_ = nullptr;
    std::string device_;
    std::uint32_t rate_ = 0;
    std::uint8_t channels_ = 0;
    std::atomic<bool> interrupted_{false};
};

}  // namespace hostdeck::board
