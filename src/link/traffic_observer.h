// Sees every whole message a link queues for sending and every one it hands to its
// taker. Called on the thread that sends or takes (the user-interface thread, the
// CLI's main thread), never on the serial thread: an observer may take a short lock
// but must not wait for anything slow.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostdeck {

class TrafficObserver {
public:
    virtual ~TrafficObserver() = default;
    virtual void MessageSent(const std::uint8_t* bytes, std::size_t length) = 0;
    virtual void MessageReceived(const std::uint8_t* bytes, std::size_t length) = 0;
    // `count` messages the board sent right after the one just received were dropped
    // (the receive queue was full); told right after that message.
    virtual void MessagesDropped(std::uint64_t count) { (void)count; }
};

}  // namespace hostdeck
