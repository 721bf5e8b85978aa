/*
 * Scripted loopback peers for testing the host and the board: a peer either listens and takes one
 * connection (Serve) or connects out (Connect), then plays its PeerScript of steps on its own
 * thread. Received bytes pass from wire_ through DecodeTelnet (or a straight copy in raw mode)
 * into data_, and TakeMessage cuts data_ into framed messages. The thread writes report_ under
 * mutex_ and sets the atomic done_ last, while Stop sets stop_, joins, and only then closes the
 * connection. The rest measures child processes: PeakMemoryWatch samples VmHWM from /proc and
 * kills past a limit, RunMeasured runs a built tool under it, BoardProcess starts the board and
 * reads its port from its first stdout line, and BoardServesVersion retries a well-behaved client
 * until it is served.
 */
#include "support/hostile_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/run_command.h"

namespace hostdeck::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Telnet's bytes (RFC 854, 856, 858) and the COM-port option's (RFC 2217), written
// out here so that the peers share nothing with the code they test.
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4;
// A server's reply to a COM-port command carries the command code plus this offset, so
// SET-BAUDRATE 1 is answered as 101. DecodeTelnet uses it both to build the served side's answers
// and to spot the board's answer to the rate.
constexpr std::uint8_t kServerOffset = 100;

// How often a waiting step looks at Stop and at its own deadline.
constexpr milliseconds kSlice{10};
// A flood's unit of sending: the pattern repeated to at least this many bytes.
constexpr std::size_t kFloodChunk = 1024 * 1024;
// Message ids, read little-endian from the third and fourth bytes of a frame: the request a good
// client sends and the response it waits for.
constexpr std::uint16_t kVersionRequest = 5, kVersionResponse = 6;
// TakeMessage treats a length field below 4 or above this as noise, drops one byte and looks
// again.
constexpr std::size_t kMaxMessage = 4196;

// Zero and negative counts both fall to the day, since only a positive count is used as given.
Clock::time_point DeadlineAfter(milliseconds time) {
    // 0: as long as the peer is not stopped (a day stands for ever here).
    return Clock::now() + (time.count() > 0 ? time : milliseconds(std::chrono::hours(24)));
}

int ListenLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounded: a listener whose backlog is full would keep a blocking connect for minutes.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // Any errno other than EINPROGRESS, a poll that times out (returning 0), or a pending
        // socket error such as a refusal all count as failure.
        if (errno != EINPROGRESS || ::poll(&p, 1, 2000) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Errors meaning the other side has gone rather than a local fault; SendAll marks closed_by_other
// only for these.
bool GoneError(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

}  // namespace

// The helpers fill PeerStep in member order: kind, bytes, time, id, rate. Negotiate gets a 5000 ms
// deadline by default, which BoardServesOnce overrides through time.
PeerStep SendBytes(PeerBytes bytes) { return {PeerStep::Kind::Send, std::move(bytes)}; }
PeerStep Flood(PeerBytes pattern, milliseconds time) { return {PeerStep::Kind::Flood, std::move(pattern), time}; }
PeerStep Drip(PeerBytes bytes, milliseconds pause) { return {PeerStep::Kind::Drip, std::move(bytes), pause}; }
PeerStep Negotiate(std::uint32_t rate) { return {PeerStep::Kind::Negotiate, {}, milliseconds(5000), 0, rate}; }
PeerStep AwaitRequest(std::uint16_t id, milliseconds limit) { return {PeerStep::Kind::AwaitRequest, {}, limit, id}; }
PeerStep Pause(milliseconds time) { return {PeerStep::Kind::Pause, {}, time}; }
PeerStep Hold(milliseconds time) { return {PeerStep::Kind::Hold, {}, time}; }
PeerStep CloseNow() { return {PeerStep::Kind::Close, {}}; }

// Frame layout: a two-byte little-endian length that counts the four header bytes, a two-byte
// little-endian id, then the payload. For example, id 5 with an empty payload gives 04 00 05 00.
PeerBytes IscMessage(std::uint16_t id, const PeerBytes& payload) {
    const std::size_t length = payload.size() + 4;
    PeerBytes m{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)};
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// Builds IAC SB 44 command value IAC SE, doubling each 0xFF in the value as telnet requires, so a
// value of {0xff} is sent as ff ff.
PeerBytes ComPortCommand(std::uint8_t command, const PeerBytes& value) {
    PeerBytes out{kIac, kSb, kComPort, command};
    for (const std::uint8_t b : value) {
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
    }
    out.insert(out.end(), {kIac, kSe});
    return out;
}

PeerBytes GoodVersionResponse() {
    // Hardware 2.1, firmware 3.7, features, build 9: no 0xFF, so the same bytes either way.
    return IscMessage(kVersionResponse,
                      {0x02, 0x01, 0x03, 0x07, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08, 0x09, 0x00, 0x00, 0x00});
}

// Gives lower-case hex bytes separated by single spaces, so {0x0a, 0xff} becomes "0a ff" and empty
// input gives an empty string. The buffer holds two digits and the terminator.
std::string HexText(const PeerBytes& bytes) {
    std::string text;
    char hex[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        if (!text.empty()) text += ' ';
        text += hex;
    }
    return text;
}

// ---------------------------------------------------------------------------------

HostilePeer::HostilePeer(PeerScript script, bool telnet) : script_(std::move(script)), telnet_(telnet) {}

// The listener is made here on the caller's thread, so Url() is valid as soon as this returns. If
// listening fails, no thread starts, done_ is set so WaitFinished returns at once, and the reason
// is kept in the report.
std::unique_ptr<HostilePeer> HostilePeer::Serve(PeerScript script, bool telnet) {
    std::unique_ptr<HostilePeer> peer(new HostilePeer(std::move(script), telnet));
    peer->listen_fd_ = ListenLoopback(peer->port_);
    if (peer->listen_fd_ < 0) {
        peer->report_.failure = "cannot listen on loopback";
        peer->done_ = true;
        return peer;
    }
    // The thread holds a raw pointer; the destructor's Stop joins it before the object is freed.
    peer->thread_ = std::thread([p = peer.get()] { p->Run(true); });
    return peer;
}

// Connects on the caller's thread within ConnectLoopback's bounded wait; Run(false) then skips
// accepting.
std::unique_ptr<HostilePeer> HostilePeer::Connect(int port, PeerScript script, bool telnet) {
    std::unique_ptr<HostilePeer> peer(new HostilePeer(std::move(script), telnet));
    peer->port_ = port;
    peer->fd_ = ConnectLoopback(port);
    if (peer->fd_ < 0) {
        peer->report_.failure = "cannot connect to 127.0.0.1:" + std::to_string(port);
        peer->done_ = true;
        return peer;
    }
    peer->thread_ = std::thread([p = peer.get()] { p->Run(false); });
    return peer;
}

HostilePeer::~HostilePeer() {
    Stop();
    // The listener is closed only after Stop has joined the thread, so the thread can no longer be
    // polling it.
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string HostilePeer::Url() const {
    return std::string(telnet_ ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(port_);
}

// Looks at done_ every 2 ms. A timeout leaves the thread running, so callers still call Stop, as
// BoardServesOnce does.
bool HostilePeer::WaitFinished(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done_.load()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// Every waiting loop in the steps checks Stopping(), so the join does not wait out a step's
// deadline. fd_ is closed only after the join, so the thread never sees it change. Calling Stop
// again, as the destructor does, finds nothing left to do.
void HostilePeer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

PeerReport HostilePeer::Report() const {
    // The copy is taken under the lock, because the peer thread writes report_ while callers read
    // it.
    std::lock_guard lock(mutex_);
    return report_;
}

void HostilePeer::Run(bool serve) {
    if (serve) {
        // Polls in kSlice slices so a Stop is noticed while waiting. Only the first connection
        // accepted is used. A failed accept4 leaves fd_ at -1, and polling simply goes on.
        while (fd_ < 0 && !Stopping()) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
            fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        // Stopped before anyone connected: the report stays not connected and not finished.
        if (fd_ < 0) {
            done_ = true;
            return;
        }
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    {
        std::lock_guard lock(mutex_);
        report_.connected = true;
        report_.local_port = ntohs(local.sin_port);
        report_.connected_at = Clock::now();
    }
    // A script also counts as finished when a step ended because the other side closed, so a row
    // whose close is the expected outcome is not reported as unfinished.
    bool whole = true;
    for (const PeerStep& step : script_) {
        if (Stopping() || !Play(step)) {
            whole = false;
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        report_.finished = whole || report_.closed_by_other;
    }
    // done_ is set after report_ is complete, so a caller woken by WaitFinished reads the final
    // report.
    done_ = true;
}

bool HostilePeer::Play(const PeerStep& step) {
    using Kind = PeerStep::Kind;
    // Only the first reason for a failure is kept; each later one is dropped.
    auto fail = [this](const std::string& why) {
        std::lock_guard lock(mutex_);
        if (report_.failure.empty()) report_.failure = why;
        return false;
    };
    switch (step.kind) {
        // A send always gets 5 s, whatever the step's time.
        case Kind::Send: return SendAll(step.bytes.data(), step.bytes.size(), DeadlineAfter(milliseconds(5000)));
        case Kind::Flood: {
            PeerBytes chunk;
            while (chunk.size() < kFloodChunk) chunk.insert(chunk.end(), step.bytes.begin(), step.bytes.end());
            const auto deadline = DeadlineAfter(step.time);
            while (!Stopping() && Clock::now() < deadline) {
                // A send cut short by the deadline or by Stop lets the step return true; one cut
                // short by the other side's close returns false, which ends the script, and Run
                // still counts it finished through closed_by_other.
                if (!SendAll(chunk.data(), chunk.size(), deadline)) return !Report().closed_by_other;
            }
            return !Stopping();
        }
        // Each byte goes alone and is followed by the pause, the last byte included, so 3 bytes at
        // 100 ms take about 300 ms.
        case Kind::Drip:
            for (const std::uint8_t byte : step.bytes) {
                if (!SendAll(&byte, 1, DeadlineAfter(milliseconds(5000)))) return false;
                const auto until = Clock::now() + step.time;
                while (!Stopping() && Clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
            }
            return !Stopping();
        case Kind::Negotiate: {
            const auto deadline = DeadlineAfter(step.time);
            // Only a peer made by Serve has a listener, which tells the served side from the
            // client here.
            if (listen_fd_ >= 0) {
                // The server's side: ask for COM-port control and binary, then answer
                // every line setting with the value asked (DecodeTelnet does).
                const PeerBytes opening{kIac, kDo,   kComPort,         kIac, kWill, kBinary,         kIac, kDo, kBinary,
                                        kIac, kWill, kSuppressGoAhead, kIac, kDo,   kSuppressGoAhead};
                if (!SendAll(opening.data(), opening.size(), deadline)) return false;
                // answered_ is filled by DecodeTelnet and never cleared, so a second Negotiate on
                // the served side sends its opening again and then returns at once.
                auto answered = [this](std::uint8_t c) {
                    return std::find(answered_.begin(), answered_.end(), c) != answered_.end();
                };
                while (!(answered(kSetBaudRate) && answered(kSetDataSize) && answered(kSetParity) &&
                         answered(kSetStopSize))) {
                    // ReadInto returns false on the deadline, on Stop and on a close alike, and
                    // each is reported as this failure.
                    if (!ReadInto(deadline)) return fail("the host never finished setting the line");
                    DecodeTelnet();
                }
                return true;
            }
            // The client's side, as a host opens: COM-port control, binary, the line.
            PeerBytes opening{kIac, kWill, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary};
            // The rate goes big-endian in four bytes: 115200 is sent as 00 01 c2 00.
            const std::uint32_t r = step.rate;
            for (const PeerBytes& command :
                 {ComPortCommand(kSetBaudRate, {static_cast<std::uint8_t>(r >> 24), static_cast<std::uint8_t>(r >> 16),
                                                static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r)}),
                  ComPortCommand(kSetDataSize, {8}), ComPortCommand(kSetParity, {1}),
                  ComPortCommand(kSetStopSize, {2})})
                opening.insert(opening.end(), command.begin(), command.end());
            if (!SendAll(opening.data(), opening.size(), deadline)) return false;
            // Only the answer to the rate is waited for; the other answers are decoded and
            // ignored. rate_answered_ persists across steps.
            while (!rate_answered_) {
                if (!ReadInto(deadline)) return fail("the board never answered the line rate");
                DecodeTelnet();
            }
            return true;
        }
        case Kind::AwaitRequest: {
            const auto deadline = DeadlineAfter(step.time);
            for (;;) {
                if (telnet_) {
                    DecodeTelnet();
                } else {
                    data_.insert(data_.end(), wire_.begin(), wire_.end());
                    wire_.clear();
                }
                while (const auto message = TakeMessage()) {
                    // TakeMessage only returns frames of at least 4 bytes, so the id bytes are
                    // always there.
                    if ((*message)[2] + ((*message)[3] << 8) == step.id) return true;
                }
                if (!ReadInto(deadline)) return fail("no message " + std::to_string(step.id) + " came");
            }
        }
        case Kind::Pause: {
            // Unlike Hold, Pause adds step.time directly, so Pause(0) ends at once while Hold(0)
            // lasts until Stop.
            const auto until = Clock::now() + step.time;
            while (!Stopping() && Clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
            return !Stopping();
        }
        case Kind::Hold: {
            // Hold reads nothing and only watches for the other side's close. That close returns
            // false, which ends the script while Run still counts it finished.
            const auto deadline = DeadlineAfter(step.time);
            while (!Stopping() && Clock::now() < deadline) {
                // POLLRDHUP: the other side's close shows without reading what it sent.
                pollfd p{fd_, POLLRDHUP, 0};
                if (::poll(&p, 1, static_cast<int>(kSlice.count())) > 0 &&
                    (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                    std::lock_guard lock(mutex_);
                    report_.closed_by_other = true;
                    return false;
                }
            }
            return !Stopping();
        }
        case Kind::Close:
            ::close(fd_);
            // After this, SendAll and ReadInto see fd_ < 0 and fail, and Stop skips closing.
            fd_ = -1;
            return true;
    }
    return false;
}

// Sends in nonblocking pieces; when the socket buffer is full it waits on POLLOUT for at most one
// kSlice, then rechecks Stop and the deadline, so a receiver that stops reading holds a flood only
// until its deadline. bytes_sent counts what the kernel accepted. MSG_NOSIGNAL turns a closed peer
// into EPIPE rather than SIGPIPE.
bool HostilePeer::SendAll(const std::uint8_t* data, std::size_t count, Clock::time_point deadline) {
    if (fd_ < 0) return false;
    std::size_t at = 0;
    while (at < count) {
        if (Stopping() || Clock::now() >= deadline) return false;
        const ssize_t n = ::send(fd_, data + at, count - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            std::lock_guard lock(mutex_);
            report_.bytes_sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(kSlice.count()));
            continue;
        }
        std::lock_guard lock(mutex_);
        if (n < 0 && GoneError(errno)) report_.closed_by_other = true;
        return false;
    }
    return true;
}

// Appends one recv of up to 4096 bytes to wire_ and returns true. It returns false on the
// deadline, on Stop, on a closed fd_, and on an orderly close (n == 0) or a recv error; the last
// two mark closed_by_other.
bool HostilePeer::ReadInto(Clock::time_point deadline) {
    while (!Stopping() && Clock::now() < deadline && fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
        std::uint8_t chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            wire_.insert(wire_.end(), chunk, chunk + n);
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        std::lock_guard lock(mutex_);
        report_.closed_by_other = true;
        return false;
    }
    return false;
}

// Consumes wire_ from the front: plain bytes and IAC IAC go to data_, WILL/WONT/DO/DONT triples
// are skipped, and subnegotiations are parsed. A command cut off at the end stays in wire_ for the
// next call, so wire_ = 41 ff fb moves 41 and keeps ff fb.
void HostilePeer::DecodeTelnet() {
    std::size_t i = 0;
    while (i < wire_.size()) {
        if (wire_[i] != kIac) {
            data_.push_back(wire_[i++]);
            continue;
        }
        if (i + 1 >= wire_.size()) break;
        const std::uint8_t verb = wire_[i + 1];
        if (verb == kIac) {
            data_.push_back(kIac);
            i += 2;
        } else if (verb >= kWill && verb <= kDont) {
            if (i + 2 >= wire_.size()) break;
            i += 3;  // options asked were asked once: answers are not answered
        } else if (verb == kSb) {
            PeerBytes sub;
            std::size_t j = i + 2;
            bool complete = false;
            // Stops at the first IAC not followed by another IAC; the byte after it is not
            // checked, and i jumps past both.
            for (; j + 1 < wire_.size(); ++j) {
                if (wire_[j] != kIac) {
                    sub.push_back(wire_[j]);
                } else if (wire_[j + 1] == kIac) {
                    sub.push_back(kIac);
                    ++j;
                } else {
                    complete = true;
                    break;
                }
            }
            if (!complete) break;
            i = j + 2;
            // Subnegotiations for other options, or too short to hold a command code, are skipped.
            if (sub.size() < 2 || sub[0] != kComPort) continue;
            // The served side answers each client command (code below 100) with the same value, so
            // SET-BAUDRATE 00 01 c2 00 is answered as 101 00 01 c2 00. The client side only notes
            // the answer to the rate. Each answer may wait up to 1 s to be sent.
            if (listen_fd_ >= 0 && sub[1] < kServerOffset) {
                // Every line setting is taken as asked.
                const PeerBytes value(sub.begin() + 2, sub.end());
                const PeerBytes answer = ComPortCommand(static_cast<std::uint8_t>(sub[1] + kServerOffset), value);
                SendAll(answer.data(), answer.size(), DeadlineAfter(milliseconds(1000)));
                answered_.push_back(sub[1]);
            } else if (sub[1] == kServerOffset + kSetBaudRate) {
                rate_answered_ = true;
            }
        } else {
            i += 2;  // NOP and the like
        }
    }
    wire_.erase(wire_.begin(), wire_.begin() + static_cast<std::ptrdiff_t>(i));
}

// Cuts data_ into frames by their little-endian length; an out-of-range length drops one byte, so
// noise in front of a frame is skipped a byte at a time. Fewer than 4 bytes, or a partial frame,
// stay in place and give nullopt. For example, 06 00 06 00 aa bb yields one 6-byte frame.
std::optional<PeerBytes> HostilePeer::TakeMessage() {
    while (data_.size() >= 4) {
        const std::size_t length = data_[0] | (data_[1] << 8);
        if (length < 4 || length > kMaxMessage) {
            data_.erase(data_.begin());
            continue;
        }
        if (data_.size() < length) return std::nullopt;
        PeerBytes message(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(length));
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(length));
        return message;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------

long VmHwmKib(pid_t pid) {
    // The kernel prints the peak resident size in KiB; atol skips the spaces after the label. This
    // gives 0 when the file cannot be read, for example once the process is gone, or when it lacks
    // the line.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Samples every 5 ms on its own thread from construction until destruction; the limit is held in
// KiB, so 64 MiB becomes 65536.
PeakMemoryWatch::PeakMemoryWatch(pid_t pid, double killAboveMib)
    : pid_(pid), kill_above_kib_(static_cast<long>(killAboveMib * 1024)) {
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            SampleNow();
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
}

PeakMemoryWatch::~PeakMemoryWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void PeakMemoryWatch::SampleNow() {
    const long kib = VmHwmKib(pid_);
    long seen = peak_kib_.load();
    // The compare-exchange loop only ever raises the peak, even when BoardProcess::PeakMib samples
    // from another thread at the same time.
    while (kib > seen && !peak_kib_.compare_exchange_weak(seen, kib)) {}
    // The exchange sends SIGKILL at most once, even when both threads cross the limit.
    if (kib > kill_above_kib_ && !killed_.exchange(true)) ::kill(pid_, SIGKILL);
}

// Blank lines are dropped, so a trailing newline adds no empty entry.
static std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> ChildRun::ErrLines() const { return SplitLines(err); }

// The timing starts before the launch, so seconds includes process start. The peak is the larger
// of the sampled VmHWM and the exit status's maximum RSS, which covers growth between samples. If
// the launch fails, only err is set.
ChildRun RunMeasured(const std::string& program, const std::string& arguments, milliseconds limit,
                     double killAboveMib) {
    ChildRun run;
    ScratchDir dir("hostile-run");
    const std::string out = dir.Path() + "/out", err = dir.Path() + "/err";
    BackgroundCommand command;
    const auto start = Clock::now();
    if (!command.Start("'" + BuiltTool(program) + "' " + arguments, out, err)) {
        run.err = "cannot start " + program;
        return run;
    }
    {
        // The watch is scoped so its thread is joined before the output files are read.
        PeakMemoryWatch watch(command.Pid(), killAboveMib);
        run.status = command.WaitForExit(limit);
        run.ended_at = Clock::now();
        run.seconds = std::chrono::duration<double>(run.ended_at - start).count();
        run.memory_killed = watch.Killed();
        run.peak_mib = std::max(watch.PeakMib(), run.status.max_rss_kib / 1024.0);
    }
    run.out = FileText(out);
    run.err = FileText(err);
    return run;
}

// ---------------------------------------------------------------------------------

BoardProcess::~BoardProcess() { watch_.reset(); }

// Waits up to 10 s for the board's first stdout line and takes the number after that line's last
// colon as the port, so a line ending in :40123 gives 40123. If the board exits first, or time
// runs out, the error carries its exit code and its stderr without trailing newlines.
bool BoardProcess::Start(const std::string& arguments, double killAboveMib, std::string& error) {
    const std::string out = dir_.Path() + "/out", err = dir_.Path() + "/err";
    if (!command_.Start("'" + BuiltTool("qz4702-board") + "' --listen 0 " + arguments, out, err)) {
        error = "cannot start qz4702-board";
        return false;
    }
    // The watch starts before the board prints, so memory used during startup is counted.
    watch_ = std::make_unique<PeakMemoryWatch>(command_.Pid(), killAboveMib);
    // The first line names the URL; a board that refuses its options ends instead.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        const std::string text = FileText(out);
        const auto end = text.find('\n');
        if (end != std::string::npos) {
            const auto colon = text.rfind(':', end);
            port_ = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
            if (port_ > 0) return true;
            error = "qz4702-board printed no URL: " + text.substr(0, end);
            return false;
        }
        if (!command_.Running() || Clock::now() >= deadline) {
            // Sampling is stopped before waiting on a board that is exiting.
            watch_.reset();
            const ExitStatus status = command_.WaitForExit(milliseconds(1000));
            error = "qz4702-board " + arguments + " did not start (exit " + std::to_string(status.code) +
                    "): " + FileText(err);
            while (!error.empty() && error.back() == '\n') error.pop_back();
            return false;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// While the watch runs, this takes a fresh sample first so the figure is current; after Terminate
// it returns the peak Terminate stored.
double BoardProcess::PeakMib() {
    if (!watch_) return final_peak_mib_;
    watch_->SampleNow();
    return watch_->PeakMib();
}

std::vector<std::string> BoardProcess::ErrLines() const { return SplitLines(FileText(dir_.Path() + "/err")); }

// Sends the signal and times the exit. It returns nullopt if the board had already ended or did
// not end within the limit. Either way the final peak combines the watch with the exit status, and
// the watch is stopped.
std::optional<double> BoardProcess::Terminate(int signal, milliseconds limit) {
    if (!command_.Running()) {
        const ExitStatus status = command_.WaitForExit(milliseconds(1000));
        final_peak_mib_ = std::max(watch_ ? watch_->PeakMib() : 0.0, status.max_rss_kib / 1024.0);
        watch_.reset();
        return std::nullopt;
    }
    const auto start = Clock::now();
    command_.Interrupt(signal);
    const ExitStatus status = command_.WaitForExit(limit);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    final_peak_mib_ = std::max(watch_ ? watch_->PeakMib() : 0.0, status.max_rss_kib / 1024.0);
    watch_.reset();
    if (status.timed_out) return std::nullopt;
    return seconds;
}

// One well-behaved client: in telnet mode it negotiates at 115200, then sends a version request
// and waits for the response, with the negotiation also given the full limit. limit + 500 ms
// bounds the whole run, and Stop ends any step still waiting.
bool BoardServesOnce(int port, bool raw, milliseconds limit) {
    PeerScript script;
    if (!raw) script.push_back(Negotiate(115200));
    script.push_back(SendBytes(IscMessage(kVersionRequest)));
    script.push_back(AwaitRequest(kVersionResponse, limit));
    if (!raw) script.front().time = limit;
    auto client = HostilePeer::Connect(port, std::move(script), !raw);
    client->WaitFinished(limit + milliseconds(500));
    client->Stop();
    const PeerReport report = client->Report();
    return report.connected && report.finished && report.failure.empty() && !report.closed_by_other;
}

// Each attempt gets only the time left; the result is the seconds from the first attempt to the
// first served one. For example, refusals for 300 ms followed by a success at 350 ms give about
// 0.35.
std::optional<double> BoardServesVersion(int port, bool raw, milliseconds limit) {
    const auto start = Clock::now();
    const auto deadline = start + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (BoardServesOnce(port, raw, left)) return std::chrono::duration<double>(Clock::now() - start).count();
        // Refused (closed at once): try again shortly, as a host's retry would.
        std::this_thread::sleep_for(milliseconds(20));
    }
}

}  // namespace hostdeck::test
