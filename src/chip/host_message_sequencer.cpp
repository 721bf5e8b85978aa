/*
 * Runs a sequencer's step list over the process-wide link. Pump alternates between sending the due
 * step and receiving one message at a time, and PayloadLength and SendCurrent build each request
 * in the caller's message buffer. Each received message is screened, traced, then matched to the
 * current expect step or handled as an indication that sets a flag for the page to take. A GPIO
 * events indication makes the pump send an events request before the next send step, or after the
 * list ends, and wait for its response. BindSequencerIo must have set the link before Pump can
 * send or receive anything.
 */
#include "chip/host_message_sequencer.h"

#include <cstring>

#include "chip/receive_screen.h"
#include "chip/request_builder.h"
#include "link/message_channel.h"
#include "link/trace.h"
#include "protocol/message_table.h"

namespace hostdeck {
namespace {

// The process-wide bindings that BindSequencerIo sets; each user checks its pointer for null
// before use.
struct SequencerIo {
    MessageChannel* link = nullptr;
    std::string* trace = nullptr;
    RequestBuilder* builder = nullptr;
};

SequencerIo g_io;
// Shared by every sequencer: each Receive overwrites it, so a payload pointer into it holds only
// until the next message.
std::uint8_t g_receiveBuffer[MaxMessageBytes];

void FormatLine(const std::uint8_t* message, std::size_t length, std::string& text, bool sending) {
    if (g_io.builder != nullptr)
        g_io.builder->FormatTraceLine(message, length, text, sending);
    else
        FormatTraceLine(message, length, text, sending);
}

void Trace(const std::uint8_t* message, std::size_t length, bool sending) {
    if (g_io.trace != nullptr) FormatLine(message, length, *g_io.trace, sending);
}

// A received message's line with a note before its line end.
void TraceWithNote(const std::uint8_t* message, std::size_t length, const char* note) {
    if (g_io.trace == nullptr) return;
    std::string line;
    FormatLine(message, length, line, false);
    // Puts the note before a trailing CRLF, so "... 05 00\r\n" becomes "... 05 00<note>\r\n"; a
    // line without CRLF gets the note at its end.
    const std::size_t end =
        line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0 ? line.size() - 2 : line.size();
    line.insert(end, note);
    AppendLogText(*g_io.trace, line);
}

// Payload length of a send step from the message list: a number of bytes,
// kComputed (from the payload or the stream data) or kNotSent.
int SentPayloadLength(std::uint32_t id) {
    // Ids above 0xFFFF are reported as not sent, so they are not truncated into some other
    // message's id.
    const MessageInfo* message = id <= 0xFFFF ? FindMessage(static_cast<std::uint16_t>(id)) : nullptr;
    return message != nullptr ? message->sent_payload : kNotSent;
}

// The status a matched response carries, where the message list says the
// sequencer records one; 0 otherwise.
std::uint16_t RecordedStatusOf(std::uint16_t id, const FieldReader& f) {
    const MessageInfo* message = FindMessage(id);
    switch (message != nullptr ? message->recorded : RecordedStatus::None) {
        case RecordedStatus::U16At0: return f.U16(0).value_or(0);
        case RecordedStatus::U8At0: return f.U8(0).value_or(0);
        case RecordedStatus::U16At2: return f.U16(2).value_or(0);
        // The byte is sign-extended, so 0xFE is recorded as 0xFFFE and a negative status stays
        // nonzero.
        case RecordedStatus::S8At17: return static_cast<std::uint16_t>(static_cast<std::int8_t>(f.U8(17).value_or(0)));
        case RecordedStatus::None: break;
    }
    return 0;
}

// Length of the zero-terminated text at payload offset `at`, scanned no further than
// the largest payload allows; false when no terminator lies within that bound.
bool TextLength(const std::uint8_t* payload, std::size_t at, std::size_t& length) {
    if (payload == nullptr || at >= kMaxPayloadBytes) return false;
    const std::size_t bound = kMaxPayloadBytes - at;
    const void* end = std::memchr(payload + at, 0, bound);
    if (end == nullptr) return false;
    // With at = 12 and the text "ab", memchr finds the zero at payload + 14, which gives a length
    // of 2.
    length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (payload + at));
    return true;
}

// Rounds up to even: 5 gives 6, and 6 stays 6.
std::size_t Even(std::size_t n) { return n + (n & 1); }

}  // namespace

