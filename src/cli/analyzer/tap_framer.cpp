#include "cli/analyzer/tap_framer.h"

#include <algorithm>
#include <cstring>

#include "protocol/isc_message.h"
#include "protocol/message_table.h"

namespace hostdeck::analyzer {

bool IsPlausibleHeader(const std::uint8_t* header) {
    const std::uint16_t length = MessageLength(header);
    return length >= IscHeaderBytes && length <= MaxMessageBytes && FindMessage(MessageIdOf(header)) != nullptr;
}

TapFramer::TapFramer(TapFramerListener& listener) : listener_(listener), message_(MaxMessageBytes) {}

void TapFramer::Feed(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        if (!collecting_) {
            HeaderByte(*bytes++);
            --count;
            continue;
        }
        // The payload goes to the reassembler in one put, never past the message's end.
        const std::size_t take = std::min(count, remaining_);
        assembler_.Put(bytes, take);
        bytes += take;
        count -= take;
        remaining_ -= take;
        if (remaining_ == 0) Complete();
    }
}

void TapFramer::HeaderByte(std::uint8_t byte) {
    header_[header_held_++] = byte;
    if (header_held_ < IscHeaderBytes) return;
    if (!IsPlausibleHeader(header_)) {
        // Not a header: the first byte joins the gap, the other three may still start one.
        std::memmove(header_, header_ + 1, IscHeaderBytes - 1);
        header_held_ = IscHeaderBytes - 1;
        ++gap_bytes_;
        ++skipped_total_;
        return;
    }
    CloseGap();
    header_held_ = 0;
    assembler_.Put(header_, IscHeaderBytes);
    remaining_ = MessageLength(header_) - IscHeaderBytes;
    collecting_ = remaining_ > 0;
    if (!collecting_) Complete();
}

void TapFramer::Complete() {
    collecting_ = false;
    std::size_t length = 0;
    if (!assembler_.Take(message_.data(), length)) return;
    ++messages_;
    listener_.MessageFramed(message_.data(), length);
}

void TapFramer::CloseGap() {
    if (gap_bytes_ == 0) return;
    ++gaps_;
    const std::uint64_t skipped = gap_bytes_;
    gap_bytes_ = 0;
    listener_.GapClosed(skipped);
}

void TapFramer::Finish() {
    // Bytes still held as a header candidate never became one: they close the gap too.
    if (header_held_ > 0 && gap_bytes_ > 0) {
        gap_bytes_ += header_held_;
        skipped_total_ += header_held_;
    } else if (header_held_ > 0) {
        unfinished_ += header_held_;
    }
    header_held_ = 0;
    CloseGap();
    if (collecting_) {
        unfinished_ += MessageLength(header_) - remaining_;
        collecting_ = false;
        remaining_ = 0;
        assembler_.DiscardPartial();
    }
}

}  // namespace hostdeck::analyzer
