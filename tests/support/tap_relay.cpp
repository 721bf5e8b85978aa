/*
 * Relays bytes both ways between the host's pty and the board's port on one thread, and copies
 * each direction's bytes to that direction's tap ptys. Start checks every pty, opens the board's
 * port raw and non-blocking, makes the wake-up pipe and only then starts Run. Stop sets the stop
 * flag, writes one byte to the pipe so poll returns at once, joins, and then closes the pipe and
 * the port. Pass counts each direction's relayed bytes and copies to the taps only from the
 * TapFrom offset on, under the tap mutex that UnplugTap and InjectIntoTap also take.
 */
#include "support/tap_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace hostdeck::test {
namespace {}  // namespace

// Each direction gets its own list of listener ptys, made here so TapPort paths exist before
// Start.
TapRelay::TapRelay(int listeners) {
    for (auto& taps : taps_) {
        for (int i = 0; i < listeners; ++i) taps.push_back(std::make_unique<PtyPair>());
    }
}

TapRelay::~TapRelay() { Stop(); }

bool TapRelay::Start(const std::string& boardPort, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!host_.Valid()) return fail(host_.Error());
    for (auto& taps : taps_) {
        for (auto& tap : taps)
            if (!tap->Valid()) return fail(tap->Error());
    }
    // Non-blocking so Pass can read until EAGAIN without stalling the loop; O_NOCTTY keeps the
    // port from becoming a controlling terminal.
    board_ = ::open(boardPort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (board_ < 0) return fail("open " + boardPort + ": " + std::strerror(errno));
    termios tio{};
    if (tcgetattr(board_, &tio) == 0) {
        // Raw mode passes bytes with no echo, line editing or translation; if tcgetattr fails the
        // port is left as it is.
        cfmakeraw(&tio);
        tcsetattr(board_, TCSANOW, &tio);
    }
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TapRelay::Stop() {
    if (thread_.joinable()) {
        // The byte on the pipe ends Run's poll at once instead of after its 100 ms time-out.
        stopping_ = true;
        const char byte = 0;
        (void)!::write(wake_[1], &byte, 1);
        thread_.join();
    }
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (board_ >= 0) ::close(board_);
    board_ = -1;
}

bool TapRelay::InjectIntoTap(TapDirection direction, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(tap_mutex_);
    for (auto& tap : taps_[Index(direction)]) {
        if (tap->Valid() && !WriteAllBounded(tap->MasterFd(), bytes.data(), bytes.size(), std::chrono::seconds(5)))
            return false;
    }
    return true;
}

void TapRelay::UnplugTap(TapDirection direction, int listener) {
    std::lock_guard lock(tap_mutex_);
    taps_[Index(direction)][listener]->CloseMaster();
}

bool TapRelay::Pass(int from, int to, TapDirection direction) {
    std::uint8_t buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            // EIO on a pty master: no one holds the other end (yet, or any more).
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EIO;
        }
        const auto count = static_cast<std::size_t>(n);
        if (!WriteAllBounded(to, buffer, count, std::chrono::seconds(5))) return false;
        // The tap copies from its start offset on; the part of this read before it is left out.
        const int index = Index(direction);
        // Example: with offset 100, a 40-byte read after 80 relayed bytes gives before 80 and skip
        // 20, so the taps get the last 20 bytes; later reads skip none.
        const std::uint64_t before = relayed_[index].fetch_add(count);
        const std::uint64_t from_offset = tap_from_[index];
        if (before + count > from_offset) {
            const std::size_t skip = before >= from_offset ? 0 : static_cast<std::size_t>(from_offset - before);
            std::lock_guard lock(tap_mutex_);
            for (auto& tap : taps_[index]) {
                if (tap->Valid() &&
                    !WriteAllBounded(tap->MasterFd(), buffer + skip, count - skip, std::chrono::seconds(2)))
                    tap_dropped_ += count - skip;
            }
        }
    }
}

void TapRelay::Run() {
    while (!stopping_) {
        pollfd fds[3] = {{host_.MasterFd(), POLLIN, 0}, {board_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The 100 ms time-out rechecks the stop flag even without a wake byte; a poll error other
        // than EINTR ends the thread.
        if (::poll(fds, 3, 100) < 0 && errno != EINTR) return;
        if (fds[2].revents != 0) continue;  // stopping
        bool hostUp = true, boardUp = true;
        if (fds[0].revents & POLLIN) hostUp = Pass(host_.MasterFd(), board_, TapDirection::HostToChip);
        if (fds[1].revents & POLLIN) boardUp = Pass(board_, host_.MasterFd(), TapDirection::ChipToHost);
        // A board port that hangs up or fails ends relaying for good, while the host's side may
        // come back.
        if (!boardUp) return;
        // The host's side hangs up between two of its runs: wait for the next, not a busy loop.
        if (!hostUp || (fds[0].revents & POLLHUP)) {
            pollfd p{wake_[0], POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }
}

}  // namespace hostdeck::test
