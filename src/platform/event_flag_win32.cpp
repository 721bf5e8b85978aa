/*
 * Backs EventFlag with a Windows event object: SetEvent signals it, and ResetEvent clears it,
 * returning false on failure.
 */
#include <windows.h>

#include "platform/event_flag.h"

namespace hostdeck {

// Manual-reset, initially not signalled, unnamed.
EventFlag::EventFlag() : handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

EventFlag::~EventFlag() {
    if (handle_ != kNoHandle) CloseHandle(handle_);
}

void EventFlag::Signal() { SetEvent(handle_); }

bool EventFlag::ClearSignal() { return ResetEvent(handle_) != 0; }

}  // namespace hostdeck
