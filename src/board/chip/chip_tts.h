// The chip's speech engine as the host sees it through its messages (the sound is
// made by sound/espeak_synthesizer.h): configuration checks, speaking timed by
// text length and word rate, pause and resume, stop and reset, custom speaker
// definitions.
//
// A speak request whose flag byte is 1 starts a new utterance, refused while one
// is under way. Flag 0 appends text to a running text stream (the playback
// procedure feeds a text file that way); such a stream finishes only after the
// close request.
//
// With a speech port and a sound port the text is spoken for real: the ready and
// finished indications follow the synthesised sound, which goes to the sound port
// as it plays. Without them speaking is timed by the text's word count.
//
// Thread safety: owned and used by the board thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "board/chip/chip_types.h"
#include "board/sound/sound_types.h"

namespace hostdeck::board {

struct TtsConfig {
    std::uint8_t sample_rate_code = 0;
    std::uint8_t voice = 0;
    std::uint8_t parser = 1;
    std::uint8_t language = 0;
    std::uint16_t word_rate = 200;
};

class ChipTts {
public:
    // Word rates the engine can speak at, in words per minute.
    static constexpr std::uint16_t kMinWordRate = 40;
    static constexpr std::uint16_t kMaxWordRate = 600;
    static constexpr std::size_t kSpeakerDefinitionBytes = 158;

    explicit ChipTts(Timing timing, SoundPort sound = {}, SpeechPort* speech = nullptr)
        : timing_(timing), sound_(std::move(sound)), speech_(sound_.Audible() ? speech : nullptr) {}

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
    // One per request.
    void Configure(const Request& r);
    void Speak(const Request& r);
    void Pause(const Request& r);
    void Stop(const Request& r);
    void Close(const Request& r);
    void SetSpeakerDefinitions(const Request& r);
    void GetSpeakerDefinitions(const Request& r);

    std::uint16_t CheckConfig(const TtsConfig& c) const;
    void Finish(const Emit& emit);
    void Queue(const std::uint8_t* text, std::size_t length, Clock::time_point parsed);
    // Takes finished synthesis in order and places it after what is already spoken.
    void Schedule(Clock::time_point now);
    void Release(Clock::time_point now, bool all);
    void Silence();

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
    Clock::time_point speech_end_{};       // when the queued text has been spoken
    std::deque<Clock::time_point> ready_;  // pending ready indications

    // Spoken sound (with a speech port).
    SoundPort sound_;
    SpeechPort* speech_ = nullptr;
    struct Utterance {
        Clock::time_point parsed{};
        std::uint64_t ticket = 0;  // 0: nothing to say
        std::size_t words = 0;
        bool scheduled = false;  // its start (and ready indication) is known
        Clock::time_point start{};
    };
    std::deque<Utterance> utterances_;  // waiting for their sound
    struct Segment {
        Clock::time_point start{};
        PcmBlock pcm;
        std::size_t released = 0;  // frames handed to the sound port
    };
    std::deque<Segment> segments_;  // sound still to be played
    Clock::time_point last_release_{};
    bool heard_ = false;
};

}  // namespace hostdeck::board
