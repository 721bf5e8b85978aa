#include "link/pending_output.h"

#include "link/message_queue.h"
#include "protocol/isc_message.h"

namespace hostdeck {

void PendingOutput::Clear() {
    bytes_.clear();
    head_ = 0;
}

void PendingOutput::Refill(MessageQueue& queue, std::size_t fillBytes, std::size_t maxMessages) {
    if (!IsEmpty()) return;
    Clear();
    // Take straight into the buffer: one copy per message.
    std::size_t length = 0;
    for (std::size_t count = 0; count < maxMessages && bytes_.size() < fillBytes; ++count) {
        const std::size_t used = bytes_.size();
        bytes_.resize(used + MaxMessageBytes);
        const bool taken = queue.Take(MessageBuffer(bytes_.data() + used, MaxMessageBytes), length);
        bytes_.resize(taken ? used + length : used);
        if (!taken) break;
    }
}

void PendingOutput::Append(const std::uint8_t* message, std::size_t count) {
    bytes_.insert(bytes_.end(), message, message + count);
}

void PendingOutput::DropFrontMessage() {
    // Messages lie back to back from the start of the buffer, each as long as its
    // length field says (the link accepts no other), so their ends can be walked.
    std::size_t end = 0;
    while (end <= head_ && end + IscHeaderBytes <= bytes_.size()) {
        const std::size_t length = ReadU16(bytes_.data() + end);
        if (length < IscHeaderBytes) {
            end = bytes_.size();  // cannot happen; never loop on it
            break;
        }
        end += length;
    }
    head_ = end > head_ && end < bytes_.size() ? end : bytes_.size();
}

}  // namespace hostdeck
