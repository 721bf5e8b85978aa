// Runs a short request/response conversation with the chip as a list of up to 20
// steps (send a request, expect a response into a buffer) and records the chip's
// unsolicited indications (ready, finished, paused, card status, GPIO events,
// decode progress) for the owning page to read and clear.
//
// Threading: user-interface thread only. Each page or procedure owns one sequencer;
// the input/output binding (link, trace text, trace formatter) is process-wide and
// set by the active page with BindSequencerIo, so only the active page may pump.
// The sequencer shares one process-wide receive buffer; no allocation per message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/isc_message.h"

namespace hostdeck {

class MessageChannel;
class ReceiveScreen;
class RequestBuilder;

enum StepKind : std::uint32_t { SendStep = 0, ExpectStep = 1 };
enum PumpResult : int { PumpWaiting = 1, PumpStopped = 2 };

// Errors the sequencer records itself (texts in the error table).
inline constexpr std::uint16_t kSequencerUnexpectedMessage = 0x40A0;
inline constexpr std::uint16_t kSequencerSendFailed = 0x8040;

// Largest payload a step may carry or receive: expect buffers are sized for this.
inline constexpr std::size_t kMaxPayloadBytes = MaxMessageBytes - IscHeaderBytes;

// Sets the link used for sending and receiving, the text that receives trace lines
// and the builder that formats them. Any of them may be null: without a link every
// send step fails with 0x8040 and nothing is received; without a trace text no lines
// are written; without a builder the lines are formatted directly. The pointers must
// stay valid until the next call. UI thread only.
void BindSequencerIo(MessageChannel* link, std::string* traceText, RequestBuilder* builder);

class HostMessageSequencer {
public:
    using StepKind = hostdeck::StepKind;
    static constexpr StepKind SendStep = hostdeck::SendStep;
    static constexpr StepKind ExpectStep = hostdeck::ExpectStep;
    static constexpr int PumpWaiting = hostdeck::PumpWaiting;
    static constexpr int PumpStopped = hostdeck::PumpStopped;
    static constexpr std::uint32_t kMaxSteps = 20;

    // Stores the buffer (MaxMessageBytes) in which send steps are built and clears
    // the steps, stream data, GPIO state and record, flags, error and decode progress.
    // Decode flags and file info keep their values.
    void InitSequencer(std::uint8_t* messageBuffer);
    // count, current and the stream data := 0; flags, GPIO record and error stay.
    void ClearSteps();
    // Appends a step; a 21st is ignored. A send step's buffer holds the request's
    // payload (no header); an expect step's buffer (may be null) receives the
    // response's payload and must hold kMaxPayloadBytes.
    void AddStep(StepKind kind, std::uint16_t id, std::uint8_t* buffer);
    // Data length and mode for ISC_SPCODEC_START_REQ (mode 0: data in the step's
    // buffer; mode 1: the length is sent as a u16), ISC_AUDIODEC_DECODE_REQ and
    // ISC_MIDI_DECODE_REQ (the buffer holds 4 bytes the pump fills with the length,
    // then the data).
    void SetStreamData(std::uint32_t length, std::uint32_t mode);
    // Every received message is shown to `screen` (may be null) before it is matched;
    // a message it drops is traced with its note and goes no further. Kept by
    // InitSequencer and ClearSteps.
    void SetReceiveScreen(ReceiveScreen* screen) { screen_ = screen; }
    // Sends what is due and handles every waiting message. PumpWaiting: call again
    // when the next message arrives. PumpStopped: the list is done or an error
    // stopped it (TakeError says which).
    int Pump();

    // Read-and-clear.
    int TakeReady();
    int TakePaused();
    int TakeFinished();
    int TakeCardStatus();
    int TakeFileInfo();            // 0 or 2
    int TakeDecodeInfoComplete();  // 1 when decode flags bits 0 and 1 are both set
    std::uint16_t TakeError();
    bool TakeGpioSummary();
    bool TakeGpioEvent(int port, std::uint8_t mask);
    void ClearGpioEvents();
    // When a new ISC_AUDIODEC_READY_IND was recorded: its samples and pads, and the
    // record is consumed. Otherwise pads := 0 and samples is left as it is.
    void GetDecodeProgress(std::uint32_t& samples, std::uint32_t& pads);

    // Read-only views for pages and tests.
    std::uint32_t Current() const { return current_; }
    std::uint32_t Count() const { return count_; }
    bool Done() const { return current_ == count_; }
    // The response the current step waits for: its request has been sent (or the
    // send failed, which the error records).
    std::optional<std::uint16_t> AwaitedResponse() const;
    std::uint16_t PeekError() const { return error_; }
    std::uint32_t GpioState() const { return gpio_state_; }
    std::uint8_t GpioSummary() const { return gpio_summary_; }
    std::uint8_t GpioEvents(int port) const { return port >= 0 && port < 32 ? gpio_events_[port] : 0; }
    std::uint16_t DecodeFlags() const { return decode_flags_; }

private:
    struct Step {
        std::uint32_t kind;
        std::uint32_t id;
        std::uint8_t* buffer;
    };

    // Payload length of a send step, or false when it cannot be sent.
    bool PayloadLength(const Step& step, std::size_t& length, std::size_t& copied) const;
    void SendCurrent();
    bool Transmit(const std::uint8_t* message, std::size_t length);
    std::uint16_t Match(std::uint16_t id, const std::uint8_t* payload, std::size_t payloadLength);
    std::uint16_t Indication(std::uint16_t id, const std::uint8_t* payload, std::size_t payloadLength);

    Step steps_[kMaxSteps] = {};
    std::uint32_t count_ = 0;
    std::uint32_t current_ = 0;
    std::uint8_t gpio_summary_ = 0;
    std::uint8_t gpio_events_[32] = {};
    std::uint8_t ready_ = 0;
    std::uint8_t paused_ = 0;
    std::uint8_t finished_ = 0;
    std::uint16_t decode_flags_ = 0;
    std::uint16_t file_info_ = 0;
    std::uint8_t card_status_ = 0;
    std::uint16_t error_ = 0;
    std::uint32_t gpio_state_ = 0;  // 0 idle, 1 events indicated, 2 request sent
    std::uint8_t gpio_request_[40] = {};
    std::uint32_t stream_data_length_ = 0;
    std::uint32_t stream_data_mode_ = 0;
    std::uint8_t* message_buffer_ = nullptr;
    std::uint16_t decode_progress_valid_ = 0;
    std::uint8_t decode_progress_[16] = {};
    ReceiveScreen* screen_ = nullptr;
};

}  // namespace hostdeck
