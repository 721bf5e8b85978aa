#include "board/line/network_line.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

NetworkLine::~NetworkLine() { Close(); }

bool NetworkLine::Listen(const NetworkLineOptions& options, std::string& error) {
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
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    Endpoint(reinterpret_cast<sockaddr*>(&bound), &host_, &port_);

    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listen_fd_;
    if (epoll_fd_ < 0 || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &event) != 0) {
        error = std::string("Can't watch the listening socket: ") + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

std::string NetworkLine::Url() const {
    return std::string(options_.raw ? "socket://" : "rfc2217://") + host_ + ":" + std::to_string(port_);
}

unsigned NetworkLine::LineRate() const { return telnet_ ? telnet_->Settings().baud : 0; }

void NetworkLine::Accept() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN: none left waiting
        }
        const std::string name = Endpoint(reinterpret_cast<sockaddr*>(&peer));
        if (client_fd_ >= 0) {
            ::close(fd);
            Log("refused " + name + ": " + client_name_ + " has the port");
            continue;
        }
        const int yes = 1;
        // Requests and answers are short: they go at once, not when a segment fills.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            Log("can't serve " + name + ": " + std::strerror(errno));
            continue;
        }
        client_fd_ = fd;
        client_name_ = name;
        watching_writable_ = false;
        wire_out_.clear();
        if (!options_.raw) telnet_ = std::make_unique<TelnetServer>(options_.unset_baud);
        Log("serving " + name);
    }
}

void NetworkLine::DropClient(const char* why) {
    if (client_fd_ < 0) return;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, client_fd_, nullptr);
    ::close(client_fd_);
    client_fd_ = -1;
    wire_out_.clear();
    watching_writable_ = false;
    telnet_.reset();
    Log(client_name_ + " " + why);
}

void NetworkLine::WatchWritable(bool on) {
    if (client_fd_ < 0 || on == watching_writable_) return;
    epoll_event event{};
    event.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    event.data.fd = client_fd_;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, client_fd_, &event);
    watching_writable_ = on;
}

void NetworkLine::Read(std::vector<TelnetDataRun>& data) {
    if (listen_fd_ < 0) return;
    Accept();
    std::uint8_t buffer[4096];
    std::vector<std::uint8_t> reply;
    while (client_fd_ >= 0) {
        const ssize_t n = ::recv(client_fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (telnet_) {
                telnet_->Feed(buffer, static_cast<std::size_t>(n), data, reply);
            } else {
                if (data.empty() || data.back().baud != 0) data.push_back({0, {}});
                data.back().bytes.insert(data.back().bytes.end(), buffer, buffer + n);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        DropClient(n == 0 ? "hung up" : "went away");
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

void NetworkLine::Flush() {
    while (client_fd_ >= 0 && !wire_out_.empty()) {
        const ssize_t n = ::send(client_fd_, wire_out_.data(), wire_out_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            wire_out_.erase(wire_out_.begin(), wire_out_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        DropClient("went away");
        return;
    }
    WatchWritable(!wire_out_.empty());
}

void NetworkLine::Close() {
    if (client_fd_ >= 0) ::close(client_fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    client_fd_ = listen_fd_ = epoll_fd_ = -1;
    wire_out_.clear();
    watching_writable_ = false;
    telnet_.reset();
}

}  // namespace hostdeck::board
