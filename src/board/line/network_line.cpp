/*
 * Serves the board's line over TCP through one epoll descriptor that watches both the listening
 * socket and, once accepted, the single client. Read first drains the client (through the
 * per-client TelnetServer unless raw), then accepts or refuses waiting connections. Send queues
 * outgoing bytes in wire_out_, and Flush writes them, compacts the queue and times a client that
 * takes nothing. UpdateEvents keeps the client's epoll interest in step with take_input_, the
 * unsent bound and pending output. DropClient resets all per-client state, and Listen must succeed
 * before Read does anything.
 */
#include "board/line/network_line.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hostdeck::board {

namespace {

// "ADDRESS:PORT", an IPv6 address in brackets as URLs write it.
std::string Endpoint(const sockaddr* address, std::string* host = nullptr, unsigned* port = nullptr) {
    char text[INET6_ADDRSTRLEN] = {};
    unsigned number = 0;
    std::string name;
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        number = ntohs(in6->sin6_port);
        name = std::string("[") + text + "]";
    } else {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
        number = ntohs(in4->sin_port);
        name = text;
    }
    if (host) *host = name;
    if (port) *port = number;
    return name + ":" + std::to_string(number);
}

void Log(const std::string& line) { std::fputs(("qz4702-board: " + line + "\n").c_str(), stderr); }

bool IsLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family != AF_INET6) return false;
    const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    // For an IPv4-mapped address, byte 12 is the first octet of the embedded IPv4 address.
    return IN6_IS_ADDR_LOOPBACK(&in6) || (IN6_IS_ADDR_V4MAPPED(&in6) && in6.s6_addr[12] == 127);
}

// Whole seconds, for messages.
long Seconds(std::chrono::steady_clock::duration d) {
    // Truncates toward zero, so 9.9 s is reported as 9.
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// Connections taken (or refused) per Read: a connection flood leaves time for the rest.
constexpr int kAcceptsPerPass = 16;

}  // namespace

NetworkLine::~NetworkLine() { Close(); }

bool NetworkLine::Listen(const NetworkLineOptions& options, std::string& error) {
    // Releases any earlier sockets, so calling Listen again starts afresh.
    Close();
    options_ = options;
    if (options.port > 65535) {
        error = "No such TCP port: " + std::to_string(options.port);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(options.port);
    const int looked_up = ::getaddrinfo(options.bind_address.c_str(), service.c_str(), &hints, &found);
    if (looked_up != 0) {
        error = "Can't listen on " + options.bind_address + ": " + ::gai_strerror(looked_up);
        return false;
    }
    int last_errno = 0;
    // Stops at the first resolved address that both binds and listens. If none does, last_errno
    // holds the last failure for the message.
    for (addrinfo* a = found; a != nullptr && listen_fd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
            last_errno = errno;
            ::close(fd);
            continue;
        }
        listen_fd_ = fd;
    }
    ::freeaddrinfo(found);
    if (listen_fd_ < 0) {
        error = "Can't listen on " + options.bind_address + " port " + service + ": " + std::strerror(last_errno);
        return false;
    }
    // Reads back the address actually bound, so that with port 0 the system-picked port reaches
    // port_ and Url.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    const std::string endpoint = Endpoint(reinterpret_cast<sockaddr*>(&bound), &host_, &port_);
    loopback_ = IsLoopback(reinterpret_cast<sockaddr*>(&bound));

    // Only the listening socket is registered here; Serve adds the client's descriptor.
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listen_fd_;
    if (epoll_fd_ < 0 || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &event) != 0) {
        error = std::string("Can't watch the listening socket: ") + std::strerror(errno);
        Close();
        return false;
    }
    if (!loopback_)
        Log("warning: listening on " + endpoint +
            ", which other machines can reach: the board has no access control, anyone who connects drives it");
    return true;
}

std::string NetworkLine::Url() const {
    return std::string(options_.raw ? "socket://" : "rfc2217://") + host_ + ":" + std::to_string(port_);
}

unsigned NetworkLine::LineRate() const { return telnet_ ? telnet_->Settings().baud : 0; }

