// Frames one direction of a tapped line into whole messages, starting anywhere in
// the stream: a monitor may come up in the middle of a message, and garbage may
// sit between messages.
//
// A header is accepted when its length field is 4..MaxMessageBytes and its
// identifier is one the catalogue names; on a mismatch the framer moves on one
// byte. The bytes it moves over form a gap, counted and reported once, when the
// next header is accepted (or when the framer is finished). An accepted header and
// the rest of its message go through the link's own reassembler.
//
// Not thread-safe: one framer per direction, fed by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/message_queue.h"

namespace hostdeck::analyzer {

class TapFramerListener {
public:
    virtual ~TapFramerListener() = default;
    // One whole message (length bytes, header included).
    virtual void MessageFramed(const std::uint8_t* bytes, std::size_t length) = 0;
    // A gap ended: skipped bytes were passed over before a header (or the end).
    virtual void GapClosed(std::uint64_t skipped) = 0;
};

// Whether 4 bytes can start a message: length 4..MaxMessageBytes, a named identifier.
bool IsPlausibleHeader(const std::uint8_t* header);

class TapFramer {
public:
    explicit TapFramer(TapFramerListener& listener);

    void Feed(const std::uint8_t* bytes, std::size_t count);
    // The stream ended (the side went away, the monitor stops): reports a gap still
    // open and forgets a message under way (its bytes count as unfinished).
    void Finish();

    std::uint64_t Messages() const { return messages_; }
    std::uint64_t Gaps() const { return gaps_; }
    std::uint64_t SkippedBytes() const { return skipped_total_; }
    // Bytes of messages cut off by Finish.
    std::uint64_t UnfinishedBytes() const { return unfinished_; }

private:
    void HeaderByte(std::uint8_t byte);
    void CloseGap();
    void Complete();

    // The link's reassembler, with its way to drop a message under way.
    class Assembler : public MessageQueue {
    public:
        using MessageQueue::DiscardPartial;
    };

    TapFramerListener& listener_;
    Assembler assembler_;
    std::vector<std::uint8_t> message_;  // MaxMessageBytes, what Take fills
    std::uint8_t header_[4] = {};
    std::size_t header_held_ = 0;
    std::size_t remaining_ = 0;  // payload bytes still to come; 0 while looking for a header
    bool collecting_ = false;
    std::uint64_t gap_bytes_ = 0;  // bytes skipped in the gap now open
    std::uint64_t messages_ = 0;
    std::uint64_t gaps_ = 0;
    std::uint64_t skipped_total_ = 0;
    std::uint64_t unfinished_ = 0;
};

}  // namespace hostdeck::analyzer
