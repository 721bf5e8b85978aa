// First-in first-out queues of whole ISC messages, built by one reassembler that
// cuts a byte stream into messages by their u16 length field.
//
// Reassembly: the length field is read once, when the 4th byte of a message
// arrives; from then on each byte costs constant work (the message's storage is
// reserved for its declared length at that moment). A put may carry any number of
// bytes: it is split at message ends, exactly as if the bytes came one at a time.
//
// Length handling:
// - A length field below 4 cannot start a message (the header alone is 4 bytes).
//   Those 4 header bytes are dropped and counted (ShortHeadersDropped), and the
//   reassembler looks for a header again in the bytes that follow, so the next
//   valid message is framed instead of being swallowed by a wrapped count.
// - A message whose declared size exceeds MaxMessageBytes would not fit the buffer
//   every taker passes to Take. Its bytes are still consumed, so the framing stays
//   where the sender put it, but they are discarded instead of stored: the message
//   is neither queued nor announced, only counted (OversizeDropped) and its size
//   remembered (LastOversizeBytes).
// So every queued message holds 4..MaxMessageBytes bytes and Take never writes more
// than MaxMessageBytes bytes into the caller's buffer.
//
// Bound: a queue may be given a limit of messages and of bytes held (counted as the
// storage the messages occupy). A message completed while the queue is at either
// limit is dropped and counted; the drop is remembered on the newest queued message
// (DroppedAfter), so whoever takes it can say where the gap is. A run of drops is
// one overflow episode; it ends when a message is queued again (or EndOverflow is
// called), and its count can then be claimed once (ClaimOverflow).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/event_flag.h"
#include "protocol/isc_message.h"

namespace hostdeck {

class ReceiveOwner;

enum class ReassemblyState : std::uint8_t { Idle = 0, HeaderIncomplete = 1, Collecting = 2 };

// One message being built or waiting in a queue.
struct QueuedMessage {
    std::size_t held = 0;             // bytes received for this message so far
    std::vector<std::uint8_t> bytes;  // those bytes in arrival order (empty while discarding)
    std::uint64_t dropped_after = 0;  // messages dropped for a full queue right after this one
};

// The bound of the queue a link's serial thread fills for the owner. A chip at
// 922000 bit/s sends at most about 23,000 messages a second and the owner takes them
// as they come, so a board that behaves never meets it; one that floods a taker
// that cannot keep up loses messages (counted and reported), never the process.
inline constexpr std::size_t kReceiveQueueMessages = 65536;
inline constexpr std::size_t kReceiveQueueBytes = 16 * 1024 * 1024;

// The common base: no locking, no notifications. Not thread-safe on its own.
class MessageQueue {
public:
    MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    virtual ~MessageQueue() = default;  // discards every message still queued

    virtual bool IsEmpty() const;
    // Copies the oldest message into buffer, writes its size to
    // length and removes it. False, buffer and length untouched, when none waits.
    virtual bool Take(MessageBuffer buffer, std::size_t& length);
    // Feeds count bytes to the reassembler. Always true.
    virtual bool Put(const std::uint8_t* bytes, std::size_t count);

    ReassemblyState State() const { return state_; }
    std::size_t QueuedCount() const { return messages_.size(); }
    // Storage held by queued messages, in bytes (what the byte limit counts).
    std::size_t QueuedBytes() const { return queued_bytes_; }
    // Messages dropped because the queue was at its limit, over the queue's life.
    std::uint64_t OverflowDropped() const { return overflow_dropped_.load(std::memory_order_relaxed); }
    // The drops of overflow episodes that ended since the last claim, 0 if none.
    std::uint64_t ClaimOverflow() { return unclaimed_overflow_.exchange(0, std::memory_order_relaxed); }
    // Messages dropped for exceeding MaxMessageBytes, and the declared size of the last.
    std::uint64_t OversizeDropped() const { return oversize_dropped_.load(std::memory_order_relaxed); }
    std::size_t LastOversizeBytes() const { return last_oversize_bytes_.load(std::memory_order_relaxed); }
    // The declared size of the first message dropped since the last claim, 0 if none;
    // lets a reporter name the message that started a run of drops.
    std::size_t ClaimOversize() { return unclaimed_oversize_bytes_.exchange(0, std::memory_order_relaxed); }
    // Headers dropped for a length field below 4.
    std::uint64_t ShortHeadersDropped() const { return short_dropped_.load(std::memory_order_relaxed); }
    // The length field of the first short header dropped since the last claim, -1 if none.
    int ClaimShortHeader() { return unclaimed_short_length_.exchange(-1, std::memory_order_relaxed); }

protected:
    // At most maxMessages messages holding at most maxBytes bytes of storage.
    void SetLimits(std::size_t maxMessages, std::size_t maxBytes) {
        max_messages_ = maxMessages;
        max_bytes_ = maxBytes;
    }
    // The reassembler proper: returns how many messages it queued.
    std::size_t Reassemble(const std::uint8_t* bytes, std::size_t count);
    // droppedAfter (optional) gets the drops that followed the message taken.
    bool TakeOldest(MessageBuffer buffer, std::size_t& length, std::uint64_t* droppedAfter = nullptr);
    // Ends the overflow episode in progress, if any, so its count can be claimed.
    void EndOverflowEpisode();
    // Forgets the message being assembled; completed messages stay queued.
    void DiscardPartial();

private:
    // Reads the length field; false when it is below 4 and the header was dropped.
    bool HeaderComplete();
    std::size_t Complete();

