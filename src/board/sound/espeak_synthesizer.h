// The board's speech: texts spoken by eSpeak NG on a thread of their own, so the
// board thread never waits for synthesis.
//
// The chip's voices map onto eSpeak NG variants of the language's voice: Paul m1,
// Harry m3, Betty f1, Ursula f2, Dennis m2, Kit f5, Frank m4, Rita f3, Wendy
// whisperf, and the custom speaker-definition voice (9) the Klatt variant. eSpeak
// NG speaks at 22.05 kHz; results are converted to the configured rate.
//
// Thread safety: Submit, Take and Forget may be called from any thread. eSpeak NG
// is one per process: every synthesiser takes turns on it under one lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "board/sound/sound_types.h"

namespace hostdeck::board {

// "en-us+m1" and the like: the eSpeak NG voice for a language and voice index.
std::string EspeakVoiceName(std::uint8_t language, std::uint8_t voice);
// Windows-1252 text (up to a zero byte) as UTF-8.
std::string Windows1252ToUtf8(const std::uint8_t* text, std::size_t size);

class EspeakSynthesizer : public SpeechPort {
public:
    // ready is called (on the synthesis thread) whenever a result is ready.
    explicit EspeakSynthesizer(std::function<void()> ready);
    ~EspeakSynthesizer() override;
    EspeakSynthesizer(const EspeakSynthesizer&) = delete;
    EspeakSynthesizer& operator=(const EspeakSynthesizer&) = delete;

    std::uint64_t Submit(SpeechJob job) override;
    std::optional<SpeechResult> Take(std::uint64_t ticket) override;
    void Forget(std::uint64_t ticket) override;

    // Speaks one job on the calling thread.
    static SpeechResult Synthesise(const SpeechJob& job);

private:
    void Run();

    std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::uint64_t, SpeechJob>> jobs_;
    std::map<std::uint64_t, SpeechResult> results_;
    std::uint64_t next_ticket_ = 1;
    std::set<std::uint64_t> forgotten_;  // being made, not wanted
    std::uint64_t working_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace hostdeck::board
