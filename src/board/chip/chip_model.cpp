/*
 * Models the chip's side of the message protocol. Handle takes each framed message, answers
 * standby wake-ups, non-requests, standby refusals and injected statuses itself, then passes the
 * rest to Dispatch. Dispatch offers a message to the speech synthesiser, the audio decoder and the
 * speech codec in turn, and answers what none of them takes. Every answer and indication goes
 * through Send into output_, which the caller collects with TakeOutput. The caller also drives
 * Tick by NextDeadline and asks TakesNow before handing over a data request, so a full buffer
 * holds the request on the line.
 */
#include "board/chip/chip_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "protocol/catalogue.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "protocol/status_codes.h"

namespace hostdeck::board {

bool IsRequest(std::uint16_t id) {
    const LookupResult name = MessageName(id);
    if (!name.found) return false;
    const std::string_view text(name.text);
    // Only ids the catalogue names with a _REQ ending count as requests; unknown ids do not.
    return text.size() > 4 && text.substr(text.size() - 4) == "_REQ";
}

ChipModel::ChipModel(ChipOptions options, SoundPort sound, SpeechPort* speech)
    : options_(options),
      sound_(std::move(sound)),
      tts_(options.timing, LevelledPort(), speech),
      decoder_(AudioDecFamily(), options.timing, options.starve_after, LevelledPort(), SoundSource::Decoder),
      speech_codec_(SpeechCodecFamily(), options.timing, options.starve_after, LevelledPort(),
                    SoundSource::SpeechCodec) {
    emit_ = [this](std::uint16_t id, Payload payload) { Send(id, std::move(payload)); };
}

bool ChipModel::TakesNow(const std::uint8_t* message, std::size_t size, Clock::time_point now) const {
    // Messages too short for a header are taken at once; Handle ignores them.
    if (size < IscHeaderBytes) return true;
    const std::uint16_t id = MessageIdOf(message);
    if (id == ISC_AUDIODEC_DECODE_REQ) return decoder_.TakesData(now);
    if (id == ISC_SPCODEC_START_REQ) return speech_codec_.TakesData(now);
    return true;
}

double OutputLevels::Factor() const {
    if (muted) return 0.0;
    // Gains in dB become an amplitude factor: 0 dB gives 1, and −6 dB gives about 0.5.
    return std::pow(10.0, (dac_gain + postfilter_gain) / 20.0);
}

SoundPort ChipModel::LevelledPort() {
    // An empty port tells the decoders to skip real decoding.
    if (!sound_.Audible()) return {};
    SoundPort port;
    port.play = [this](SoundSource source, PcmBlock block) {
        // The factor is read for each block, so a level change applies from the next block played.
        const double factor = levels_.Factor();
        if (factor != 1.0) {
            for (auto& s : block.samples)
                s = static_cast<std::int16_t>(std::clamp(std::lround(s * factor), -32768l, 32767l));
        }
        sound_.play(source, std::move(block));
    };
    port.drop = sound_.drop;
    return port;
}

void ChipModel::SetLevels(std::uint16_t id, const std::uint8_t* payload, std::size_t size) {
    const FieldReader f(payload, size);
    // Byte 0 read as a signed 16-bit value; 0xFFFD is −3.
    const auto value = static_cast<std::int16_t>(f.U16(0).value_or(0));
    const auto clamp = [](int gain) { return std::clamp(gain, OutputLevels::kMinGain, OutputLevels::kMaxGain); };
    switch (id) {
        case ISC_AUDIO_CONFIG_REQ:
            // Byte 1 is the gain as an index from 1 (-48 dB); 0 leaves the gain as it is.
            if (const std::uint8_t index = f.U8(1).value_or(0); index != 0)
                levels_.dac_gain = clamp(index + OutputLevels::kMinGain - 1);
            break;
        case ISC_AUDIO_VOLUME_REQ:
            // For example, a gain of −10 with value −3 becomes −13, clamped to the range.
            levels_.dac_gain = clamp(levels_.dac_gain + value);  // a step in dB
            break;
        case ISC_AUDIO_MUTE_REQ: levels_.muted = value != 0; break;
        case ISC_AUDIO_POSTFILTER_VOLUME_REQ: levels_.postfilter_gain = clamp(value); break;
        default: break;
    }
}

void ChipModel::Send(std::uint16_t id, Payload payload) {
    if (silent_) return;
    // A payload too large for one message is cut to fit.
    if (payload.size() + IscHeaderBytes > MaxMessageBytes) payload.resize(MaxMessageBytes - IscHeaderBytes);
    std::vector<std::uint8_t> message(IscHeaderBytes + payload.size());
    FrameMessage(id, payload.data(), payload.size(), message.data());
    output_.push_back(std::move(message));
}

std::vector<std::vector<std::uint8_t>> ChipModel::TakeOutput() {
    std::vector<std::vector<std::uint8_t>> out;
    // Swapping hands over every queued message and leaves output_ empty.
    out.swap(output_);
    return out;
}

// One-shot per request id: the next such request gets this status, and a second injection before
// then replaces the first.
void ChipModel::InjectStatus(std::uint16_t request_id, std::uint16_t status) { injected_[request_id] = status; }

void ChipModel::RaiseGpioEvent(unsigned port, std::uint8_t mask, bool summary) {
    if (port >= gpio_events_.size()) return;
    // Event bits accumulate until a GPIO events request reads and clears them; a port past the end
    // is ignored without an indication.
    gpio_events_[port] |= mask;
    if (summary) gpio_summary_ |= 1;
    Send(ISC_GPIO_EVENTS_IND, StatusPayload(0));
}

void ChipModel::SendCardStatus(std::uint8_t card_type) {
    Payload p(2, 0);
    p[0] = card_type;
    Send(ISC_CARD_STATUS_IND, std::move(p));
}

void ChipModel::SendErrorIndication(std::uint16_t status) { Send(ISC_ERROR_IND, StatusPayload(status)); }

void ChipModel::SendDecoderReady(std::uint32_t samples) {
    Payload p(16, 0);
    PutU32(p, 0, samples);
    Send(ISC_AUDIODEC_READY_IND, std::move(p));
}

void ChipModel::SendAudioPause() { Send(ISC_AUDIO_PAUSE_IND, StatusPayload(0)); }

void ChipModel::ResetChip() {
    tts_.Reset();
    decoder_.Reset();
    speech_codec_.Reset();
    levels_ = OutputLevels{};
    // Injected statuses and the silent flag survive a reset.
    standby_ = false;
    gpio_summary_ = 0;
    gpio_events_.fill(0);
}

// The response to a request in its usual size, with status in the place the host
// reads it.
Payload ChipModel::ResponsePayload(std::uint16_t request_id, std::uint16_t status) const {
    switch (request_id) {
        case ISC_RESET_REQ: {
            Payload p(2, 0);
            // The reset response carries the status in byte 0 only.
            p[0] = static_cast<std::uint8_t>(status);
            return p;
        }
        case ISC_VERSION_REQ: {
            // The version response always carries status 0, whatever status was asked for.
            Payload p = StatusPayload(0, 16);
            p[0] = version_.hardware_major;
            p[1] = version_.hardware_minor;
            p[2] = version_.firmware_major;
            p[3] = version_.firmware_minor;
            PutU32(p, 4, version_.features_low);
            PutU32(p, 8, version_.features_high);
            p[12] = version_.firmware_build;
            return p;
        }
        case ISC_AUDIO_CONFIG_I2S_REQ: {
            Payload p = StatusPayload(status, 18);
            // The status goes both at the start and in byte 17.
            p[17] = static_cast<std::uint8_t>(status);
            return p;
        }
        case ISC_GPIO_EVENTS_REQ: return StatusPayload(status, 34);
        case ISC_AUDIODEC_STOP_REQ: return StatusPayload(status, 16);
        case ISC_AUDIODEC_INFO_REQ: return StatusPayload(status, 316);
        case ISC_TTS_GET_SPDEFS_REQ: return StatusPayload(status, 2 + ChipTts::kSpeakerDefinitionBytes);
        case ISC_CARD_INFO_REQ: return StatusPayload(status, 12);
        default: return StatusPayload(status);
    }
}

void ChipModel::Handle(const std::uint8_t* message, std::size_t size, Clock::time_point now) {
    if (size < IscHeaderBytes) return;
    const std::uint16_t id = MessageIdOf(message);
    const std::uint8_t* payload = message + IscHeaderBytes;
    const std::size_t payload_size = size - IscHeaderBytes;

    // Checked before the standby test, since this is how the host leaves standby.
    if (id == ISC_PMAN_STANDBY_EXIT_IND) {
        standby_ = false;  // the host's wake-up; nothing is answered
        return;
    }
    if (!IsRequest(id)) {
        SendErrorIndication(status::kUnrecognisedMessage);
        return;
    }
    if (standby_) {
        // In standby every request is refused with its own id and kStandbyRefusal.
        Payload p(4, 0);
        PutU16(p, 0, id);
        PutU16(p, 2, kStandbyRefusal);
        Send(ISC_MSG_BLOCK_RESP, std::move(p));
        return;
    }
    if (auto it = injected_.find(id); it != injected_.end()) {
        const std::uint16_t status = it->second;
        injected_.erase(it);
        // The injected status replaces the normal handling, and the response id is the request id
        // plus one.
        Send(static_cast<std::uint16_t>(id + 1), ResponsePayload(id, status));
        return;
    }
    Dispatch(id, payload, payload_size, now);
}

void ChipModel::Dispatch(std::uint16_t id, const std::uint8_t* payload, std::size_t size, Clock::time_point now) {
    // Each handler returns false for ids it does not own, so the order only matters for the first
    // one that takes a message.
    if (tts_.Handle(id, payload, size, now, emit_)) return;
    if (decoder_.Handle(id, payload, size, now, emit_)) return;
    if (speech_codec_.Handle(id, payload, size, now, emit_)) return;
    const auto respond = [&](std::uint16_t status) {
        Send(static_cast<std::uint16_t>(id + 1), ResponsePayload(id, status));
    };
    switch (id) {
        case ISC_RESET_REQ:
            // Byte 0: 0 software reset, 1 reboot; both leave the chip idle.
            ResetChip();
            respond(0);
            return;
        case ISC_AUDIO_CONFIG_REQ: {
            // Sample-rate index at byte 3: one of the table's ten.
            const bool refused = FieldReader(payload, size).U8(3).value_or(0) > 9;
            // An out-of-range index refuses the whole request, and the levels stay as they were.
            if (!refused) SetLevels(id, payload, size);
            respond(refused ? status::kParameterOutOfRange : 0);
            return;
        }
        case ISC_AUDIO_VOLUME_REQ:
        case ISC_AUDIO_MUTE_REQ:
        case ISC_AUDIO_POSTFILTER_VOLUME_REQ:
            SetLevels(id, payload, size);
            respond(0);
            return;
        case ISC_AUDIO_CONFIG_ADC_REQ: {
            // Sample-rate index at byte 4.
            const bool refused = FieldReader(payload, size).U8(4).value_or(0) > 9;
            respond(refused ? status::kParameterOutOfRange : 0);
            return;
        }
        case ISC_PMAN_STANDBY_ENTRY_REQ:
            // The response is sent before standby_ is set; otherwise it would be refused by
            // standby itself.
            respond(0);
            standby_ = true;
            return;
        case ISC_GPIO_EVENTS_REQ: {
            Payload p = ResponsePayload(id, 0);
            p[1] = gpio_summary_;
            std::memcpy(p.data() + 2, gpio_events_.data(), gpio_events_.size());
            // Reading the events clears them, so each event is reported once.
            gpio_summary_ = 0;
            gpio_events_.fill(0);
            Send(ISC_GPIO_EVENTS_RESP, std::move(p));
            return;
        }
        case ISC_CARD_INFO_REQ: {
            Payload p = ResponsePayload(id, 0);
            p[2] = 3;                     // SD card
            PutU32(p, 4, 1024u * 1024u);  // capacity in KiB
            Send(ISC_CARD_INFO_RESP, std::move(p));
            return;
        }
        default:
            // Every other request: its response with status 0.
            respond(0);
            return;
    }
}

void ChipModel::Tick(Clock::time_point now) {
    // All three run on every tick; each returns at once when it has nothing due.
    tts_.Tick(now, emit_);
    decoder_.Tick(now, emit_);
    speech_codec_.Tick(now, emit_);
}

Clock::time_point ChipModel::NextDeadline() const {
    return std::min({tts_.NextDeadline(), decoder_.NextDeadline(), speech_codec_.NextDeadline()});
}

}  // namespace hostdeck::board
