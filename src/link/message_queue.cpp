/*
 * Cuts a byte stream into whole messages kept first in, first out. Reassemble moves through Idle,
 * HeaderIncomplete and Collecting, calling HeaderComplete once four header bytes are in and
 * Complete once the declared length is in; Complete queues the message or drops it at the limits.
 * TakeOldest copies a message out and keeps its storage in spares_ for reuse. The two subclasses
 * add a mutex: TransmitQueue drives its event, and ReceiveQueue announces each queued message to
 * its owner after releasing that mutex.
 */
#include "link/message_queue.h"

#include <algorithm>
#include <cstring>

#include "link/receive_owner.h"
#include "protocol/isc_message.h"

namespace hostdeck {

namespace {
// Storage beyond 16 recycled buffers is freed rather than kept.
constexpr std::size_t kMaxSpares = 16;
}  // namespace

bool MessageQueue::IsEmpty() const { return messages_.empty(); }

bool MessageQueue::Take(MessageBuffer buffer, std::size_t& length) { return TakeOldest(buffer, length); }

bool MessageQueue::Put(const std::uint8_t* bytes, std::size_t count) {
    Reassemble(bytes, count);
    return true;
}

// Queued messages hold at least 4 bytes, so the size check makes the result true exactly when a
// message was taken.
bool MessageQueue::TakeOldest(MessageBuffer buffer, std::size_t& length, std::uint64_t* droppedAfter) {
    if (messages_.empty()) return false;
    QueuedMessage& oldest = messages_.front();
    // Queued messages never exceed MaxMessageBytes; the bound is kept here as well.
    const std::size_t size = std::min(oldest.bytes.size(), MaxMessageBytes);
    if (size > 0) std::memcpy(buffer.data(), oldest.bytes.data(), size);
    length = size;
    if (droppedAfter != nullptr) *droppedAfter = oldest.dropped_after;
    // Subtracts the capacity Complete added for this message; the min keeps the count from
    // wrapping below zero.
    queued_bytes_ -= std::min(queued_bytes_, oldest.bytes.capacity());
    if (spares_.size() < kMaxSpares) spares_.push_back(std::move(oldest.bytes));
    messages_.pop_front();
    return size >= 1;
}

// Compares against max_bytes_ - storage only after ruling out storage > max_bytes_, so neither the
// subtraction nor a sum can wrap. Example: limit 100, 60 held, 50 more: 60 > 50, so full.
bool MessageQueue::Full(std::size_t storage) const {
    return messages_.size() >= max_messages_ || storage > max_bytes_ || queued_bytes_ > max_bytes_ - storage;
}

void MessageQueue::EndOverflowEpisode() {
    if (episode_dropped_ == 0) return;
    // Only ended episodes reach the claimable count, so ClaimOverflow never reports half a run.
    unclaimed_overflow_.fetch_add(episode_dropped_, std::memory_order_relaxed);
    episode_dropped_ = 0;
}

bool MessageQueue::HeaderComplete() {
    const std::uint16_t length = ReadU16(header_);
    if (length < IscHeaderBytes) {
        short_dropped_.fetch_add(1, std::memory_order_relaxed);
        int none = -1;
        // Stores the length only while the slot still holds -1, so the first short header since
        // the last claim is the one kept.
        unclaimed_short_length_.compare_exchange_strong(none, length, std::memory_order_relaxed);
        return false;
    }
    // The header is already in header_, so only the body remains; a length of exactly 4 leaves 0
    // and completes at once.
    remaining_ = static_cast<std::uint16_t>(length - IscHeaderBytes);
    const std::size_t declared = length;
    discarding_ = declared > MaxMessageBytes;
    // The oversize body is still counted down byte by byte but never stored, so the next header is
    // found where the sender put it.
    if (discarding_) {
        last_oversize_bytes_.store(declared, std::memory_order_relaxed);
        std::size_t none = 0;
        unclaimed_oversize_bytes_.compare_exchange_strong(none, declared, std::memory_order_relaxed);
        return true;
    }
    current_.bytes.reserve(declared);
    current_.bytes.insert(current_.bytes.end(), header_, header_ + IscHeaderBytes);
    return true;
}

void MessageQueue::DiscardPartial() {
    current_.bytes.clear();
    current_.held = 0;
    remaining_ = 0;
    discarding_ = false;
    state_ = ReassemblyState::Idle;
}

std::size_t MessageQueue::Complete() {
    if (discarding_) {
        oversize_dropped_.fetch_add(1, std::memory_order_relaxed);
        DiscardPartial();
        return 0;
    }
    state_ = ReassemblyState::Idle;
    const std::size_t storage = current_.bytes.capacity();
    // The non-empty check also makes back() exist; an empty queue takes any message, even one
    // whose storage alone exceeds the byte limit.
    if (!messages_.empty() && Full(storage)) {
        // No room: the newest queued message marks where the gap is.
        ++messages_.back().dropped_after;
        ++episode_dropped_;
        overflow_dropped_.fetch_add(1, std::memory_order_relaxed);
        if (spares_.size() < kMaxSpares) spares_.push_back(std::move(current_.bytes));
        current_ = QueuedMessage{};
        return 0;
    }
    EndOverflowEpisode();
    // Counts capacity, not length; TakeOldest subtracts the same figure.
    queued_bytes_ += storage;
    messages_.push_back(std::move(current_));
    current_ = QueuedMessage{};
    return 1;
}

// Returns the number of messages queued, not dropped. Example: ten bytes holding a whole 6-byte
// message and the next header: four header bytes, two body bytes, Complete, then four header
// bytes; if that header declares more than 4 the loop ends in Collecting.
std::size_t MessageQueue::Reassemble(const std::uint8_t* bytes, std::size_t count) {
    std::size_t completed = 0;
    while (count > 0) {
        if (state_ == ReassemblyState::Idle) {
            current_.held = 0;
            if (!spares_.empty()) {
                current_.bytes = std::move(spares_.back());
                spares_.pop_back();
                current_.bytes.clear();
            }
            state_ = ReassemblyState::HeaderIncomplete;
        }
        if (state_ == ReassemblyState::HeaderIncomplete) {
            const std::size_t n = std::min(count, IscHeaderBytes - current_.held);
            std::memcpy(header_ + current_.held, bytes, n);
            current_.held += n;
            bytes += n;
            count -= n;
            // A partial header waits in header_, with state left at HeaderIncomplete, until the
            // next put.
            if (current_.held < IscHeaderBytes) break;
            if (!HeaderComplete()) {
                DiscardPartial();  // look for a header in the bytes that follow
                continue;
            }
            if (remaining_ == 0) {
                completed += Complete();
            } else {
                state_ = ReassemblyState::Collecting;
            }
            continue;
        }
        // Collecting
        const std::size_t n = std::min<std::size_t>(count, remaining_);
        // held still grows while discarding; only remaining_ decides when the message ends.
        if (!discarding_) current_.bytes.insert(current_.bytes.end(), bytes, bytes + n);
        current_.held += n;
        remaining_ = static_cast<std::uint16_t>(remaining_ - n);
        bytes += n;
        count -= n;
        if (remaining_ == 0) completed += Complete();
    }
    return completed;
}

TransmitQueue::~TransmitQueue() = default;

bool TransmitQueue::IsEmpty() const {
    std::lock_guard lock(mutex_);
    return MessageQueue::IsEmpty();
}

std::size_t TransmitQueue::Count() const {
    std::lock_guard lock(mutex_);
    return QueuedCount();
}

std::uint64_t TransmitQueue::MessagesPut() const {
    std::lock_guard lock(mutex_);
    return put_;
}

std::uint64_t TransmitQueue::MessagesTaken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

bool TransmitQueue::Take(MessageBuffer buffer, std::size_t& length) {
    std::lock_guard lock(mutex_);
    const bool taken = TakeOldest(buffer, length);
    if (taken) ++taken_;
    // Reset after every take, whether or not one was taken or more remain.
    if (event_) event_->Reset();
    return taken;
}

bool TransmitQueue::Put(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);
    const std::size_t completed = Reassemble(bytes, count);
    put_ += completed;
    // A put that only adds a fragment neither counts nor sets the event.
    if (completed > 0 && event_) event_->Set();
    return true;
}