bool NetworkLine::ClientClosed() const {
    pollfd p{client_fd_, POLLRDHUP, 0};
    // A zero timeout makes this a non-blocking check. POLLRDHUP reports that the peer shut its
    // sending side even while its earlier bytes are still unread.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

NetworkLine::Clock::time_point NetworkLine::LastHeard(Clock::time_point now) const {
    int waiting = 0;
    // Bytes waiting in the socket count as being heard now. A client whose data sits unread
    // because the board stopped reading is therefore not treated as idle.
    if (::ioctl(client_fd_, FIONREAD, &waiting) == 0 && waiting > 0) return now;
    return last_heard_;
}

void NetworkLine::Accept(Clock::time_point now) {
    // Each retry after EINTR or ECONNABORTED also uses one of the pass's kAcceptsPerPass turns.
    for (int taken = 0; taken < kAcceptsPerPass; ++taken) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Any other accept failure also ends the pass.
            return;  // EAGAIN: none left waiting
        }
        const std::string name = Endpoint(reinterpret_cast<sockaddr*>(&peer));
        // A host that closes and at once reopens (a rate change does) is served:
        // its close may be unread behind the new connection.
        if (client_fd_ >= 0 && ClientClosed()) DropClient("hung up");
        if (client_fd_ >= 0) {
            // With idle_timeout_s 10, a client last heard 12 s ago loses the port to the newcomer,
            // while one heard 8 s ago keeps it. A value of 0 refuses every newcomer while a client
            // is served.
            const auto silent = now - LastHeard(now);
            const auto limit = std::chrono::seconds(options_.idle_timeout_s);
            if (options_.idle_timeout_s == 0 || silent < limit) {
                ::close(fd);
                Log("refused " + name + ": " + client_name_ + " has the port");
                continue;
            }
            Log(name + " takes the port from " + client_name_ + ", which has sent nothing for " +
                std::to_string(Seconds(silent)) + " s");
            // No reason is given, so nothing more is logged; the line above already said why.
            DropClient("");
        }
        Serve(fd, name, now);
    }
}

void NetworkLine::Serve(int fd, const std::string& name, Clock::time_point now) {
    const int yes = 1;
    // Requests and answers are short: they go at once, not when a segment fills.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A client whose machine vanishes without a word is found by keepalive probes.
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &yes, sizeof yes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
    // The same limit while answers are in flight (keepalive probes only an idle line).
    const unsigned user_timeout_ms = (kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes) * 1000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    // If registration fails the connection is closed and no client is served, because Accept has
    // already dropped any earlier one.
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        Log("can't serve " + name + ": " + std::strerror(errno));
        return;
    }
    client_fd_ = fd;
    client_name_ = name;
    // Matches what was just registered, so SetEvents compares against the interest actually in
    // force.
    events_ = EPOLLIN;
    wire_out_.clear();
    wire_sent_ = 0;
    stalled_ = false;
    last_heard_ = now;
    ++clients_served_;
    // Every client starts from a fresh line: no Telnet state of the one before.
    if (!options_.raw) telnet_ = std::make_unique<TelnetServer>(options_.unset_baud);
    UpdateEvents();
    Log("serving " + name);
}

void NetworkLine::DropClient(const std::string& why) {
    // Calling this with no client does nothing, so a second call is harmless.
    if (client_fd_ < 0) return;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, client_fd_, nullptr);
    ::close(client_fd_);
    client_fd_ = -1;
    wire_out_.clear();
    // Frees the capacity the departed client's queue grew to, which can be up to
    // kMaxUnsentAnswers.
    wire_out_.shrink_to_fit();
    wire_sent_ = 0;
    events_ = 0;
    stalled_ = false;
    telnet_.reset();
    // client_name_ is kept so the log line can still name the departed client.
    if (!why.empty()) Log(client_name_ + " " + why);
}

void NetworkLine::SetEvents(std::uint32_t events) {
    // Skips the epoll_ctl call when the interest is unchanged, and does nothing while no client is
    // served.
    if (client_fd_ < 0 || events == events_) return;
    epoll_event event{};
    event.events = events;
    event.data.fd = client_fd_;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, client_fd_, &event);
    events_ = events;
}

void NetworkLine::Watch(bool take_input) {
    take_input_ = take_input;
    UpdateEvents();
}

void NetworkLine::UpdateEvents() {
    // Not read while the board has no room or the answers are at their bound:
    // the client's socket fills and TCP pushes back on it.
    SetEvents((take_input_ && Unsent() < kMaxUnsentAnswers ? EPOLLIN : 0u) | (WantsWrite() ? EPOLLOUT : 0u));
}

void NetworkLine::Read(std::vector<TelnetDataRun>& data, std::size_t room, Clock::time_point now) {
    if (listen_fd_ < 0) return;
    // The client is read before Accept, which may drop it as hung up, so whatever it sent last is
    // still taken.
    ReadClient(data, room, now);
    Accept(now);
}

