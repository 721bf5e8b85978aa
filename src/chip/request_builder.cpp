/*
 * Builds complete request messages for the chip into a caller's MessageBuffer. Begin writes the
 * header and a zeroed payload, and each builder then sets its fields at offsets taken from the
 * request layouts, reading values from the DAC, ADC, power and TTS records. The speak request is
 * written without Begin, and trace formatting goes to the shared trace formatter. The static
 * asserts tie the sequencer's table of fixed lengths to the builder's payload sizes, so the two
 * cannot drift apart.
 */
#include "chip/request_builder.h"

#include <cstring>

#include "chip/audio_settings.h"
#include "chip/tts_settings.h"
#include "link/trace.h"
#include "protocol/message_table.h"
#include "protocol/request_layouts.h"

namespace hostdeck {
namespace {

// Header plus a zeroed payload of payloadBytes: bytes a request leaves undefined go
// out as zero. Returns the payload.
std::uint8_t* Begin(MessageBuffer message, std::uint16_t id, std::size_t payloadBytes) {
    // The length word counts the header as well as the payload: the version request, with 0
    // payload bytes, is header only.
    const std::size_t length = IscHeaderBytes + payloadBytes;
    std::memset(message.data(), 0, length);
    WriteU16(message.data(), static_cast<std::uint16_t>(length));
    WriteU16(message.data() + 2, id);
    return message.data() + IscHeaderBytes;
}

// The sequencer sends these requests with the builder's payload, so both must agree.
static_assert(FindMessage(ISC_TTS_CONFIG_REQ)->sent_payload == layout::tts_config::kPayloadBytes);
static_assert(FindMessage(ISC_AUDIO_POSTFILTER_CONFIG_REQ)->sent_payload == layout::postfilter_config::kPayloadBytes);

}  // namespace

TtsConfigFields TtsConfigFieldsOf(const TtsSettings& tts) {
    TtsConfigFields fields;
    // Each getter's value is narrowed by static_cast, keeping only its low 8 or 16 bits.
    fields.sample_rate_code = static_cast<std::uint8_t>(tts.GetSampleRateCode());
    fields.voice = static_cast<std::uint8_t>(tts.GetVoice());
    fields.parser = tts.GetParser();
    fields.language = static_cast<std::uint8_t>(tts.GetLanguage());
    fields.word_rate = static_cast<std::uint16_t>(tts.GetWordRate());
    fields.reserved = static_cast<std::uint8_t>(tts.GetReserved());
    return fields;
}

void LayOutTtsConfig(const TtsConfigFields& fields, std::uint8_t* payload) {
    namespace at = layout::tts_config;
    // The payload is zeroed first, so bytes that no field names go out as zero.
    std::memset(payload, 0, at::kPayloadBytes);
    payload[at::kSampleRateCode] = fields.sample_rate_code;
    payload[at::kVoice] = fields.voice;
    payload[at::kParser] = fields.parser;
    payload[at::kLanguage] = fields.language;
    WriteU16(payload + at::kWordRate, fields.word_rate);
    payload[at::kReserved] = fields.reserved;
}

bool RequestBuilder::BuildTtsPause(bool on, MessageBuffer m) const {
    namespace at = layout::tts_pause;
    // The flag is written as a u16, 1 or 0.
    WriteU16(Begin(m, ISC_TTS_PAUSE_REQ, at::kPayloadBytes) + at::kOn, on ? 1 : 0);
    return true;
}

bool RequestBuilder::BuildTtsStop(int mode, MessageBuffer m) const {
    namespace at = layout::tts_stop;
    WriteU16(Begin(m, ISC_TTS_STOP_REQ, at::kPayloadBytes) + at::kMode, static_cast<std::uint16_t>(mode));
    return true;
}

bool RequestBuilder::BuildResetRequest(MessageBuffer m) const {
    namespace at = layout::reset;
    // Reset and reboot share one request id and differ only in this byte: 0 here and 1 for reboot.
    Begin(m, ISC_RESET_REQ, at::kPayloadBytes)[at::kReboot] = 0;
    return true;
}

bool RequestBuilder::BuildRebootRequest(MessageBuffer m) const {
    namespace at = layout::reset;
    Begin(m, ISC_RESET_REQ, at::kPayloadBytes)[at::kReboot] = 1;
    return true;
}

bool RequestBuilder::BuildStandbyEnter(MessageBuffer m) const {
    // This request carries no payload.
    Begin(m, ISC_PMAN_STANDBY_ENTRY_REQ, 0);
    return true;
}

bool RequestBuilder::BuildStandbyExit(MessageBuffer m) const {
    Begin(m, ISC_PMAN_STANDBY_EXIT_IND, 0);
    return true;
}

bool RequestBuilder::BuildVersionRequest(MessageBuffer m) const {
    Begin(m, ISC_VERSION_REQ, 0);
    return true;
}

bool RequestBuilder::BuildVolume(std::uint16_t value, MessageBuffer m) const {
    namespace at = layout::volume;
    WriteU16(Begin(m, ISC_AUDIO_VOLUME_REQ, at::kPayloadBytes) + at::kValue, value);
    return true;
}

bool RequestBuilder::BuildPostFilterConfig(std::uint16_t value, MessageBuffer m) const {
    namespace at = layout::postfilter_config;
    std::uint8_t* payload = Begin(m, ISC_AUDIO_POSTFILTER_CONFIG_REQ, at::kPayloadBytes);
    // The kind word is always 2, followed by the value.
    WriteU16(payload + at::kKind, 2);
    WriteU16(payload + at::kValue, value);
    return true;
}

bool RequestBuilder::BuildPowerConfig(const PowerSettings& power, MessageBuffer m) const {
    namespace at = layout::power_config;
    std::uint8_t* payload = Begin(m, ISC_PMAN_CONFIG_REQ, at::kPayloadBytes);
    WriteU16(payload + at::kAudioMode, power.audio_mode());
    payload[at::kPowerParam] = power.power_param();
    return true;
}

bool RequestBuilder::BuildAudioConfig(const DacSettings& dac, MessageBuffer m) const {
    namespace at = layout::audio_config;
    std::uint8_t* payload = Begin(m, ISC_AUDIO_CONFIG_REQ, at::kPayloadBytes);
    payload[at::kOptionA] = dac.option_a();
    // Only the low byte of gain_index is sent: with the range -48..18, a gain of 0 sends 49.
    payload[at::kGainIndex] = static_cast<std::uint8_t>(dac.gain_index());
    payload[at::kAmplifier] = dac.amplifier();
    payload[at::kSampleRate] = dac.sample_rate();
    payload[at::kRouting] = dac.routing();
    payload[at::kOptionB] = dac.option_b();
    payload[at::kClockSource] = dac.clock_source();
    payload[at::kDacAlwaysOn] = dac.dac_always_on();
    return true;
}

bool RequestBuilder::BuildAdcConfig(const AdcSettings& adc, MessageBuffer m) const {
    namespace at = layout::adc_config;
    std::uint8_t* payload = Begin(m, ISC_AUDIO_CONFIG_ADC_REQ, at::kPayloadBytes);
    payload[at::kGainIndex] = adc.gain_index();
    payload[at::kMicGain] = adc.mic_gain();
    payload[at::kInput] = adc.input();
    payload[at::kRouting] = adc.routing();
    payload[at::kSampleRate] = adc.sample_rate();
    return true;
}

bool RequestBuilder::BuildTtsConfig(const TtsSettings& tts, MessageBuffer m) const {
    LayOutTtsConfig(TtsConfigFieldsOf(tts), Begin(m, ISC_TTS_CONFIG_REQ, layout::tts_config::kPayloadBytes));
    return true;
}

bool RequestBuilder::BuildTtsSpeak(std::string_view text, MessageBuffer m) const {
    namespace at = layout::tts_speak;
    // A text longer than kMaxSpeakTextBytes is refused before anything is written.
    if (text.size() > kMaxSpeakTextBytes) return false;
    // Not Begin: only the flag, the text and its terminator are written.
    const std::size_t length = IscHeaderBytes + at::kText + text.size() + 1;
    WriteU16(m.data(), static_cast<std::uint16_t>(length));
    WriteU16(m.data() + 2, ISC_TTS_SPEAK_REQ);
    std::uint8_t* payload = m.data() + IscHeaderBytes;
    payload[at::kFlag] = 1;
    if (!text.empty()) std::memcpy(payload + at::kText, text.data(), text.size());
    // The terminator is written even for an empty text, which leaves just the flag and a zero.
    payload[at::kText + text.size()] = 0;
    return true;
}

bool RequestBuilder::BuildSpeakerDefinitions(const std::uint16_t* words, std::size_t byteCount, MessageBuffer m) const {
    // Null words are accepted only for 0 or 1 bytes, where the loop writes nothing.
    if (byteCount > kMaxSpeakerDefinitionBytes || (words == nullptr && byteCount > 1)) return false;
    std::uint8_t* payload = Begin(m, ISC_TTS_SET_SPDEFS_REQ, byteCount);
    // byteCount / 2 words are written: 6 bytes give 3 words. An odd last byte stays at the zero
    // that Begin wrote.
    for (std::size_t i = 0; i < byteCount / 2; ++i) {
        WriteU16(payload + layout::speaker_definitions::kWords + 2 * i, words[i]);
    }
    return true;
}

bool RequestBuilder::FormatTraceLine(const std::uint8_t* message, std::size_t length, std::string& log,
                                     bool sending) const {
    // Forwards to the shared formatter, so traces look the same whether or not a builder is bound.
    return hostdeck::FormatTraceLine(message, length, log, sending);
}

}  // namespace hostdeck