void BindSequencerIo(MessageChannel* link, std::string* traceText, RequestBuilder* builder) {
    g_io.link = link;
    g_io.trace = traceText;
    g_io.builder = builder;
}

void HostMessageSequencer::InitSequencer(std::uint8_t* messageBuffer) {
    message_buffer_ = messageBuffer;
    ClearSteps();
    gpio_state_ = 0;
    ClearGpioEvents();
    ready_ = paused_ = finished_ = card_status_ = 0;
    error_ = 0;
    // With no record, GetDecodeProgress reports pads 0 until the next audio decoder ready
    // indication.
    decode_progress_valid_ = 0;
    std::memset(decode_progress_, 0, sizeof decode_progress_);
}

void HostMessageSequencer::ClearSteps() {
    // error_ is kept, so an error from the previous list stays until TakeError.
    count_ = 0;
    current_ = 0;
    stream_data_length_ = 0;
    stream_data_mode_ = 0;
}

void HostMessageSequencer::AddStep(StepKind kind, std::uint16_t id, std::uint8_t* buffer) {
    // Steps past kMaxSteps are dropped without notice, and count_ stays at 20.
    if (count_ >= kMaxSteps) return;
    steps_[count_++] = Step{kind, id, buffer};
}

void HostMessageSequencer::SetStreamData(std::uint32_t length, std::uint32_t mode) {
    stream_data_length_ = length;
    stream_data_mode_ = mode;
}

// `copied` is how many payload bytes come from the step's buffer; the rest up to
// `length` (the pad byte of an odd length) is written as zero.
bool HostMessageSequencer::PayloadLength(const Step& step, std::size_t& length, std::size_t& copied) const {
    // A length of zero or more is fixed; kNotSent refuses the step; any other negative value is
    // computed below from the payload or the stream data.
    const int fixed = SentPayloadLength(step.id);
    const std::uint8_t* p = step.buffer;
    std::size_t n = 0;
    if (fixed >= 0) {
        n = static_cast<std::size_t>(fixed);
    } else if (fixed == kNotSent) {
        return false;
    } else {
        std::size_t text = 0;
        switch (step.id) {
            case ISC_TTS_SPEAK_REQ:
                if (!TextLength(p, 1, text)) return false;
                // One flag byte, the text and its terminator: "hi" gives 4 bytes, with no padding.
                n = 2 + text;
                break;
            case ISC_SPCODEC_START_REQ:
                // In mode 0 the stream data is the whole payload; in mode 1 only a u16 holding its
                // length is sent.
                if (stream_data_mode_ == 0)
                    n = stream_data_length_;
                else if (stream_data_mode_ == 1)
                    n = 2;
                else
                    return false;  // no payload defined for other modes
                break;
            case ISC_AUDIODEC_CONFIG_REQ:
                if (p == nullptr) return false;
                // 12 bytes plus the count in the u16 at payload offset 10.
                n = 12 + ReadU16(p + 10);
                break;
            case ISC_AUDIODEC_DECODE_REQ:
            case ISC_MIDI_DECODE_REQ:
                // Checking first keeps the 32-bit sum from wrapping. A stream length of 100 gives
                // 104 bytes: the length word, then the data.
                if (stream_data_length_ > kMaxPayloadBytes) return false;
                n = stream_data_length_ + 4;
                break;
            case ISC_FILE_OPEN_REQ:
                if (!TextLength(p, 12, text)) return false;
                // 12 fixed bytes, then the text from offset 12. For a 5-byte name the length is
                // 19, which is padded to 20.
                n = 14 + text;
                break;
            case ISC_FILE_DATA_REQ:
                if (p == nullptr) return false;
                // The u16 at offset 4 counts only when the u16 at offset 2 is 1. For example, 1
                // and 100 give 109, which is padded to 110.
                n = 9 + (ReadU16(p + 2) == 1 ? ReadU16(p + 4) : 0);
                break;
            case ISC_FILE_CHDIR_REQ:
            case ISC_FILE_REMOVE_REQ:
                if (!TextLength(p, 2, text)) return false;
                n = 4 + text;
                break;
            case ISC_MIDI_CONFIG_REQ:
                if (!TextLength(p, 8, text)) return false;
                n = 11 + text;
                break;
            default: return false;
        }
    }
    // copied is taken before padding, so the pad byte is never read from the step's buffer.
    copied = n;
    // Lengths taken from texts and data are padded to even, except the speak
    // request's and the spcodec start request's. The pad byte is ours to write:
    // it goes out as zero.
    const bool padded = fixed < 0 && step.id != ISC_TTS_SPEAK_REQ && step.id != ISC_SPCODEC_START_REQ;
    length = padded ? Even(n) : n;
    // Fixed lengths are also checked here, so header plus payload never exceeds MaxMessageBytes.
    return length <= kMaxPayloadBytes;
}

