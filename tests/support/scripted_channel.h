// A scripted peer in place of the serial link: records every message sent and
// hands out queued replies in order. A responder may queue replies as each message
// is sent, like a chip answering. Thread-safe; the responder runs without the lock.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "link/message_channel.h"
#include "link/receive_owner.h"
#include "protocol/isc_message.h"

namespace hostdeck::test {

using Bytes = std::vector<std::uint8_t>;

// A whole message: header from id and payload size, then the payload.
inline Bytes MakeMessage(std::uint16_t id, const Bytes& payload = {}) {
    Bytes m(IscHeaderBytes + payload.size());
    WriteU16(m.data(), static_cast<std::uint16_t>(m.size()));
    WriteU16(m.data() + 2, id);
    if (!payload.empty()) std::memcpy(m.data() + IscHeaderBytes, payload.data(), payload.size());
    return m;
}

class ScriptedChannel : public MessageChannel {
public:
    using Responder = std::function<void(ScriptedChannel&, const Bytes& sent)>;

    // Queues a reply message built from id and payload; notifies the receive owner.
    void Queue(std::uint16_t id, const Bytes& payload = {}) { QueueRaw(MakeMessage(id, payload)); }
    // Queues bytes exactly as given (a malformed length field stays malformed).
    void QueueRaw(const Bytes& message) {
        ReceiveOwner* owner;
        {
            std::lock_guard lock(mutex_);
            replies_.push_back(message);
            owner = owner_;
        }
        if (owner != nullptr) owner->MessageArrived();
    }
    // Called after each accepted Send with the message sent.
    void SetResponder(Responder responder) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
    }
    // Makes Send refuse messages (as a stopped link would).
    void SetSendFails(bool fails) {
        std::lock_guard lock(mutex_);
        send_fails_ = fails;
    }

    std::vector<Bytes> Sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<std::uint16_t> SentIds() const {
        std::lock_guard lock(mutex_);
        std::vector<std::uint16_t> ids;
        for (const auto& m : sent_) ids.push_back(m.size() >= 4 ? ReadU16(m.data() + 2) : 0xFFFF);
        return ids;
    }
    void ClearSent() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }
    std::size_t PendingReplies() const {
        std::lock_guard lock(mutex_);
        return replies_.size();
    }

    bool Send(const std::uint8_t* bytes, std::size_t length) override {
        Responder responder;
        Bytes message(bytes, bytes + length);
        {
            std::lock_guard lock(mutex_);
            if (send_fails_) return false;
            sent_.push_back(message);
            responder = responder_;
        }
        if (responder) responder(*this, message);
        return true;
    }
    bool Receive(MessageBuffer buffer, std::size_t& length) override {
        std::lock_guard lock(mutex_);
        if (replies_.empty()) return false;
        const Bytes& m = replies_.front();
        length = m.size() < MaxMessageBytes ? m.size() : MaxMessageBytes;
        std::memcpy(buffer.data(), m.data(), length);
        replies_.pop_front();
        return true;
    }
    void SetReceiveOwner(ReceiveOwner* owner) override {
        std::lock_guard lock(mutex_);
        owner_ = owner;
    }

private:
    mutable std::mutex mutex_;
    std::deque<Bytes> replies_;
    std::vector<Bytes> sent_;
    Responder responder_;
    ReceiveOwner* owner_ = nullptr;
    bool send_fails_ = false;
};

}  // namespace hostdeck::test
