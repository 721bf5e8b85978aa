/*
 * Keeps a flag's state under one mutex. set_ is what callers see; signalled_ follows the OS
 * handle, so Set signals only when the handle is clear. Consume clears both.
 */
#include "platform/event_flag.h"

namespace hostdeck {

void EventFlag::Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    if (signalled_) return;
    signalled_ = true;
    Signal();
}

void EventFlag::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool EventFlag::Consume() {
    std::lock_guard lock(mutex_);
    set_ = false;
    // Nothing to clear on the handle: true without a system call.
    if (!signalled_) return true;
    signalled_ = false;
    return ClearSignal();
}

bool EventFlag::IsSet() {
    std::lock_guard lock(mutex_);
    return set_;
}

}  // namespace hostdeck
