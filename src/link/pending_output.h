// Output the serial thread has taken from the transmit queue ahead of the line:
// whole messages back to back, written from the front as the line takes them.
//
// Only what the line reports it carried leaves the buffer. A write that fails (an
// error that is not a hang-up) costs only the message it was writing when it failed:
// the rest of that message is dropped (nothing is ever sent from the middle of a
// message), the failure is reported once, and the messages behind it still go out.
//
// Threading: the serial thread only (handed between runs by join and thread start).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/serial_port.h"

namespace hostdeck {

class MessageQueue;

class PendingOutput {
public:
    bool IsEmpty() const { return head_ >= bytes_.size(); }
    std::size_t Size() const { return bytes_.size() - head_; }
    void Clear();
    // Takes whole messages from queue until about fillBytes are pending, maxMessages
    // were taken or the queue is empty; one copy per message. Only when empty.
    void Refill(MessageQueue& queue, std::size_t fillBytes, std::size_t maxMessages = SIZE_MAX);
    // Appends one whole message (its length field must equal count).
    void Append(const std::uint8_t* message, std::size_t count);

    // Writes to line until everything pending is written (Done), the line is full
    // (WouldBlock) or it hung up (HungUp). written(bytes, count) sees every block the
    // line took; failed(text) is called once per failed write with the line's text
    // for it, and that message's remaining bytes are dropped.
    template <typename Line, typename Written, typename Failed>
    IoResult WriteTo(Line& line, Written&& written, Failed&& failed);
    // Takes the outcome of one write from the front: count bytes reached the line;
    // on Failed the message the failure cut is dropped and reported with failure.
    template <typename Written, typename Failed>
    void Settle(IoResult result, std::size_t count, const std::string& failure, Written&& written, Failed&& failed);

    // Drops what is left of the message whose bytes are at the front.
    void DropFrontMessage();
    const std::uint8_t* Front() const { return bytes_.data() + head_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t head_ = 0;
};

template <typename Line, typename Written, typename Failed>
IoResult PendingOutput::WriteTo(Line& line, Written&& written, Failed&& failed) {
    while (!IsEmpty()) {
        std::size_t count = 0;
        const IoResult result = line.Write(Front(), Size(), count);
        Settle(result, count, result == IoResult::Failed ? line.LastError() : std::string(), written, failed);
        if (result == IoResult::WouldBlock || result == IoResult::HungUp) return result;
    }
    Clear();
    return IoResult::Done;
}

template <typename Written, typename Failed>
void PendingOutput::Settle(IoResult result, std::size_t count, const std::string& failure, Written&& written,
                           Failed&& failed) {
    if (count > Size()) count = Size();
    if (count > 0) {
        written(Front(), count);
        head_ += count;
    }
    if (result != IoResult::Failed) return;
    failed(failure);
    DropFrontMessage();
}

}  // namespace hostdeck
