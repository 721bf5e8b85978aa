// TcpSocket over BSD sockets (Linux).
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/bounded_call.h"
#include "platform/system_error_text.h"
#include "platform/tcp_socket.h"

namespace hostdeck {

// Only the descriptor is held; -1 marks a closed socket, which IsOpen, Close and OutputQueued
// test.
struct TcpSocket::State {
    int fd = -1;
};

namespace {

// Time left as a poll time-out, rounded up and never negative: 0.4 ms left gives 1, a passed
// deadline gives 0, so poll returns at once.
int Remaining(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A server that dies without a word is noticed while the host only reads: probes
// after kKeepAliveIdle of silence, then every kKeepAliveInterval, kKeepAliveProbes unanswered end it.
void SetKeepAlive(int fd) {
    // The setsockopt results are ignored: a refused figure still leaves a connected socket, only
    // with the system's own keepalive timing.
    const int on = 1;
    const int idle = static_cast<int>(kKeepAliveIdle.count());
    const int interval = static_cast<int>(kKeepAliveInterval.count());
    const int probes = kKeepAliveProbes;
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace

TcpSocket::TcpSocket() : state_(std::make_unique<State>()) {}

TcpSocket::~TcpSocket() { Close(); }

bool TcpSocket::IsOpen() const { return state_->fd >= 0; }

NativeHandle TcpSocket::WaitHandle() const { return state_->fd; }

void TcpSocket::Close() {
    if (state_->fd < 0) return;
    // Input left unread makes the system reset the connection on close, and a reset
    // throws away the output still on its way: read it away first.
    std::uint8_t sink[4096];
    // At most 64 reads of 4096 bytes (256 KiB), none waiting, so a peer that keeps sending cannot
    // hold Close.
    for (int reads = 0; reads < 64 && ::recv(state_->fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++reads) {}
    ::close(state_->fd);
    state_->fd = -1;
}

bool TcpSocket::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit,
                        std::string& failure) {
    Close();
    const std::string where = host + ":" + std::to_string(port);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The lookup counts against the limit: it runs on a thread of its own, and one
    // that overruns is left to end there.
    struct Lookup {
        int code = EAI_SYSTEM;
        int error = 0;
        addrinfo* found = nullptr;
    };
    Lookup lookup;
    const BoundedCallResult waited = CallWithin<Lookup>(
        limit,
        [host, port] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            Lookup result;
            result.code = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result.found);
            // errno is taken on the lookup's own thread, where an EAI_SYSTEM reason is left; the
            // caller's errno would be unrelated.
            result.error = errno;
            return result;
        },
        [](Lookup& result) {
            if (result.code == 0) ::freeaddrinfo(result.found);
        },
        lookup);
    if (waited != BoundedCallResult::Done) {
        // EAGAIN when the lookup never started, so LastError tells a slow name service (ETIMEDOUT)
        // from one never asked.
        last_error_ = waited == BoundedCallResult::TimedOut ? ETIMEDOUT : EAGAIN;
        failure =
            "cannot find host " + host +
            (waited == BoundedCallResult::TimedOut
                 ? " (no answer from the name service within " + std::to_string(limit.count()) + " ms)"
                 : " (the lookup could not start: earlier ones still wait for the name service, or no thread is free)");
        return false;
    }
    if (lookup.code != 0) {
        // Only EAI_SYSTEM carries an errno; every other lookup failure becomes EHOSTUNREACH, with
        // gai_strerror's text in failure.
        last_error_ = lookup.code == EAI_SYSTEM ? lookup.error : EHOSTUNREACH;
        failure = "cannot find host " + host + " (" + ::gai_strerror(lookup.code) + ")";
        return false;
    }
    addrinfo* found = lookup.found;
    // Each address in turn, until one answers or the time is up.
    std::string reason = "no address";
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Non-blocking from creation, so connect returns at once and the wait below stays within
        // the deadline.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last_error_ = errno;
            reason = SystemErrorText(errno);
            continue;
        }
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            // The handshake goes on in the background: poll for writability, restarting on EINTR
            // with the time then left, then SO_ERROR gives its outcome (0 on success).
            if (error == EINPROGRESS) {
                pollfd waiting{fd, POLLOUT, 0};
                int ready;
                do ready = ::poll(&waiting, 1, Remaining(deadline));
                while (ready < 0 && errno == EINTR);
                socklen_t length = sizeof error;
                if (ready == 0)
                    error = ETIMEDOUT;
                else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        // The first address that connects wins; the list is freed here, since nothing else holds
        // it once Connect returns.
        if (error == 0) {
            const int on = 1;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            SetKeepAlive(fd);
            state_->fd = fd;
            ::freeaddrinfo(found);
            last_error_ = 0;
            return true;
        }
        ::close(fd);
        last_error_ = error;
        reason =
            error == ETIMEDOUT ? "no answer within " + std::to_string(limit.count()) + " ms" : SystemErrorText(error);
        // Only a spent deadline stops the loop: with a 3000 ms limit, a first address refused at
        // once leaves nearly all of it to the next.
        if (Remaining(deadline) == 0) break;
    }
    ::freeaddrinfo(found);
    failure = "cannot connect to " + where + " (" + reason + ")";
    return false;
}

// One send per call, repeated only on EINTR; sent may be less than count, the rest left for a
// later call. MSG_NOSIGNAL turns a closed peer into EPIPE.
SocketResult TcpSocket::Send(const std::uint8_t* bytes, std::size_t count, std::size_t& sent) {
    sent = 0;
    for (;;) {
        const ssize_t n = ::send(state_->fd, bytes, count, MSG_NOSIGNAL);
        if (n >= 0) {
            sent = static_cast<std::size_t>(n);
            // Zero bytes sent from a non-empty buffer counts as WouldBlock; an empty request is
            // Done with sent 0.
            return n > 0 || count == 0 ? SocketResult::Done : SocketResult::WouldBlock;
        }
        if (errno == EINTR) continue;
        last_error_ = errno;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketResult::WouldBlock;
        return errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN ? SocketResult::Closed : SocketResult::Failed;
    }
}

// recv returning 0 is the peer's orderly close; a reset, a lost connection or a keepalive time-out
// (ETIMEDOUT) also count as Closed.
SocketResult TcpSocket::Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t n = ::recv(state_->fd, buffer, capacity, 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return SocketResult::Done;
        }
        if (n == 0) return SocketResult::Closed;
        if (errno == EINTR) continue;
        last_error_ = errno;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketResult::WouldBlock;
        return errno == ECONNRESET || errno == ENOTCONN || errno == ETIMEDOUT ? SocketResult::Closed
                                                                              : SocketResult::Failed;
    }
}

// Each retry after EINTR polls only for the time left before the one deadline, so interruptions
// never stretch the wait past limit.
bool TcpSocket::WaitReadable(std::chrono::milliseconds limit) {
    pollfd waiting{state_->fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const int ready = ::poll(&waiting, 1, Remaining(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// poll asks for each direction on its own here, so there is no recorded writability to take.
bool TcpSocket::TakeWritable() { return true; }

std::size_t TcpSocket::OutputQueued() const {
    int queued = 0;
    // SIOCOUTQ reports the bytes still in the socket's send queue; a closed socket or a failing
    // ioctl reports 0.
    if (state_->fd < 0 || ::ioctl(state_->fd, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
}

}  // namespace hostdeck
