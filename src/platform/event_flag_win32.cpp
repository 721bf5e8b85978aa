#include <windows.h>

#include "platform/event_flag.h"

namespace hostdeck {

// Manual-reset, initially not signalled, unnamed.
EventFlag::EventFlag() : handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

EventFlag::~EventFlag() {
    if (handle_ != kNoHandle) CloseHandle(handle_);
}

void EventFlag::Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    if (signalled_) return;
    signalled_ = true;
    SetEvent(handle_);
}

void EventFlag::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool EventFlag::Consume() {
    std::lock_guard lock(mutex_);
    set_ = false;
    if (!signalled_) return true;
    signalled_ = false;
    return ResetEvent(handle_) != 0;
}

bool EventFlag::IsSet() {
    std::lock_guard lock(mutex_);
    return set_;
}

}  // namespace hostdeck