bool HostMessageSequencer::Transmit(const std::uint8_t* message, std::size_t length) {
    // A line is traced only after the link has accepted the message.
    if (g_io.link == nullptr || !g_io.link->Send(message, length)) return false;
    Trace(message, length, true);
    return true;
}

void HostMessageSequencer::SendCurrent() {
    const Step& step = steps_[current_];
    // The step is consumed before it is built. A failed send therefore leaves its expect step
    // current rather than being retried on every pump, and the error records the failure.
    ++current_;
    std::size_t length = 0;
    std::size_t copied = 0;
    if (message_buffer_ == nullptr || !PayloadLength(step, length, copied)) {
        // This overwrites any error already recorded.
        error_ = kSequencerSendFailed;
        return;
    }
    std::uint8_t* m = message_buffer_;
    // The length word counts the header as well as the payload.
    WriteU16(m, static_cast<std::uint16_t>(length + IscHeaderBytes));
    WriteU16(m + 2, static_cast<std::uint16_t>(step.id));
    std::uint8_t* payload = m + IscHeaderBytes;
    // A send step with no buffer goes out as a zero payload of the computed length.
    if (step.buffer != nullptr && copied > 0)
        std::memcpy(payload, step.buffer, copied);
    else
        std::memset(payload, 0, copied);
    if (length > copied) std::memset(payload + copied, 0, length - copied);
    switch (step.id) {
        case ISC_SPCODEC_START_REQ:
            // In mode 1 the first two payload bytes are replaced by the length; in mode 0 the
            // buffer goes out as it is.
            if (stream_data_mode_ == 1) WriteU16(payload, static_cast<std::uint16_t>(stream_data_length_));
            break;
        case ISC_AUDIODEC_DECODE_REQ:
        // The first four payload bytes are overwritten with the stream length, which is why the
        // caller leaves room for them.
        case ISC_MIDI_DECODE_REQ: WriteU32(payload, stream_data_length_); break;
        default: break;
    }
    if (!Transmit(m, length + IscHeaderBytes)) error_ = kSequencerSendFailed;
}

