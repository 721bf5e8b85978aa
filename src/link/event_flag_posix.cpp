#include "link/event_flag.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace hostdeck {

EventFlag::EventFlag() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventFlag::~EventFlag() {
    if (fd_ >= 0) ::close(fd_);
}

void EventFlag::Set() {
    // The counter only grows until Reset; readability is all that matters.
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(fd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void EventFlag::Reset() {
    std::uint64_t value;
    ssize_t n;
    do {
        n = ::read(fd_, &value, sizeof value);  // EAGAIN when already reset
    } while (n < 0 && errno == EINTR);
}

}  // namespace hostdeck
