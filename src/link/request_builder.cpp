/*
 * Fills caller-supplied buffers with the board's request messages. Each builder writes a four-byte
 * header (message length, then message id) and then its payload fields at fixed offsets. Most
 * builders go through Begin, which zeroes the whole message first; the speak request writes every
 * byte itself. Only the two variable-length requests can return false, when their input exceeds
 * its limit. The buffer must hold the message's full length, and nothing here checks it.
 */
#include "link/request_builder.h"

#include <cstring>

#include "link/audio_settings.h"
#include "protocol/message_ids.h"
#include "link/trace.h"
#include "link/tts_settings.h"

namespace hostdeck {
namespace {

// Header plus a zeroed payload: bytes a request leaves undefined go out as zero.
std::uint8_t* Begin(std::uint8_t* message, std::uint16_t id, std::size_t length) {
    std::memset(message, 0, length);
    WriteU16(message, static_cast<std::uint16_t>(length));
    WriteU16(message + 2, id);
    return message;
}

}  // namespace

bool RequestBuilder::BuildTtsPause(bool on, std::uint8_t* m) const {
    WriteU16(Begin(m, ISC_TTS_PAUSE_REQ, 6) + 4, on ? 1 : 0);
    return true;
}

bool RequestBuilder::BuildTtsStop(int mode, std::uint8_t* m) const {
    WriteU16(Begin(m, ISC_TTS_STOP_REQ, 6) + 4, static_cast<std::uint16_t>(mode));
    return true;
}

bool RequestBuilder::BuildResetRequest(std::uint8_t* m) const {
    // Reset and reboot share one message id and length; only byte 4 tells them apart, 0 here and 1
    // for a reboot.
    Begin(m, ISC_RESET_REQ, 12)[4] = 0;
    return true;
}

bool RequestBuilder::BuildRebootRequest(std::uint8_t* m) const {
    Begin(m, ISC_RESET_REQ, 12)[4] = 1;
    return true;
}

bool RequestBuilder::BuildStandbyEnter(std::uint8_t* m) const {
    Begin(m, ISC_PMAN_STANDBY_ENTRY_REQ, 4);
    return true;
}

bool RequestBuilder::BuildStandbyExit(std::uint8_t* m) const {
    Begin(m, ISC_PMAN_STANDBY_EXIT_IND, 4);
    return true;
}

bool RequestBuilder::BuildVersionRequest(std::uint8_t* m) const {
    Begin(m, ISC_VERSION_REQ, 4);
    return true;
}

bool RequestBuilder::BuildVolume(std::uint16_t value, std::uint8_t* m) const {
    WriteU16(Begin(m, ISC_AUDIO_VOLUME_REQ, 12) + 4, value);
    return true;
}

bool RequestBuilder::BuildPostFilterConfig(std::uint16_t value, std::uint8_t* m) const {
    // Bytes 6 to 187 stay zero from Begin. Only the word at offset 4 (always 2) and the value word
    // at offset 188, the last two bytes of the 190-byte message, are set.
    Begin(m, ISC_AUDIO_POSTFILTER_CONFIG_REQ, 190);
    WriteU16(m + 4, 2);
    WriteU16(m + 188, value);
    return true;
}

bool RequestBuilder::BuildPowerConfig(const PowerSettings& power, std::uint8_t* m) const {
    Begin(m, ISC_PMAN_CONFIG_REQ, 8);
    WriteU16(m + 4, power.audio_mode());
    m[6] = power.power_param();
    return true;
}

bool RequestBuilder::BuildAudioConfig(const DacSettings& dac, std::uint8_t* m) const {
    Begin(m, ISC_AUDIO_CONFIG_REQ, 12);
    m[4] = dac.option_a();
    m[5] = static_cast<std::uint8_t>(dac.gain_index());
    m[6] = dac.amplifier();
    m[7] = dac.sample_rate();
    m[8] = dac.routing();
    m[9] = dac.option_b();
    m[10] = dac.clock_source();
    m[11] = dac.dac_always_on();
    return true;
}

bool RequestBuilder::BuildAdcConfig(const AdcSettings& adc, std::uint8_t* m) const {
    Begin(m, ISC_AUDIO_CONFIG_ADC_REQ, 10);
    m[4] = adc.gain_index();
    m[5] = adc.mic_gain();
    m[6] = adc.input();
    m[7] = adc.routing();
    m[8] = adc.sample_rate();
    return true;
}

bool RequestBuilder::BuildTtsConfig(const TtsSettings& tts, std::uint8_t* m) const {
    Begin(m, ISC_TTS_CONFIG_REQ, 32);
    m[4] = static_cast<std::uint8_t>(tts.GetSampleRateCode());
    m[5] = static_cast<std::uint8_t>(tts.GetVoice());
    m[6] = tts.GetParser();
    m[7] = static_cast<std::uint8_t>(tts.GetLanguage());
    WriteU16(m + 8, static_cast<std::uint16_t>(tts.GetWordRate()));
    m[10] = static_cast<std::uint8_t>(tts.GetReserved());
    return true;
}

bool RequestBuilder::BuildTtsSpeak(std::string_view text, std::uint8_t* m) const {
    // Checked before anything is written, so a text that is too long leaves m untouched.
    if (text.size() > kMaxSpeakTextBytes) return false;
    // The length covers the 4-byte header, a leading byte 1, the text and a terminating zero: "hi"
    // gives length 8, with the zero at offset 7. Begin is not used here, yet every byte within
    // that length is still written.
    const std::size_t length = text.size() + 6;
    WriteU16(m, static_cast<std::uint16_t>(length));
    WriteU16(m + 2, ISC_TTS_SPEAK_REQ);
    m[4] = 1;
    if (!text.empty()) std::memcpy(m + 5, text.data(), text.size());
    m[5 + text.size()] = 0;
    return true;
}

bool RequestBuilder::BuildSpeakerDefinitions(const std::uint16_t* words, std::size_t byteCount,
                                             std::uint8_t* m) const {
    // A null words pointer passes only with byteCount 0 or 1, when the copy loop below runs no
    // times.
    if (byteCount > kMaxSpeakerDefinitionBytes || (words == nullptr && byteCount > 1)) return false;
    Begin(m, ISC_TTS_SET_SPDEFS_REQ, byteCount + 4);
    // Only whole words are copied. An odd byteCount such as 5 gives length 9, two words at offsets
    // 4 to 7, and byte 8 left zero by Begin.
    for (std::size_t i = 0; i < byteCount / 2; ++i) WriteU16(m + 4 + 2 * i, words[i]);
    return true;
}

bool RequestBuilder::FormatTraceLine(const std::uint8_t* message, std::size_t length, std::string& log,
                                     bool sending) const {
    // The qualification selects the namespace-scope formatter; unqualified, the name would find
    // this member and call itself.
    return hostdeck::FormatTraceLine(message, length, log, sending);
}

}  // namespace hostdeck