int HostMessageSequencer::Pump() {
    for (;;) {
        const bool done = current_ == count_;
        const bool sendDue = !done && steps_[current_].kind == SendStep;
        if (done || sendDue) {
            if (gpio_state_ == 1) {
                // A 4-byte message made of the length word and the id, with no payload.
                WriteU16(gpio_request_, 4);
                WriteU16(gpio_request_ + 2, ISC_GPIO_EVENTS_REQ);
                // A request that could not be sent is not awaited: the pump must not
                // wait for a response that cannot come.
                if (Transmit(gpio_request_, 4)) {
                    gpio_state_ = 2;
                } else {
                    error_ = kSequencerSendFailed;
                    gpio_state_ = 0;
                }
            } else if (sendDue) {
                SendCurrent();
            }
        }

        std::size_t length = 0;
        const bool received = g_io.link != nullptr && g_io.link->Receive(g_receiveBuffer, length);
        // The pump stops only when every step is consumed and no GPIO response is pending. A
        // finished list with gpio_state_ at 2 still returns PumpWaiting.
        if (!received) return (gpio_state_ != 2 && current_ == count_) ? PumpStopped : PumpWaiting;

        // A length the link reports beyond the buffer is cut to MaxMessageBytes before use.
        if (length > MaxMessageBytes) length = MaxMessageBytes;
        // A message shorter than the header gets id 0xFFFF and a payload length of 0.
        const std::uint16_t id = length >= IscHeaderBytes ? MessageIdOf(g_receiveBuffer) : 0xFFFF;
        // A dropped message is only traced: it is not matched and does not update the decode
        // progress record.
        if (const char* note = screen_ != nullptr ? screen_->DropNote(id, AwaitedResponse()) : nullptr) {
            TraceWithNote(g_receiveBuffer, length, note);
            continue;
        }
        Trace(g_receiveBuffer, length, false);
        const std::uint8_t* payload = g_receiveBuffer + IscHeaderBytes;
        const std::size_t payloadLength = length >= IscHeaderBytes ? length - IscHeaderBytes : 0;
        if (id == ISC_AUDIODEC_READY_IND) {
            std::memset(decode_progress_, 0, sizeof decode_progress_);
            // Up to 16 bytes are kept and the rest is zeroed: a 10-byte payload leaves bytes 10 to
            // 15 at zero.
            std::memcpy(decode_progress_, payload, payloadLength < 16 ? payloadLength : 16);
            decode_progress_valid_ = 1;
        }
        // A nonzero code here is kSequencerUnexpectedMessage from Indication; it replaces error_
        // and stops the pump.
        const std::uint16_t code = Match(id, payload, payloadLength);
        if (code != 0) {
            error_ = code;
            return PumpStopped;
        }
    }
}

std::optional<std::uint16_t> HostMessageSequencer::AwaitedResponse() const {
    // An expect step is current only once the send before it has been done.
    if (current_ >= count_ || steps_[current_].kind != ExpectStep) return std::nullopt;
    return static_cast<std::uint16_t>(steps_[current_].id);
}

std::uint16_t HostMessageSequencer::Match(std::uint16_t id, const std::uint8_t* payload, std::size_t payloadLength) {
    // A send step is current here only when a GPIO events request went out in its
    // place; an answer then belongs to that request, never to the unsent step, whose
    // payload it would overwrite.
    if (current_ < count_ && steps_[current_].kind == ExpectStep &&
        (id == steps_[current_].id || id == ISC_MSG_BLOCK_RESP)) {
        // The first error wins: a recorded status does not replace an earlier one, such as a send
        // failure.
        if (error_ == 0) error_ = RecordedStatusOf(id, FieldReader(payload, payloadLength));
        std::uint8_t* buffer = steps_[current_].buffer;
        // The whole payload is copied, which is why an expect buffer must hold kMaxPayloadBytes.
        if (buffer != nullptr && payloadLength > 0) std::memcpy(buffer, payload, payloadLength);
        ++current_;
        return 0;
    }
    return Indication(id, payload, payloadLength);
}

