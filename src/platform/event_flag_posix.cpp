/*
 * Backs EventFlag with a non-blocking eventfd. Signal adds one to its counter, which makes it
 * readable, and ClearSignal reads the counter back to zero. Both retry when a signal interrupts
 * them.
 */
#include "platform/event_flag.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace hostdeck {

EventFlag::EventFlag() : handle_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventFlag::~EventFlag() {
    if (handle_ >= 0) ::close(handle_);
}

void EventFlag::Signal() {
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(handle_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

bool EventFlag::ClearSignal() {
    std::uint64_t value;
    ssize_t n;
    do {
        n = ::read(handle_, &value, sizeof value);
    } while (n < 0 && errno == EINTR);
    // EAGAIN means the counter was already zero, which counts as cleared.
    return n == sizeof value || errno == EAGAIN;
}

}  // namespace hostdeck
