#include "cli/analyzer/tap_framer.h"

#include <algorithm>

#include "protocol/isc_message.h"
#include "protocol/message_table.h"

namespace hostdeck::analyzer {

bool IsPlausibleHeader(const std::uint8_t* header) {
    const std::uint16_t length = MessageLength(header);
    return length >= IscHeaderBytes && length <= MaxMessageBytes && FindMessage(MessageIdOf(header)) != nullptr;
}

TapFramer::TapFramer(TapFramerListener& listener) : listener_(listener) { held_.reserve(2 * MaxMessageBytes); }

void TapFramer::Feed(const std::uint8_t* bytes, std::size_t count) {
    if (in_step_) {
        FeedInStep(bytes, count);
        return;
    }
    held_.insert(held_.end(), bytes, bytes + count);
    Resynchronise();
}

void TapFramer::FeedInStep(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        if (!in_step_) {
            // Lost step: the rest waits with the header that did not fit.
            held_.insert(held_.end(), bytes, bytes + count);
            Resynchronise();
            return;
        }
        if (collecting_) {
            // The payload goes to the reassembler in one put, never past the message's end.
            const std::size_t take = std::min(count, remaining_);
            assembler_.Put(bytes, take);
            bytes += take;
            count -= take;
            remaining_ -= take;
            if (remaining_ == 0) Complete();
            continue;
        }
        header_[header_held_++] = *bytes++;
        --count;
        if (header_held_ < IscHeaderBytes) continue;
        header_held_ = 0;
        if (!IsPlausibleHeader(header_)) {
            in_step_ = false;
            held_.assign(header_, header_ + IscHeaderBytes);
            continue;
        }
        assembler_.Put(header_, IscHeaderBytes);
        remaining_ = MessageLength(header_) - IscHeaderBytes;
        collecting_ = remaining_ > 0;
        if (!collecting_) Complete();
    }
}

void TapFramer::Resynchronise() {
    // The earliest candidate decides: one refuted by the bytes where its message ends
    // joins the gap; one confirmed puts the framer back in step; one whose end has
    // not come yet waits for more bytes (or for Idle).
    std::size_t start = 0;
    while (held_.size() - start >= IscHeaderBytes) {
        const std::uint8_t* candidate = held_.data() + start;
        if (!IsPlausibleHeader(candidate)) {
            ++start;
            continue;
        }
        const std::size_t end = start + MessageLength(candidate);
        if (held_.size() < end + IscHeaderBytes) break;
        if (IsPlausibleHeader(held_.data() + end)) {
            TakeFrom(start);
            return;
        }
        ++start;
    }
    Skip(start);
}

void TapFramer::Idle() {
    if (in_step_) return;
    // A quiet line ends on a message boundary: the earliest chain that ends exactly
    // at the last byte is taken.
    for (std::size_t start = 0; held_.size() - start >= IscHeaderBytes; ++start) {
        std::size_t at = start;
        while (held_.size() - at >= IscHeaderBytes && IsPlausibleHeader(held_.data() + at))
            at += MessageLength(held_.data() + at);
        if (at == held_.size()) {
            TakeFrom(start);
            return;
        }
    }
}

void TapFramer::TakeFrom(std::size_t start) {
    Skip(start);
    CloseGap();
    in_step_ = true;
    std::vector<std::uint8_t> rest;
    rest.swap(held_);
    FeedInStep(rest.data(), rest.size());
}

void TapFramer::Skip(std::size_t count) {
    if (count == 0) return;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    gap_bytes_ += count;
    skipped_total_ += count;
}

void TapFramer::Complete() {
    collecting_ = false;
    std::size_t length = 0;
    if (!assembler_.Take(message_, length)) return;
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
    Idle();
    if (in_step_) {
        unfinished_ += header_held_;
        if (collecting_) unfinished_ += MessageLength(header_) - remaining_;
    } else {
        // What is still held never framed: it belongs to the gap.
        Skip(held_.size());
    }
    header_held_ = 0;
    collecting_ = false;
    remaining_ = 0;
    assembler_.DiscardPartial();
    CloseGap();
}

}  // namespace hostdeck::analyzer
