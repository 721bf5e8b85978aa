// The named fields of the messages the host builds (request_layouts.h) and of the
// responses the trace decodes: one table that field decode and the Wireshark
// dissector's generated tables both read. Offsets are message offsets (the payload
// starts at IscHeaderBytes); every field is little-endian.
//
// Messages whose first payload word is a status (the message list's status column)
// carry it without a row here: FieldsOf adds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "protocol/message_table.h"
#include "protocol/request_layouts.h"

namespace hostdeck {

enum class FieldKind : std::uint8_t {
    U8,
    U16,
    U32,
    S16,
    Status,    // u16, 0 success, else a code of the error table
    CardType,  // u8 of the card-type table
    Text,      // characters up to a zero or the end of the message
    Words,     // u16 words to the end of the message
};

struct FieldInfo {
    const char* name;
    std::size_t offset;
    FieldKind kind;
};

struct MessageFields {
    MessageId id;
    std::span<const FieldInfo> fields;
};

namespace fields {
constexpr std::size_t At(std::size_t payloadOffset) { return IscHeaderBytes + payloadOffset; }

inline constexpr FieldInfo kStatus[] = {{"status", At(0), FieldKind::Status}};
inline constexpr FieldInfo kReset[] = {{"reboot", At(layout::reset::kReboot), FieldKind::U8}};
inline constexpr FieldInfo kVersionResponse[] = {
    {"hw_major", 4, FieldKind::U8},  {"hw_minor", 5, FieldKind::U8},    {"fw_major", 6, FieldKind::U8},
    {"fw_minor", 7, FieldKind::U8},  {"features_1", 8, FieldKind::U32}, {"features_2", 12, FieldKind::U32},
    {"fw_build", 16, FieldKind::U8},
};
inline constexpr FieldInfo kMessageBlockResponse[] = {{"error_code", 6, FieldKind::Status}};
inline constexpr FieldInfo kAudioConfig[] = {
    {"option_a", At(layout::audio_config::kOptionA), FieldKind::U8},
    {"gain_index", At(layout::audio_config::kGainIndex), FieldKind::U8},
    {"amplifier", At(layout::audio_config::kAmplifier), FieldKind::U8},
    {"sample_rate", At(layout::audio_config::kSampleRate), FieldKind::U8},
    {"routing", At(layout::audio_config::kRouting), FieldKind::U8},
    {"option_b", At(layout::audio_config::kOptionB), FieldKind::U8},
    {"clock_source", At(layout::audio_config::kClockSource), FieldKind::U8},
    {"dac_always_on", At(layout::audio_config::kDacAlwaysOn), FieldKind::U8},
};
inline constexpr FieldInfo kVolume[] = {{"value", At(layout::volume::kValue), FieldKind::U16}};
inline constexpr FieldInfo kAdcConfig[] = {
    {"gain_index", At(layout::adc_config::kGainIndex), FieldKind::U8},
    {"mic_gain", At(layout::adc_config::kMicGain), FieldKind::U8},
    {"input", At(layout::adc_config::kInput), FieldKind::U8},
    {"routing", At(layout::adc_config::kRouting), FieldKind::U8},
    {"sample_rate", At(layout::adc_config::kSampleRate), FieldKind::U8},
};
inline constexpr FieldInfo kTtsConfig[] = {
    {"sample_rate_code", At(layout::tts_config::kSampleRateCode), FieldKind::U8},
    {"voice", At(layout::tts_config::kVoice), FieldKind::U8},
    {"parser", At(layout::tts_config::kParser), FieldKind::U8},
    {"language", At(layout::tts_config::kLanguage), FieldKind::U8},
    {"word_rate", At(layout::tts_config::kWordRate), FieldKind::U16},
    {"reserved", At(layout::tts_config::kReserved), FieldKind::U8},
};
inline constexpr FieldInfo kTtsSpeak[] = {
    {"flag", At(layout::tts_speak::kFlag), FieldKind::U8},
    {"text", At(layout::tts_speak::kText), FieldKind::Text},
};
inline constexpr FieldInfo kTtsPause[] = {{"on", At(layout::tts_pause::kOn), FieldKind::U16}};
inline constexpr FieldInfo kTtsStop[] = {{"mode", At(layout::tts_stop::kMode), FieldKind::U16}};
inline constexpr FieldInfo kSpeakerDefinitions[] = {
    {"words", At(layout::speaker_definitions::kWords), FieldKind::Words}};
inline constexpr FieldInfo kPowerConfig[] = {
    {"audio_mode", At(layout::power_config::kAudioMode), FieldKind::U16},
    {"power_param", At(layout::power_config::kPowerParam), FieldKind::U8},
};
inline constexpr FieldInfo kPostFilterConfig[] = {
    {"kind", At(layout::postfilter_config::kKind), FieldKind::U16},
    {"value", At(layout::postfilter_config::kValue), FieldKind::U16},
};
inline constexpr FieldInfo kDecoderReady[] = {
    {"samples", 4, FieldKind::U32},
    {"pads", 8, FieldKind::U32},
    {"flags", 16, FieldKind::U8},
};
inline constexpr FieldInfo kCardStatus[] = {{"card_type", 4, FieldKind::CardType}};
inline constexpr FieldInfo kSequencerStatus[] = {{"file_number", 4, FieldKind::S16}};
}  // namespace fields

// Messages with fields beyond a leading status word, in identifier order.
inline constexpr MessageFields kMessageFields[] = {
    {ISC_RESET_REQ, fields::kReset},
    {ISC_VERSION_RESP, fields::kVersionResponse},
    {ISC_MSG_BLOCK_RESP, fields::kMessageBlockResponse},
    {ISC_AUDIO_CONFIG_REQ, fields::kAudioConfig},
    {ISC_AUDIO_VOLUME_REQ, fields::kVolume},
    {ISC_AUDIO_CONFIG_ADC_REQ, fields::kAdcConfig},
    {ISC_TTS_CONFIG_REQ, fields::kTtsConfig},
    {ISC_TTS_SPEAK_REQ, fields::kTtsSpeak},
    {ISC_TTS_PAUSE_REQ, fields::kTtsPause},
    {ISC_TTS_STOP_REQ, fields::kTtsStop},
    {ISC_TTS_SET_SPDEFS_REQ, fields::kSpeakerDefinitions},
    {ISC_PMAN_CONFIG_REQ, fields::kPowerConfig},
    {ISC_AUDIO_POSTFILTER_CONFIG_REQ, fields::kPostFilterConfig},
    {ISC_AUDIODEC_READY_IND, fields::kDecoderReady},
    {ISC_CARD_STATUS_IND, fields::kCardStatus},
    {ISC_SEQUENCER_STATUS_IND, fields::kSequencerStatus},
};

// The named fields of a message, in offset order: the status word for a message the
// list gives one, else the row above; empty for other or unknown identifiers.
constexpr std::span<const FieldInfo> FieldsOf(std::uint16_t id) {
    if (const MessageInfo* message = FindMessage(id); message != nullptr && message->status_word)
        return fields::kStatus;
    for (const MessageFields& row : kMessageFields) {
        if (row.id == id) return row.fields;
    }
    return {};
}

// A status message never has a row of its own, so its status cannot be shadowed.
// (Read through the index, not FindMessage's pointer: a sanitizer build cannot compare
// the address of a global at compile time.)
static_assert([] {
    for (const MessageFields& row : kMessageFields) {
        if (row.id >= detail::kIndexedIds || detail::kMessageIndex[row.id] < 0) return false;
        if (kMessages[detail::kMessageIndex[row.id]].status_word) return false;
    }
    return true;
}());

}  // namespace hostdeck
