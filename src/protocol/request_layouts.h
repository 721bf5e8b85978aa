// Payload layouts of the requests the host builds from settings or parameters:
// byte offsets from the start of the payload (message offset - IscHeaderBytes) and
// the payload size the builder sends. Every field is little-endian; a byte no field
// names goes out as zero.
#pragma once

#include <cstddef>

namespace hostdeck::layout {

// ISC_TTS_PAUSE_REQ: u16 on (1) or off (0).
namespace tts_pause {
inline constexpr std::size_t kOn = 0;  // u16
inline constexpr std::size_t kPayloadBytes = 2;
}  // namespace tts_pause

// ISC_TTS_STOP_REQ: u16 mode, 0 stop speech, 1 reset the engine.
namespace tts_stop {
inline constexpr std::size_t kMode = 0;  // u16
inline constexpr std::size_t kPayloadBytes = 2;
}  // namespace tts_stop

// ISC_RESET_REQ as the builder sends it: 0 reset, 1 reboot.
namespace reset {
inline constexpr std::size_t kReboot = 0;  // u8
inline constexpr std::size_t kPayloadBytes = 8;
}  // namespace reset

// ISC_AUDIO_VOLUME_REQ as the builder sends it.
namespace volume {
inline constexpr std::size_t kValue = 0;  // u16
inline constexpr std::size_t kPayloadBytes = 8;
}  // namespace volume

// ISC_AUDIO_POSTFILTER_CONFIG_REQ.
namespace postfilter_config {
inline constexpr std::size_t kKind = 0;     // u16, always 2
inline constexpr std::size_t kValue = 184;  // u16
inline constexpr std::size_t kPayloadBytes = 186;
}  // namespace postfilter_config

// ISC_PMAN_CONFIG_REQ.
namespace power_config {
inline constexpr std::size_t kAudioMode = 0;   // u16, widened from its byte
inline constexpr std::size_t kPowerParam = 2;  // u8
inline constexpr std::size_t kPayloadBytes = 4;
}  // namespace power_config

// ISC_AUDIO_CONFIG_REQ (DAC), one byte each.
namespace audio_config {
inline constexpr std::size_t kOptionA = 0;
inline constexpr std::size_t kGainIndex = 1;
inline constexpr std::size_t kAmplifier = 2;
inline constexpr std::size_t kSampleRate = 3;
inline constexpr std::size_t kRouting = 4;
inline constexpr std::size_t kOptionB = 5;
inline constexpr std::size_t kClockSource = 6;
inline constexpr std::size_t kDacAlwaysOn = 7;
inline constexpr std::size_t kPayloadBytes = 8;
}  // namespace audio_config

// ISC_AUDIO_CONFIG_ADC_REQ, one byte each.
namespace adc_config {
inline constexpr std::size_t kGainIndex = 0;
inline constexpr std::size_t kMicGain = 1;
inline constexpr std::size_t kInput = 2;
inline constexpr std::size_t kRouting = 3;
inline constexpr std::size_t kSampleRate = 4;
inline constexpr std::size_t kPayloadBytes = 6;
}  // namespace adc_config

// ISC_TTS_CONFIG_REQ, sent by the builder and by the stream engine's sequencer.
namespace tts_config {
inline constexpr std::size_t kSampleRateCode = 0;  // u8, 1 for 11 kHz, 0 for 8 kHz
inline constexpr std::size_t kVoice = 1;           // u8
inline constexpr std::size_t kParser = 2;          // u8
inline constexpr std::size_t kLanguage = 3;        // u8
inline constexpr std::size_t kWordRate = 4;        // u16, words per minute
inline constexpr std::size_t kReserved = 6;        // u8
inline constexpr std::size_t kPayloadBytes = 28;
}  // namespace tts_config

// ISC_TTS_SPEAK_REQ: a flag byte, then the text and its terminating zero.
namespace tts_speak {
inline constexpr std::size_t kFlag = 0;  // u8, always 1
inline constexpr std::size_t kText = 1;
}  // namespace tts_speak

// ISC_TTS_SET_SPDEFS_REQ: 16-bit words from the start of the payload.
namespace speaker_definitions {
inline constexpr std::size_t kWords = 0;
}  // namespace speaker_definitions

}  // namespace hostdeck::layout
