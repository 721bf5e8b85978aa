#include "cli/analyzer/tap_framer.h"

#include <algorithm>
#include <bitset>

#include "protocol/isc_message.h"
#include "protocol/message_table.h"

namespace hostdeck::analyzer {

bool IsPlausibleHeader(const std::uint8_t* header) {
    const std::uint16_t length = MessageLength(header);
    return length >= IscHeaderBytes && length <= MaxMessageBytes && FindMessage(MessageIdOf(header)) != nullptr;
}

std::size_t ChainStart(const std::uint8_t* bytes, std::size_t count) {
    // From the end backwards: a chain from i ends at count when the message at i lies
    // within the bytes and a chain from its end does (the end itself is one).
    if (count < IscHeaderBytes) return count;
    std::bitset<kTapFramerMaxHeld + 1> endsThere;
    endsThere.set(count);
    std::size_t earliest = count;
    for (std::size_t i = count - IscHeaderBytes + 1; i-- > 0;) {
        const std::uint8_t* header = bytes + i;
        if (!IsPlausibleHeader(header) || MessageLength(header) > count - i) continue;
        if (endsThere.test(i + MessageLength(header))) {
            endsThere.set(i);
            earliest = i;
        }
    }
    return earliest;
}

TapFramer::TapFramer(TapFramerListener& listener) : listener_(listener) { held_.reserve(kTapFramerMaxHeld); }

void TapFramer::Feed(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        if (in_step_) {
            const std::size_t used = FeedInStep(bytes, count);
            bytes += used;
            count -= used;
            if (in_step_) return;
            // The header that did not fit starts the bytes held.
            held_.assign(header_, header_ + IscHeaderBytes);
        } else {
            // No more than a decision needs: the rest waits in the caller's bytes.
            const std::size_t take = std::min(count, kTapFramerMaxHeld - held_.size());
            held_.insert(held_.end(), bytes, bytes + take);
            bytes += take;
            count -= take;
        }
        Resynchronise();
    }
}

std::size_t TapFramer::FeedInStep(const std::uint8_t* bytes, std::size_t count) {
    const std::uint8_t* const first = bytes;
    while (count > 0) {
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
            break;
        }
        assembler_.Put(header_, IscHeaderBytes);
        remaining_ = MessageLength(header_) - IscHeaderBytes;
        collecting_ = remaining_ > 0;
        if (!collecting_) Complete();
    }
    return static_cast<std::size_t>(bytes - first);
}

void TapFramer::Resynchronise() {
    // The earliest candidate decides: one refuted by the bytes where its message ends
    // joins the gap; one confirmed puts the framer back in step; one whose end has
    // not come yet waits for more bytes (or for Idle).
    std::size_t start = 0;
    while (!in_step_ && held_.size() - start >= IscHeaderBytes) {
        const std::uint8_t* candidate = held_.data() + start;
        if (!IsPlausibleHeader(candidate)) {
            ++start;
            continue;
        }
        const std::size_t end = start + MessageLength(candidate);
        if (held_.size() < end + IscHeaderBytes) break;
        if (IsPlausibleHeader(held_.data() + end)) {
            // Out of step again further on, the held bytes are looked at from there.
            TakeFrom(start);
            start = 0;
            continue;
        }
        ++start;
    }
    if (!in_step_) Skip(start);
}

void TapFramer::Idle() {
    if (in_step_) return;
    // A quiet line ends on a message boundary: the earliest chain that ends exactly
    // at the last byte is taken.
    const std::size_t start = ChainStart(held_.data(), held_.size());
    if (start < held_.size()) TakeFrom(start);
}

void TapFramer::TakeFrom(std::size_t start) {
    Skip(start);
    CloseGap();
    in_step_ = true;
    // Coming into step no header is under way, so one that is not plausible lies
    // wholly within the held bytes: it and what follows stay held.
    const std::size_t used = FeedInStep(held_.data(), held_.size());
    if (in_step_) {
        held_.clear();
    } else {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(used - IscHeaderBytes));
    }
}

std::size_t TapFramer::PendingBytes() const {
    if (!in_step_) return held_.size();
    return header_held_ + (collecting_ ? MessageLength(header_) - remaining_ : 0);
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