std::uint16_t HostMessageSequencer::Indication(std::uint16_t id, const std::uint8_t* payload,
                                               std::size_t payloadLength) {
    const FieldReader f(payload, payloadLength);
    switch (id) {
        case ISC_TTS_READY_IND:
        case ISC_SPCODEC_READY_IND:
        case ISC_MIDI_READY_IND: ready_ = 1; return 0;
        case ISC_AUDIODEC_READY_IND: {
            ready_ = 1;
            // The flags byte at payload offset 12: bit 1 gives file_info_ 2, and bits 0 and 1
            // together make TakeDecodeInfoComplete return 1.
            const std::uint8_t flags = f.U8(12).value_or(0);
            decode_flags_ = flags;
            file_info_ = flags & 2;
            return 0;
        }
        case ISC_TTS_FINISHED_IND:
        case ISC_SPCODEC_FINISHED_IND:
        case ISC_AUDIODEC_FINISHED_IND:
        case ISC_MIDI_FINISHED_IND: finished_ = 1; return 0;
        // Any value other than 0xFFFF clears finished_, even one set by an earlier finished
        // indication.
        case ISC_SEQUENCER_STATUS_IND: finished_ = f.U16(0).value_or(0) == 0xFFFF ? 1 : 0; return 0;
        case ISC_AUDIO_PAUSE_IND: paused_ = 1; return 0;
        case ISC_CARD_STATUS_IND: card_status_ = 1; return 0;
        case ISC_GPIO_EVENTS_IND: gpio_state_ = 1; return 0;
        case ISC_GPIO_EVENTS_RESP:
            // The values are ORed in, so events build up across responses until cleared. Byte 1 is
            // the summary and bytes 2 to 33 hold one byte per port; missing bytes read as 0.
            gpio_summary_ |= f.U8(1).value_or(0);
            for (int i = 0; i < 32; ++i) gpio_events_[i] |= f.U8(2 + i).value_or(0);
            gpio_state_ = 0;
            return 0;
        // Accepted so that it does not stop the pump; nothing is recorded.
        case ISC_ROM_DATA_DONE_IND: return 0;
        default: return kSequencerUnexpectedMessage;
    }
}

int HostMessageSequencer::TakeReady() {
    const int v = ready_;
    ready_ = 0;
    return v;
}
int HostMessageSequencer::TakePaused() {
    const int v = paused_;
    paused_ = 0;
    return v;
}
int HostMessageSequencer::TakeFinished() {
    const int v = finished_;
    finished_ = 0;
    return v;
}
int HostMessageSequencer::TakeCardStatus() {
    const int v = card_status_;
    card_status_ = 0;
    return v;
}
int HostMessageSequencer::TakeFileInfo() {
    const int v = file_info_;
    file_info_ = 0;
    return v;
}

int HostMessageSequencer::TakeDecodeInfoComplete() {
    // Flags 3 give 1 and flags 2 give 0; the flags are cleared in both cases.
    const int complete = (decode_flags_ & 3) == 3 ? 1 : 0;
    decode_flags_ = 0;
    return complete;
}

std::uint16_t HostMessageSequencer::TakeError() {
    const std::uint16_t e = error_;
    error_ = 0;
    return e;
}

bool HostMessageSequencer::TakeGpioSummary() {
    // Bit 0 of the summary is tested; taking it clears the summary and the events of every port.
    if ((gpio_summary_ & 1) == 0) return false;
    ClearGpioEvents();
    return true;
}

bool HostMessageSequencer::TakeGpioEvent(int port, std::uint8_t mask) {
    // A hit clears the events of all 32 ports, not just the port asked about.
    if (port < 0 || port >= 32 || (gpio_events_[port] & mask) == 0) return false;
    ClearGpioEvents();
    return true;
}

void HostMessageSequencer::ClearGpioEvents() {
    gpio_summary_ = 0;
    std::memset(gpio_events_, 0, sizeof gpio_events_);
}

void HostMessageSequencer::GetDecodeProgress(std::uint32_t& samples, std::uint32_t& pads) {
    if (decode_progress_valid_ != 0) {
        // samples comes from payload bytes 0 to 3 of the ready indication, and pads from bytes 4
        // to 7.
        samples = ReadU32(decode_progress_);
        pads = ReadU32(decode_progress_ + 4);
        decode_progress_valid_ = 0;
    } else {
        pads = 0;
    }
}

}  // namespace hostdeck
