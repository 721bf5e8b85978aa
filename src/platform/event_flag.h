// A manual-reset event a serial thread can wait on: set stays set until reset.
// Set and Reset are safe from any thread. POSIX backend: an eventfd; Windows: a
// manual-reset event. The flag's bookkeeping is shared (event_flag.cpp); only the
// handle's making, signalling and clearing differ per OS.
//
// Set and Reset only touch a flag; the descriptor is signalled when the flag is set
// and it is not signalled already, and is cleared by the waiter (Consume) when it
// wakes. A put and a take per message thus cost no system call while the waiter is
// busy; a reset without Consume leaves at most one spurious wake-up, never a lost one.
#pragma once

#include <mutex>

#include "platform/native_handle.h"

namespace hostdeck {

// A manual-reset flag as its setter sees it: the transmit queue sets it on every
// completed message (the link's QUEUE_WRITTEN_EVENT); tests record the calls.
class QueueEvent {
public:
    virtual ~QueueEvent() = default;
    virtual void Set() = 0;
    virtual void Reset() = 0;
};

class EventFlag : public QueueEvent {
public:
    EventFlag();
    ~EventFlag() override;
    EventFlag(const EventFlag&) = delete;
    EventFlag& operator=(const EventFlag&) = delete;

    void Set() override;
    void Reset() override;
    // The waiter's reset on waking: clears flag and descriptor; false when the
    // descriptor could not be cleared.
    bool Consume();
    bool IsSet();
    bool Valid() const { return handle_ != kNoHandle; }
    // Readable (POSIX) or signalled (Windows) while set.
    NativeHandle Handle() const { return handle_; }

private:
    // The OS's half (one file per OS), called with the mutex held: make the handle
    // signalled, and clear it again (false when it could not be cleared).
    void Signal();
    bool ClearSignal();

    std::mutex mutex_;
    bool set_ = false;
    bool signalled_ = false;
    NativeHandle handle_;
};

}  // namespace hostdeck
