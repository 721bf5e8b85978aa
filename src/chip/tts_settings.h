// The one record of TTS configuration that every TTS page edits and from which
// the TTS configuration request is built.
// Threading: user-interface thread only; no locking.
#pragma once

#include <cstdint>

namespace hostdeck {

class UserNotifier;

inline constexpr const char* kWordRateErrorText = "Error: Words per minute must be greater than zero";
inline constexpr const char* kWordRateErrorCaption = "Error Message";

class TtsSettings {
public:
    // Position in the sample-rate list ("11kHz", "8kHz" sorted): 0 sets code 1
    // (11 kHz), 1 and 2 set code 0 (8 kHz), anything else changes nothing.
    void SetSampleRateSelection(int position);
    void SetVoice(int voice) { voice_ = voice; }
    void SetLanguage(int language) { language_ = language; }
    void SetParser(std::uint8_t parser) { parser_ = parser; }
    // Rejects 0 and negative rates with a box and keeps the old rate.
    bool SetWordRate(int wordsPerMinute, UserNotifier& notifier);

    int GetSampleRateCode() const { return sample_rate_code_; }
    int GetVoice() const { return voice_; }
    std::uint8_t GetParser() const { return parser_; }
    int GetLanguage() const { return language_; }
    int GetWordRate() const { return word_rate_; }
    int GetReserved() const { return reserved_; }

private:
    std::int32_t sample_rate_code_ = 0;  // 1: 11 kHz, 0: 8 kHz
    std::int32_t voice_ = 0;             // 0 Paul ... 8 Wendy, 9 custom voice
    std::uint8_t parser_ = 1;            // 0 DECtalk, 1 KORVA
    std::int32_t language_ = 0;          // 0 US English ... 4 Latin Spanish
    std::int32_t word_rate_ = 80;        // words per minute
    std::int32_t reserved_ = 0;
};

}  // namespace hostdeck