    // Whether a completed message of `storage` bytes finds no room.
    bool Full(std::size_t storage) const;

    std::deque<QueuedMessage> messages_;
    std::size_t queued_bytes_ = 0;
    std::size_t max_messages_ = SIZE_MAX;
    std::size_t max_bytes_ = SIZE_MAX;
    std::uint64_t episode_dropped_ = 0;  // drops since the last message was queued
    std::atomic<std::uint64_t> overflow_dropped_{0};
    std::atomic<std::uint64_t> unclaimed_overflow_{0};
    QueuedMessage current_;
    // Storage of taken messages, reused for new ones (no allocation per message).
    std::vector<std::vector<std::uint8_t>> spares_;
    std::uint8_t header_[4] = {};
    std::uint16_t remaining_ = 0;
    bool discarding_ = false;
    ReassemblyState state_ = ReassemblyState::Idle;
    std::atomic<std::uint64_t> oversize_dropped_{0};
    std::atomic<std::size_t> last_oversize_bytes_{0};
    std::atomic<std::size_t> unclaimed_oversize_bytes_{0};
    std::atomic<std::uint64_t> short_dropped_{0};
    std::atomic<int> unclaimed_short_length_{-1};
};

// Threading: Put from any thread (the pages), Take/IsEmpty from the serial thread.
// Every operation holds the queue's own lock; the event is set on a put that
// completes a message and reset on every take, both under that lock.
class TransmitQueue : public MessageQueue {
public:
    explicit TransmitQueue(QueueEvent* event) : event_(event) {}
    ~TransmitQueue() override;

    bool IsEmpty() const override;
    bool Take(MessageBuffer buffer, std::size_t& length) override;
    bool Put(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t Count() const;
    // Messages completed by puts, and taken, since the queue was made: a put's place
    // in line, so a taker can tell what was queued before a given moment.
    std::uint64_t MessagesPut() const;
    std::uint64_t MessagesTaken() const;

private:
    mutable std::mutex mutex_;
    QueueEvent* event_;
    std::uint64_t put_ = 0;    // guarded by mutex_
    std::uint64_t taken_ = 0;  // guarded by mutex_
};

// Threading: Put/PutBytes/ResetReassembly from the serial thread, Take/IsEmpty from
// the owner's thread. Every operation on the messages holds the queue's lock.
// Bounded by kReceiveQueueMessages and kReceiveQueueBytes unless told otherwise; a
// dropped message is not announced.
// Each completed message is announced with one MessageArrived() to the current
// owner, after that lock is released and under a second lock, the owner lock, which
// SetReceiveOwner takes as well. So when SetReceiveOwner returns, no announcement
// to the old owner is still running and none can start: an owner may be destroyed
// right after it was replaced. A completion racing with the change is announced to
// either the old or the new owner.
// Inside MessageArrived an owner may take messages (the queue's lock is free) and
// may even replace itself (the owner lock is recursive); it must not block on
// anything that a thread calling SetReceiveOwner may hold.
class ReceiveQueue : public MessageQueue {
public:
    explicit ReceiveQueue(ReceiveOwner* owner = nullptr, std::size_t maxMessages = kReceiveQueueMessages,
                          std::size_t maxBytes = kReceiveQueueBytes)
        : owner_(owner) {
        SetLimits(maxMessages, maxBytes);
    }
    ~ReceiveQueue() override;

    bool IsEmpty() const override;
    bool Take(MessageBuffer buffer, std::size_t& length) override;
    // Take, also giving the count of messages dropped right after this one (0: none).
    bool Take(MessageBuffer buffer, std::size_t& length, std::uint64_t& droppedAfter);
    bool Put(const std::uint8_t* bytes, std::size_t count) override;
    // Every byte of one read, under one lock: the same messages and notifications as
    // putting them one at a time.
    bool PutBytes(const std::uint8_t* bytes, std::size_t count) { return Put(bytes, count); }
    std::size_t Count() const;
    std::size_t Bytes() const;
    // Ends an overflow episode still in progress (the run of the line ended), so its
    // count can be claimed and reported.
    void EndOverflow();

    // Forgets the message being assembled (a fragment left by a run of the line
    // that ended), so the next bytes start a header; completed messages stay.
    void ResetReassembly();
    // Waits for an announcement in progress to end, then replaces the owner.
    void SetReceiveOwner(ReceiveOwner* owner);
    ReceiveOwner* Owner() const;

private:
    mutable std::mutex mutex_;
    mutable std::recursive_mutex owner_mutex_;
    ReceiveOwner* owner_;  // guarded by owner_mutex_
};

}  // namespace hostdeck
