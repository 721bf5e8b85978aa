/*
 * Carries the virtual board's bytes over a serial line: either an existing tty named by
 * attach_path, or a pseudo-terminal it creates, whose slave path the host opens. ReadAvailable
 * reads incoming bytes and keeps them as chunks stamped with the time they would finish arriving
 * at the line rate. TakeInput hands over only the chunks whose time has come. Outgoing bytes go
 * the other way: Queue stamps them and Flush writes the due ones. NextDeadline gives the caller
 * the earliest stamp to wait for, and WantsWrite says bytes are still waiting for the descriptor.
 */
#include "board/board_transport.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hostdeck::board {

namespace {

// <asm/termbits.h> and <termios.h> cannot share a unit; raw mode is set by hand.
void MakeRaw(int fd) {
    struct termios2 t {};
    // If the settings can't be read, the line is left as it is.
    if (ioctl(fd, TCGETS2, &t) != 0) return;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // VMIN 1 and VTIME 0 let a blocking read return as soon as one byte is there; the descriptors
    // read here are non-blocking anyway.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ioctl(fd, TCSETS2, &t);
}

// Writes shorter than this many bytes wait the configured latency before going out; longer ones go
// without it (see Queue).
constexpr std::size_t kFtdiPacketPayload = 62;

}  // namespace

BoardTransport::~BoardTransport() { Close(); }

bool BoardTransport::Open(const TransportOptions& options, std::string& error) {
    // Reopening first drops any earlier descriptors and queued bytes.
    Close();
    options_ = options;
    if (!options.attach_path.empty()) {
        fd_ = ::open(options.attach_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error = "Can't open " + options.attach_path + ": " + std::strerror(errno);
            return false;
        }
        // An attached tty is opened non-blocking and is put in raw mode on its own descriptor.
        MakeRaw(fd_);
        port_path_ = options.attach_path;
        return true;
    }
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // errno then describes whichever of the three calls failed; Close releases a master that was
    // already created.
    if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) {
        error = std::string("Can't create a pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(fd_, name, sizeof name) != 0) {
        error = std::string("Can't name the pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    port_path_ = name;
    // Holding a slave handle keeps the master from reporting a hang-up while no
    // host has the port open, and lets us put the line in raw mode before the
    // host does (no CR/LF translation of our first bytes).
    keep_open_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keep_open_fd_ >= 0) MakeRaw(keep_open_fd_);
    // The master is made non-blocking only after the slave handle is set up, so ReadAvailable and
    // Flush never wait on it.
    int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    return true;
}

void BoardTransport::Close() {
    if (fd_ >= 0) ::close(fd_);
    if (keep_open_fd_ >= 0) ::close(keep_open_fd_);
    fd_ = -1;
    keep_open_fd_ = -1;
    input_.clear();
    output_.clear();
    writing_.clear();
}

unsigned BoardTransport::CurrentBaud() const {
    // An explicit baud wins; otherwise the rate the line is set to; 115200 when neither is known.
    if (options_.baud != 0) return options_.baud;
    struct termios2 t {};
    if (fd_ >= 0 && ioctl(fd_, TCGETS2, &t) == 0 && t.c_ospeed > 0) return t.c_ospeed;
    return 115200;
}

Clock::duration BoardTransport::ByteTime(std::size_t count) const {
    // Without line_rate, bytes are timed as instant. Each byte costs 11 bit times: 100 bytes at
    // 115200 baud take 1100 / 115200 ≈ 9.5 ms.
    if (!options_.line_rate) return Clock::duration::zero();
    const double seconds = static_cast<double>(count) * 11.0 / static_cast<double>(CurrentBaud());
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool BoardTransport::ReadAvailable(Clock::time_point now) {
    if (fd_ < 0) return false;
    std::uint8_t buffer[4096];
    for (;;) {
        // Reads until the descriptor has nothing more, making one chunk per read.
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            Chunk chunk;
            // A chunk can't finish arriving before the one ahead of it: at 115200 baud, two
            // 100-byte reads at the same now are due about 9.5 ms and 19 ms later.
            chunk.due = std::max(now, input_free_) + ByteTime(static_cast<std::size_t>(n));
            input_free_ = chunk.due;
            chunk.bytes.assign(buffer, buffer + n);
            input_.push_back(std::move(chunk));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // 0 or EIO: the other side is gone (attached tty unplugged).
        return !options_.attach_path.empty() ? false : (n < 0 && errno == EIO ? true : n != 0);
    }
}

std::vector<std::uint8_t> BoardTransport::TakeInput(Clock::time_point now) {
    std::vector<std::uint8_t> out;
    // Chunks are stamped in rising order, so stopping at the first one not yet due keeps the byte
    // order.
    while (!input_.empty() && input_.front().due <= now) {
        out.insert(out.end(), input_.front().bytes.begin(), input_.front().bytes.end());
        input_.pop_front();
    }
    return out;
}

void BoardTransport::Queue(const std::uint8_t* bytes, std::size_t count, Clock::time_point now) {
    if (fd_ < 0 || count == 0) return;
    Chunk chunk;
    chunk.due = now;
    // Only writes shorter than one packet payload wait the latency; longer ones are timed from
    // now.
    if (options_.latency_ms > 0 && count < kFtdiPacketPayload)
        chunk.due += std::chrono::milliseconds(options_.latency_ms);
    // Nothing overtakes what was queued before it.
    chunk.due = std::max(chunk.due, output_free_) + ByteTime(count);
    output_free_ = chunk.due;
    chunk.bytes.assign(bytes, bytes + count);
    output_.push_back(std::move(chunk));
}

bool BoardTransport::Flush(Clock::time_point now) {
    if (fd_ < 0) return false;
    // Due chunks move into writing_, which holds what the descriptor has not accepted; a partial
    // write leaves its tail there for the next call.
    while (!output_.empty() && output_.front().due <= now) {
        writing_.insert(writing_.end(), output_.front().bytes.begin(), output_.front().bytes.end());
        output_.pop_front();
    }
    while (!writing_.empty()) {
        const ssize_t n = ::write(fd_, writing_.data(), writing_.size());
        if (n > 0) {
            writing_.erase(writing_.begin(), writing_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The descriptor is full: the bytes stay, and WantsWrite tells the caller to wait until it
        // is writable.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // EIO on a pty master: no host has the port open; keep the bytes.
        if (n < 0 && errno == EIO && options_.attach_path.empty()) return true;
        return false;
    }
    return true;
}

bool BoardTransport::WantsWrite() const { return !writing_.empty(); }

Clock::time_point BoardTransport::NextDeadline() const {
    // The earliest due chunk in either direction, or max when both queues are empty; bytes already
    // in writing_ don't count.
    Clock::time_point next = Clock::time_point::max();
    if (!input_.empty()) next = std::min(next, input_.front().due);
    if (!output_.empty()) next = std::min(next, output_.front().due);
    return next;
}

}  // namespace hostdeck::board
