// The receiver of "a message has arrived" notices (one per completed message).
// Called on the serial thread under the receive queue's owner lock (not its message
// lock): an implementation posts or signals and returns. It may take messages or
// replace the owner, but must never block on anything the thread that calls
// SetReceiveOwner may hold, since that call waits for a notice in progress.
#pragma once

namespace hostdeck {

class ReceiveOwner {
public:
    virtual ~ReceiveOwner() = default;
    virtual void MessageArrived() = 0;
};

}  // namespace hostdeck
