// The two operations every message exchange needs. SerialLink is the real one;
// tests put a scripted peer in its place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/isc_message.h"

namespace hostdeck {

class ReceiveOwner;

class MessageChannel {
public:
    virtual ~MessageChannel() = default;
    // Queues one whole ISC message (length field == length). Any thread.
    virtual bool Send(const std::uint8_t* bytes, std::size_t length) = 0;
    // Takes the oldest completed message into buffer; false when none.
    virtual bool Receive(MessageBuffer buffer, std::size_t& length) = 0;
    virtual void SetReceiveOwner(ReceiveOwner* owner) = 0;
    // Completed messages waiting to be taken. Read by a new owner right after taking
    // over: every message announced to an owner before it is among them. A channel
    // that keeps nothing waiting has none.
    virtual std::size_t WaitingCount() const { return 0; }
};

}  // namespace hostdeck
