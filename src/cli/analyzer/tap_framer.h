// Frames one direction of a tapped line into whole messages, starting anywhere in
// the stream: a monitor may come up in the middle of a message, and garbage may
// sit between messages.
//
// A header is plausible when its length field is 4..MaxMessageBytes and its
// identifier is one the catalogue names. In step, each message's end is the next
// header; a header that is not plausible puts the framer out of step.
//
// Out of step, a plausible header alone is not enough: payload bytes often look
// like one (small numbers, zero bytes), and a false header with a long length would
// swallow the real messages behind it. A candidate is taken only when the bytes
// where its message ends form a plausible header as well, or, once the line is
// quiet (Idle), when a chain of plausible messages from it ends exactly where the
// bytes end, as a line at rest does. Candidates are tried from the earliest byte;
// every byte passed over belongs to the gap, counted and reported once, when the
// framer is back in step (or finished).
//
// Bounds: out of step the framer holds at most kTapFramerMaxHeld bytes (one
// maximal message and the header where it ends, all a decision ever needs); bytes
// fed beyond that wait in the caller's buffer until the held ones are decided. In
// step only the message under way is held (by the reassembler, MaxMessageBytes).
//
// Accepted messages go through the link's own reassembler. Not thread-safe: one
// framer per direction, fed by one thread.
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

// The most bytes the framer holds out of step: a candidate of the longest length is
// decided by the header where it ends.
inline constexpr std::size_t kTapFramerMaxHeld = MaxMessageBytes + IscHeaderBytes;

// The earliest offset from which a chain of plausible messages ends exactly at
// count (the chain check of a quiet line); count when there is none. Reads only
// bytes[0, count). count is at most kTapFramerMaxHeld.
std::size_t ChainStart(const std::uint8_t* bytes, std::size_t count);

class TapFramer {
public:
    explicit TapFramer(TapFramerListener& listener);

    void Feed(const std::uint8_t* bytes, std::size_t count);
    // The line has been quiet for a while: out of step, bytes that end exactly on a
    // chain of messages are taken as those messages.
    void Idle();
    // The stream ended (the side went away, the monitor stops): as Idle, then
    // reports a gap still open and forgets a message under way.
    void Finish();

    bool InStep() const { return in_step_; }
    std::uint64_t Messages() const { return messages_; }
    std::uint64_t Gaps() const { return gaps_; }
    std::uint64_t SkippedBytes() const { return skipped_total_; }
    // Bytes of a message cut off by Finish.
    std::uint64_t UnfinishedBytes() const { return unfinished_; }
    // Bytes fed that are neither framed nor skipped yet: held out of step (at most
    // kTapFramerMaxHeld), or the part of a message under way.
    std::size_t PendingBytes() const;
    std::size_t HeldBytes() const { return held_.size(); }

private:
    // The link's reassembler, with its way to drop a message under way.
    class Assembler : public MessageQueue {
    public:
        using MessageQueue::DiscardPartial;
    };

    // Frames in step until the bytes end or a header is not plausible; returns how
    // many it used (that header included, when it put the framer out of step).
    std::size_t FeedInStep(const std::uint8_t* bytes, std::size_t count);
    // Out of step: decides what it can about the held bytes. Leaves fewer than
    // kTapFramerMaxHeld held.
    void Resynchronise();
    // Back in step at held_[start]: the bytes before it close the gap; the held
    // bytes from it on are framed in step, up to a header that puts it out again.
    void TakeFrom(std::size_t start);
    void Skip(std::size_t count);
    void CloseGap();
    void Complete();

    TapFramerListener& listener_;
    Assembler assembler_;
    MessageBytes message_{};  // what Take fills

    bool in_step_ = false;  // a monitor starts anywhere in the stream
    // In step: the header being read, then the payload bytes still to come.
    std::uint8_t header_[4] = {};
    std::size_t header_held_ = 0;
    std::size_t remaining_ = 0;
    bool collecting_ = false;
    // Out of step: the bytes not yet placed (at most kTapFramerMaxHeld).
    std::vector<std::uint8_t> held_;

    std::uint64_t gap_bytes_ = 0;  // bytes skipped in the gap now open
    std::uint64_t messages_ = 0;
    std::uint64_t gaps_ = 0;
    std::uint64_t skipped_total_ = 0;
    std::uint64_t unfinished_ = 0;
};

}  // namespace hostdeck::analyzer
