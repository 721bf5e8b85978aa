/*
 * Opens a pseudo-terminal master in non-blocking raw mode and keeps the slave's path for the code
 * under test. Writes and reads on the master retry around EAGAIN with poll until their deadline,
 * so neither call waits past its timeout. A failed setup leaves the master at -1, with the reason
 * in the error text.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace hostdeck::test {

PtyPair::PtyPair() {
    // Non-blocking, so every wait below goes through poll and stays bounded.
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::string("posix_openpt: ") + std::strerror(errno);
        return;
    }
    char name[128];
    // The slave cannot be opened until grantpt and unlockpt succeed.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        error_ = std::string("pty setup: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        // Raw mode on the master sets the pair's line settings: no echo and no newline or
        // control-character translation, so bytes pass unchanged. A failure here is ignored.
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    master_ = fd;
    slave_path_ = name;
}

PtyPair::~PtyPair() { CloseMaster(); }

void PtyPair::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    // Set to -1 so that a second call, or the destructor after it, closes nothing twice.
    master_ = -1;
}

bool WriteAllBounded(int fd, const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        // A write that returns zero goes on to the wait, the same as EAGAIN.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    return true;
}

bool PtyPair::WriteAll(const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout) {
    return WriteAllBounded(master_, bytes, count, timeout);
}

std::vector<std::uint8_t> PtyPair::ReadExactly(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t buffer[8192];
    while (out.size() < count) {
        // Never asks for more than is still wanted, so bytes past count stay in the master for the
        // next call.
        const std::size_t want = std::min(sizeof buffer, count - out.size());
        const ssize_t n = ::read(master_, buffer, want);
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EIO) {
            // No slave open at the moment (between two runs of the port's user).
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Any other error ends the read with the bytes gathered so far.
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return out;
}

}  // namespace hostdeck::test
