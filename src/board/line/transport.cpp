#include "board/line/transport.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace hostdeck::board {

namespace {

// <asm/termbits.h> and <termios.h> cannot share a unit; raw mode is set by hand.
void MakeRaw(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ioctl(fd, TCSETS2, &t);
}

constexpr std::size_t kFtdiPacketPayload = 62;

}  // namespace

BoardTransport::~BoardTransport() { Close(); }

void BoardTransport::Trace(const char* direction, const std::uint8_t* bytes, std::size_t count) const {
    if (!debug_) return;
    std::string line = std::string("board ") + direction;
    char hex[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
        line += hex;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

bool BoardTransport::Open(const TransportOptions& options, std::string& error) {
    Close();
    options_ = options;
    debug_ = std::getenv("HOSTDECK_DEBUG") != nullptr;
    if (options.listen) {
        auto network = std::make_unique<NetworkLine>();
        NetworkLineOptions network_options = options.network;
        network_options.unset_baud = PacingRate(0);
        if (!network->Listen(network_options, error)) return false;
        fd_ = network->PollFd();
        port_path_ = network->Url();
        network_ = std::move(network);
        return true;
    }
    if (!options.attach_path.empty()) {
        fd_ = ::open(options.attach_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error = "Can't open " + options.attach_path + ": " + std::strerror(errno);
            return false;
        }
        MakeRaw(fd_);
        port_path_ = options.attach_path;
        return true;
    }
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    // Raw mode is set through the master before anything is written, so our first
    // bytes are neither translated nor echoed; the slave keeps it across opens.
    MakeRaw(fd_);
    int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    return true;
}

bool BoardTransport::PeerAbsent() const {
    if (network_) return !network_->HasClient();
    if (fd_ < 0 || !options_.attach_path.empty()) return false;
    pollfd p{fd_, POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

void BoardTransport::Close() {
    if (network_)
        network_.reset();  // owns the descriptor
    else if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    input_.clear();
    input_buffer_.clear();
    input_taken_ = 0;
    output_.clear();
    input_bytes_ = output_bytes_ = backlog_ = 0;
    writing_.clear();
}

void BoardTransport::FreshLine() {
    input_.clear();
    input_buffer_.clear();
    input_taken_ = 0;
    output_.clear();
    input_bytes_ = output_bytes_ = 0;
    input_free_ = output_free_ = Clock::time_point{};
    ++generation_;
}

std::size_t BoardTransport::InputRoom() const {
    const std::size_t held = input_bytes_ + backlog_;
    return held < kMaxPendingInput ? kMaxPendingInput - held : 0;
}

std::size_t BoardTransport::Unsent() const { return output_bytes_ + (network_ ? network_->Unsent() : writing_.size()); }

short BoardTransport::PrepareWait(bool take_input) {
    take_input_ = take_input;
    if (fd_ < 0) return 0;
    if (network_) {
        network_->Watch(take_input && InputRoom() > 0);
        // The poll descriptor is readable for connections, input and room to write alike.
        return POLLIN;
    }
    return static_cast<short>((take_input && InputRoom() > 0 ? POLLIN : 0) | (WantsWrite() ? POLLOUT : 0));
}

void AppendLineRate(std::vector<LineRateRun>& runs, unsigned rate, std::size_t count) {
    if (count == 0) return;
    if (!runs.empty() && runs.back().rate == rate) {
        runs.back().bytes += count;
        return;
    }
    runs.push_back({rate, count});
}

unsigned BoardTransport::LineRate() const {
    if (network_) return network_->LineRate();
    struct termios2 t {};
    if (fd_ >= 0 && ioctl(fd_, TCGETS2, &t) == 0) return t.c_ospeed;
    return 0;
}

unsigned BoardTransport::PacingRate(unsigned line_rate) const {
    if (options_.baud != 0) return options_.baud;
    return line_rate > 0 ? line_rate : kDefaultLineRate;
}

unsigned BoardTransport::CurrentBaud() const { return PacingRate(LineRate()); }

Clock::duration BoardTransport::ByteTimeAt(std::size_t count, unsigned line_rate) const {
    if (!options_.line_rate) return Clock::duration::zero();
    const double seconds = static_cast<double>(count) * 11.0 / static_cast<double>(PacingRate(line_rate));
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

Clock::duration BoardTransport::ByteTime(std::size_t count) const { return ByteTimeAt(count, LineRate()); }

void BoardTransport::AddInput(const std::uint8_t* bytes, std::size_t count, unsigned rate, Clock::time_point due) {
    Trace("<-", bytes, count);
    if (input_taken_ == input_buffer_.size()) {
        input_buffer_.clear();
        input_taken_ = 0;
    }
    input_buffer_.insert(input_buffer_.end(), bytes, bytes + count);
    input_bytes_ += count;
    input_.push_back({due, count, rate});
    input_free_ = due;
}

bool BoardTransport::ReadNetwork(Clock::time_point now) {
    network_->Read(runs_, take_input_ ? InputRoom() : 0, now);
    if (network_->ClientsServed() != clients_seen_) {
        // A new client: what the last one left (bytes not yet due, answers not yet
        // sent, the pacing behind them) is none of its business.
        clients_seen_ = network_->ClientsServed();
        FreshLine();
        runs_.clear();  // read from the one before, ahead of the new connection
    }
    for (const TelnetDataRun& run : runs_) {
        if (run.bytes.empty()) continue;
        // Paced at the rate the client had set when the bytes came, as on a pty.
        AddInput(run.bytes.data(), run.bytes.size(), run.baud,
                 std::max(now, input_free_) + ByteTimeAt(run.bytes.size(), run.baud));
    }
    // The last run is kept, emptied, so that the next read fills its capacity.
    if (runs_.size() > 1) runs_.erase(runs_.begin(), runs_.end() - 1);
    if (!runs_.empty()) runs_.back().bytes.clear();
    // A client that goes is a cable unplugged: the board waits for the next one.
    return true;
}

bool BoardTransport::ReadAvailable(Clock::time_point now) {
    if (fd_ < 0) return false;
    if (network_) return ReadNetwork(now);
    std::uint8_t buffer[4096];
    for (;;) {
        const std::size_t room = take_input_ ? InputRoom() : 0;
        if (room == 0) return true;
        const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, room));
        if (n > 0) {
            const auto count = static_cast<std::size_t>(n);
            // Read as the bytes are: the host may change the rate right after writing them.
            AddInput(buffer, count, LineRate(), std::max(now, input_free_) + ByteTime(count));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // End of file or EIO: an attached tty has gone away; on a pty master it
        // only means that no host has the port open at the moment.
        return options_.attach_path.empty();
    }
}

void BoardTransport::TakeInput(Clock::time_point now, std::vector<std::uint8_t>& out, std::vector<LineRateRun>* rates) {
    while (!input_.empty() && input_.front().due <= now) {
        const InputMark& mark = input_.front();
        if (rates != nullptr) AppendLineRate(*rates, mark.rate, mark.count);
        const auto from = input_buffer_.begin() + static_cast<std::ptrdiff_t>(input_taken_);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(mark.count));
        input_taken_ += mark.count;
        input_bytes_ -= mark.count;
        input_.pop_front();
    }
    if (input_taken_ == input_buffer_.size()) {
        input_buffer_.clear();
        input_taken_ = 0;
    } else if (input_taken_ >= input_buffer_.size() / 2) {
        input_buffer_.erase(input_buffer_.begin(), input_buffer_.begin() + static_cast<std::ptrdiff_t>(input_taken_));
        input_taken_ = 0;
    }
}

void BoardTransport::Queue(const std::uint8_t* bytes, std::size_t count, Clock::time_point now) {
    if (fd_ < 0 || count == 0) return;
    Chunk chunk;
    chunk.due = now;
    if (options_.latency_ms > 0 && count < kFtdiPacketPayload)
        chunk.due += std::chrono::milliseconds(options_.latency_ms);
    // Nothing overtakes what was queued before it.
    chunk.due = std::max(chunk.due, output_free_) + ByteTime(count);
    output_free_ = chunk.due;
    chunk.bytes.assign(bytes, bytes + count);
    output_bytes_ += count;
    output_.push_back(std::move(chunk));
}

void BoardTransport::FlushNetwork(Clock::time_point now) {
    // Handed on while the client takes them: what it leaves waits here, counted.
    while (!output_.empty() && output_.front().due <= now && network_->Unsent() < kMaxUnsentAnswers) {
        // Without a client what goes out now is lost, as on a pty nobody has open.
        if (network_->HasClient()) {
            Trace("->", output_.front().bytes.data(), output_.front().bytes.size());
            network_->Send(output_.front().bytes.data(), output_.front().bytes.size());
        }
        output_bytes_ -= output_.front().bytes.size();
        output_.pop_front();
    }
    network_->Flush(now);
    if (!network_->HasClient()) {
        while (!output_.empty() && output_.front().due <= now) {
            output_bytes_ -= output_.front().bytes.size();
            output_.pop_front();
        }
    }
}

bool BoardTransport::Flush(Clock::time_point now) {
    if (fd_ < 0) return false;
    if (network_) {
        FlushNetwork(now);
        return true;
    }
    if (!output_.empty() && output_.front().due <= now && PeerAbsent()) {
        // Nobody has the port open: what goes out now is lost, as on a real line,
        // instead of greeting the next host with stale answers.
        while (!output_.empty() && output_.front().due <= now) {
            output_bytes_ -= output_.front().bytes.size();
            output_.pop_front();
        }
        writing_.clear();
        return true;
    }
    while (!output_.empty() && output_.front().due <= now) {
        writing_.insert(writing_.end(), output_.front().bytes.begin(), output_.front().bytes.end());
        output_bytes_ -= output_.front().bytes.size();
        output_.pop_front();
    }
    while (!writing_.empty()) {
        const ssize_t n = ::write(fd_, writing_.data(), writing_.size());
        if (n > 0) {
            Trace("->", writing_.data(), static_cast<std::size_t>(n));
            writing_.erase(writing_.begin(), writing_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // EIO on a pty master: the host has just closed the port.
        if (n < 0 && errno == EIO && options_.attach_path.empty()) {
            writing_.clear();
            return true;
        }
        return false;
    }
    return true;
}

bool BoardTransport::WantsWrite() const { return network_ ? network_->WantsWrite() : !writing_.empty(); }

Clock::time_point BoardTransport::NextDeadline() const {
    Clock::time_point next = Clock::time_point::max();
    if (!input_.empty()) next = std::min(next, input_.front().due);
    if (!output_.empty()) next = std::min(next, output_.front().due);
    if (network_) next = std::min(next, network_->NextDeadline());
    return next;
}

}  // namespace hostdeck::board
