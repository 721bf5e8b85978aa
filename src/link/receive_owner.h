// The receiver of "a message has arrived" notices (one per completed message).
// Called on the serial thread with the receive queue's lock held: implementations
// must only post or signal, never take the message or block.
#pragma once

namespace hostdeck {

class ReceiveOwner {
public:
    virtual ~ReceiveOwner() = default;
    virtual void MessageArrived() = 0;
};

}  // namespace hostdeck