ReceiveQueue::~ReceiveQueue() = default;

bool ReceiveQueue::IsEmpty() const {
    std::lock_guard lock(mutex_);
    return MessageQueue::IsEmpty();
}

std::size_t ReceiveQueue::Count() const {
    std::lock_guard lock(mutex_);
    return QueuedCount();
}

std::size_t ReceiveQueue::Bytes() const {
    std::lock_guard lock(mutex_);
    return QueuedBytes();
}

bool ReceiveQueue::Take(MessageBuffer buffer, std::size_t& length) {
    std::lock_guard lock(mutex_);
    return TakeOldest(buffer, length);
}

bool ReceiveQueue::Take(MessageBuffer buffer, std::size_t& length, std::uint64_t& droppedAfter) {
    std::lock_guard lock(mutex_);
    // Zeroed first because TakeOldest leaves it untouched when nothing is queued.
    droppedAfter = 0;
    return TakeOldest(buffer, length, &droppedAfter);
}

void ReceiveQueue::EndOverflow() {
    std::lock_guard lock(mutex_);
    EndOverflowEpisode();
}

bool ReceiveQueue::Put(const std::uint8_t* bytes, std::size_t count) {
    std::size_t completed = 0;
    {
        std::lock_guard lock(mutex_);
        completed = Reassemble(bytes, count);
    }
    // Announcements run outside mutex_ so an owner can Take inside MessageArrived; owner_ is read
    // again each round, so an owner replaced mid-loop gets none of the rest.
    if (completed == 0) return true;
    // One announcement per message completed by this block. Under the owner lock
    // only, so an owner may take messages; SetReceiveOwner waits for it.
    std::lock_guard ownerLock(owner_mutex_);
    for (std::size_t i = 0; i < completed; ++i) {
        if (owner_ != nullptr) owner_->MessageArrived();
    }
    return true;
}

void ReceiveQueue::ResetReassembly() {
    std::lock_guard lock(mutex_);
    DiscardPartial();
}

void ReceiveQueue::SetReceiveOwner(ReceiveOwner* owner) {
    std::lock_guard ownerLock(owner_mutex_);
    owner_ = owner;
}

ReceiveOwner* ReceiveQueue::Owner() const {
    std::lock_guard ownerLock(owner_mutex_);
    return owner_;
}

}  // namespace hostdeck