void NetworkLine::ReadClient(std::vector<TelnetDataRun>& data, std::size_t room, Clock::time_point now) {
    if (client_fd_ < 0) return;
    // An empty event mask still reports POLLHUP and POLLERR, which is all this branch looks for.
    if (room == 0 || !take_input_ || Unsent() >= kMaxUnsentAnswers) {
        // Not reading now: only a connection that has failed altogether is noticed.
        pollfd p{client_fd_, 0, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) {
            int failure = 0;
            socklen_t length = sizeof failure;
            ::getsockopt(client_fd_, SOL_SOCKET, SO_ERROR, &failure, &length);
            DropClient(failure != 0 ? std::string("went away: ") + std::strerror(failure) : "hung up");
        }
        return;
    }
    std::uint8_t buffer[4096];
    std::vector<std::uint8_t> reply;
    std::size_t wire = 0;
    // Bounded by the caller's room, by kReadPerPass raw bytes per call, and by the unsent bound
    // counting the Telnet replies produced in this pass. For example, with room 100 each recv asks
    // for at most 100 bytes.
    while (client_fd_ >= 0 && room > 0 && wire < kReadPerPass && Unsent() + reply.size() < kMaxUnsentAnswers) {
        const std::size_t want = std::min({sizeof buffer, room, kReadPerPass - wire});
        const ssize_t n = ::recv(client_fd_, buffer, want, 0);
        if (n > 0) {
            const auto got = static_cast<std::size_t>(n);
            last_heard_ = now;
            wire += got;
            if (telnet_) {
                // Feed returns only the data bytes it appended; Telnet commands count toward wire
                // but not toward room. Because data bytes never exceed the bytes read, and those
                // never exceed room, room cannot go below zero.
                room -= telnet_->Feed(buffer, got, data, reply);
            } else {
                // Raw bytes go into a run with rate 0, and a new run is started when the last run
                // carried a rate.
                if (data.empty() || data.back().baud != 0) data.push_back({0, {}});
                data.back().bytes.insert(data.back().bytes.end(), buffer, buffer + got);
                room -= got;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A recv result of 0 is an orderly close; any other error is logged with its text.
        DropClient(n == 0 ? std::string("hung up") : std::string("went away: ") + std::strerror(errno));
        return;
    }
    // After what is queued: a partly written IAC IAC must not be split.
    wire_out_.insert(wire_out_.end(), reply.begin(), reply.end());
}

void NetworkLine::Send(const std::uint8_t* bytes, std::size_t count) {
    if (client_fd_ < 0) return;
    if (telnet_)
        TelnetServer::Escape(bytes, count, wire_out_);
    else
        wire_out_.insert(wire_out_.end(), bytes, bytes + count);
}

void NetworkLine::Flush(Clock::time_point now) {
    while (client_fd_ >= 0 && Unsent() > 0) {
        // MSG_NOSIGNAL turns writing to a closed peer into an EPIPE error here instead of a
        // SIGPIPE.
        const ssize_t n = ::send(client_fd_, wire_out_.data() + wire_sent_, Unsent(), MSG_NOSIGNAL);
        if (n > 0) {
            wire_sent_ += static_cast<std::size_t>(n);
            // Any progress clears the stall, so the limit only counts time in which the client
            // takes nothing at all.
            stalled_ = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        DropClient(std::string("went away: ") + std::strerror(errno));
        return;
    }
    if (client_fd_ < 0) return;
    // What the socket took is let go of in one move once it is most of the queue.
    if (wire_sent_ == wire_out_.size()) {
        wire_out_.clear();
        wire_sent_ = 0;
    } else if (wire_sent_ >= wire_out_.size() / 2) {
        wire_out_.erase(wire_out_.begin(), wire_out_.begin() + static_cast<std::ptrdiff_t>(wire_sent_));
        wire_sent_ = 0;
    }
    // The first Flush that finds the queue at its bound starts the clock. A later Flush at least
    // kUnreadAnswersLimit afterwards, with no progress in between, drops the client.
    if (Unsent() < kMaxUnsentAnswers) {
        stalled_ = false;
    } else if (!stalled_) {
        stalled_ = true;
        stalled_since_ = now;
    } else if (now - stalled_since_ >= kUnreadAnswersLimit) {
        // kMaxUnsentAnswers >> 10 gives the bound in KiB, which is 256 here.
        DropClient("read none of its answers for " + std::to_string(kUnreadAnswersLimit.count()) + " s with " +
                   std::to_string(kMaxUnsentAnswers >> 10) + " KiB of them waiting: dropped");
        return;
    }
    // Turns EPOLLOUT off once the queue is empty and EPOLLIN back on once it is under the bound.
    UpdateEvents();
}

NetworkLine::Clock::time_point NetworkLine::NextDeadline() const {
    // The board should wake by this time so that Flush can drop a stalled client even when no
    // socket event arrives.
    return stalled_ && client_fd_ >= 0 ? stalled_since_ + kUnreadAnswersLimit : Clock::time_point::max();
}

void NetworkLine::Close() {
    if (client_fd_ >= 0) ::close(client_fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    // All three are set to -1, so a later Close or the destructor closes nothing twice.
    client_fd_ = listen_fd_ = epoll_fd_ = -1;
    wire_out_.clear();
    wire_sent_ = 0;
    events_ = 0;
    stalled_ = false;
    telnet_.reset();
}

}  // namespace hostdeck::board
