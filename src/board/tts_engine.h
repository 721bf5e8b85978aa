// The chip's speech engine: configuration checks, speaking timed by text length
// and word rate, pause and resume, stop and reset, custom speaker definitions.
//
// A speak request whose flag byte is 1 starts a new utterance, refused while one
// is under way. Flag 0 appends text to a running text stream (the playback
// procedure feeds a text file that way); such a stream finishes only after the
// close request.
//
// Thread safety: owned and used by the board thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "board/chip_types.h"

namespace hostdeck::board {

struct TtsConfig {
    std::uint8_t sample_rate_code = 0;
    std::uint8_t voice = 0;
    std::uint8_t parser = 1;
    std::uint8_t language = 0;
    std::uint16_t word_rate = 200;
};

class TtsEngine {
public:
    // Word rates the engine can speak at, in words per minute.
    static constexpr std::uint16_t kMinWordRate = 40;
    static constexpr std::uint16_t kMaxWordRate = 600;
    static constexpr std::size_t kSpeakerDefinitionBytes = 158;

    explicit TtsEngine(Timing timing) : timing_(timing) {}

    // Handles a TTS request; false when id is not one of the engine's.
    bool Handle(std::uint16_t id, const std::uint8_t* payload, std::size_t size, Clock::time_point now,
                const Emit& emit);
    void Tick(Clock::time_point now, const Emit& emit);
    Clock::time_point NextDeadline() const;
    // Chip reset: speech stops, configuration and speaker definitions are lost.
    void Reset();

    bool Configured() const { return configured_; }
    bool Active() const { return active_; }
    bool Paused() const { return paused_; }
    const TtsConfig& Config() const { return config_; }

    // How long a text takes to speak at a word rate (before scaling).
    static double SpeechSeconds(std::size_t words, std::uint16_t word_rate);
    static std::size_t CountWords(const std::uint8_t* text, std::size_t size);

private:
    std::uint16_t CheckConfig(const TtsConfig& c) const;
    void Finish(const Emit& emit);

    Timing timing_;
    TtsConfig config_;
    bool configured_ = false;
    bool speaker_definitions_ = false;
    std::uint8_t speaker_data_[kSpeakerDefinitionBytes] = {};

    bool active_ = false;  // an utterance or a text stream is under way
    bool stream_ = false;  // text stream: finishes only after close
    bool closing_ = false;
    bool paused_ = false;
    Clock::time_point paused_at_{};
    Clock::time_point speech_end_{};        // when the queued text has been spoken
    std::deque<Clock::time_point> ready_;   // pending ready indications
};

}  // namespace hostdeck::board
