// A manual-reset event a serial thread can wait on: set stays set until reset.
// Set and Reset are safe from any thread. POSIX backend: an eventfd.
#pragma once

#include "link/message_queue.h"

namespace hostdeck {

class EventFlag : public QueueEvent {
public:
    EventFlag();
    ~EventFlag() override;
    EventFlag(const EventFlag&) = delete;
    EventFlag& operator=(const EventFlag&) = delete;

    void Set() override;
    void Reset() override;
    bool Valid() const { return fd_ >= 0; }
    // Readable while set.
    int Handle() const { return fd_; }

private:
    int fd_;
};

}  // namespace hostdeck
