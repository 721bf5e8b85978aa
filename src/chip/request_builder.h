// Fills the fixed-layout ISC requests, reading the shared settings records where a
// request carries configuration, and holds the program-wide target and mode.
// One object per program run, shared by every page.
// Threading: user-interface thread only; no locking.
//
// Every Build operation writes a whole message (header included) into a caller's
// MessageBuffer and returns true. Payload bytes that a request
// does not define are written as zero, so nothing left over from an earlier message
// goes out on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/isc_message.h"

namespace hostdeck {

class DacSettings;
class AdcSettings;
class PowerSettings;
class TtsSettings;

// The startup dialog sets this target number (QZ4702) at start-up and every Run.
inline constexpr int kTargetQz4702 = 4;
enum TargetMode { ModeEvaluation = 0, ModeDemo = 1, ModeReflash = 2 };

// Longest text BuildTtsSpeak accepts: header, flag byte and terminating zero must fit.
inline constexpr std::size_t kMaxSpeakTextBytes = MaxMessageBytes - 6;
// The speaker-definition word counter is 8 bits wide: at most 255 words.
inline constexpr std::size_t kMaxSpeakerDefinitionBytes = 510;

// The fields of the TTS configuration request, whether they come from the shared
// TtsSettings record or from the "%" lines of a streamed text file.
struct TtsConfigFields {
    std::uint8_t sample_rate_code = 0;  // 1 for 11 kHz, 0 for 8 kHz
    std::uint8_t voice = 0;
    std::uint8_t parser = 1;
    std::uint8_t language = 0;
    std::uint16_t word_rate = 0;
    std::uint8_t reserved = 0;
};
TtsConfigFields TtsConfigFieldsOf(const TtsSettings& tts);
// The one layout of the TTS configuration payload (layout::tts_config::kPayloadBytes
// bytes, zero where no field lies): the builder's request and a sequencer send step.
void LayOutTtsConfig(const TtsConfigFields& fields, std::uint8_t* payload);

class RequestBuilder {
public:
    int GetTarget() const { return target_; }
    void SetTarget(int target) { target_ = target; }
    int GetMode() const { return mode_; }
    void SetMode(int mode) { mode_ = mode; }

    // 1 in Evaluation mode, else 0; set at every Run, read by the stream pages.
    int evaluation_flag = 0;

    bool BuildTtsPause(bool on, MessageBuffer message) const;
    // 0 stops speech ("TTS Stop"), 1 resets the engine ("TTS Reset").
    bool BuildTtsStop(int mode, MessageBuffer message) const;
    bool BuildResetRequest(MessageBuffer message) const;
    bool BuildRebootRequest(MessageBuffer message) const;
    bool BuildStandbyEnter(MessageBuffer message) const;
    bool BuildStandbyExit(MessageBuffer message) const;
    bool BuildVersionRequest(MessageBuffer message) const;
    bool BuildVolume(std::uint16_t value, MessageBuffer message) const;
    bool BuildPostFilterConfig(std::uint16_t value, MessageBuffer message) const;
    bool BuildPowerConfig(const PowerSettings& power, MessageBuffer message) const;
    bool BuildAudioConfig(const DacSettings& dac, MessageBuffer message) const;
    bool BuildAdcConfig(const AdcSettings& adc, MessageBuffer message) const;
    bool BuildTtsConfig(const TtsSettings& tts, MessageBuffer message) const;
    // text is Windows-1252 bytes. False, with nothing written, when the message
    // would not fit MaxMessageBytes (more than kMaxSpeakTextBytes bytes).
    bool BuildTtsSpeak(std::string_view text, MessageBuffer message) const;
    // Copies byteCount / 2 words; the length field counts byteCount. False, with
    // nothing written, when byteCount exceeds kMaxSpeakerDefinitionBytes.
    bool BuildSpeakerDefinitions(const std::uint16_t* words, std::size_t byteCount, MessageBuffer message) const;

    // Appends the trace line of a whole message (length bytes available) to log.
    bool FormatTraceLine(const std::uint8_t* message, std::size_t length, std::string& log, bool sending) const;

private:
    int target_ = 0;
    int mode_ = ModeReflash;
};

}  // namespace hostdeck
