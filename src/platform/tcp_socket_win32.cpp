// TcpSocket over Winsock. The socket is tied to one event (WSAEventSelect) for data,
// room to send and the peer's close; that also makes it non-blocking.
#include <winsock2.h>
#include <ws2tcpip.h>
// After the two above.
#include <mstcpip.h>

#include <mutex>

#include "platform/bounded_call.h"
#include "platform/system_error_text.h"
#include "platform/tcp_socket.h"

namespace hostdeck {

struct TcpSocket::State {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
    bool writable = false;
};

namespace {

// Winsock is started once for the process and left running until it ends.
bool StartWinsock(int& error) {
    static std::once_flag once;
    static int started = 0;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data);
    });
    error = started;
    return started == 0;
}

DWORD Remaining(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// Windows 10 (1709) and later take the keepalive figures one by one (seconds); mingw's
// headers do not name them yet.
#ifndef TCP_KEEPIDLE
#define TCP_KEEPIDLE 3
#endif
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif
#ifndef TCP_KEEPINTVL
#define TCP_KEEPINTVL 17
#endif

// A server that dies without a word is noticed while the host only reads. Older
// systems take only the idle time and interval (SIO_KEEPALIVE_VALS) and send their
// own 10 probes.
void SetKeepAlive(SOCKET s) {
    const BOOL on = TRUE;
    (void)setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    const DWORD idle = static_cast<DWORD>(kKeepAliveIdle.count());
    const DWORD interval = static_cast<DWORD>(kKeepAliveInterval.count());
    const DWORD probes = kKeepAliveProbes;
    const bool each =
        setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, reinterpret_cast<const char*>(&idle), sizeof idle) == 0 &&
        setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, reinterpret_cast<const char*>(&interval), sizeof interval) == 0 &&
        setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&probes), sizeof probes) == 0;
    if (each) return;
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = idle * 1000;
    values.keepaliveinterval = interval * 1000;
    DWORD returned = 0;
    (void)WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
}

bool IsDrop(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN || error == WSAESHUTDOWN ||
           error == WSAENETRESET || error == WSAETIMEDOUT;
}

}  // namespace

TcpSocket::TcpSocket() : state_(std::make_unique<State>()) {}

TcpSocket::~TcpSocket() { Close(); }

bool TcpSocket::IsOpen() const { return state_->socket != INVALID_SOCKET; }

NativeHandle TcpSocket::WaitHandle() const { return state_->event; }

void TcpSocket::Close() {
    if (state_->socket != INVALID_SOCKET) {
        // Input left unread makes the system reset the connection on close, and a reset
        // throws away the output still on its way: read it away first (the socket is
        // non-blocking since its event was selected).
        char sink[4096];
        for (int reads = 0; reads < 64 && recv(state_->socket, sink, sizeof sink, 0) > 0; ++reads) {}
        closesocket(state_->socket);
    }
    if (state_->event != WSA_INVALID_EVENT) WSACloseEvent(state_->event);
    state_->socket = INVALID_SOCKET;
    state_->event = WSA_INVALID_EVENT;
    state_->writable = false;
}

bool TcpSocket::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit,
                        std::string& failure) {
    Close();
    const std::string where = host + ":" + std::to_string(port);
    int error = 0;
    if (!StartWinsock(error)) {
        last_error_ = error;
        failure = "cannot connect to " + where + " (" + SystemErrorText(error) + ")";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The lookup counts against the limit: it runs on a thread of its own, and one
    // that overruns is left to end there.
    struct Lookup {
        int code = 0;
        addrinfo* found = nullptr;
    };
    Lookup lookup;
    const BoundedCallResult waited = CallWithin<Lookup>(
        limit,
        [host, port] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_protocol = IPPROTO_TCP;
            Lookup result;
            result.code = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result.found);
            if (result.code != 0) result.found = nullptr;
            return result;
        },
        [](Lookup& result) {
            if (result.found != nullptr) freeaddrinfo(result.found);
        },
        lookup);
    if (waited != BoundedCallResult::Done) {
        last_error_ = waited == BoundedCallResult::TimedOut ? WSAETIMEDOUT : WSAEWOULDBLOCK;
        failure =
            "cannot find host " + host +
            (waited == BoundedCallResult::TimedOut
                 ? " (no answer from the name service within " + std::to_string(limit.count()) + " ms)"
                 : " (the lookup could not start: earlier ones still wait for the name service, or no thread is free)");
        return false;
    }
    if (lookup.found == nullptr) {
        last_error_ = lookup.code;
        failure = "cannot find host " + host + " (" + SystemErrorText(last_error_) + ")";
        return false;
    }
    addrinfo* found = lookup.found;
    std::string reason = "no address";
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            last_error_ = WSAGetLastError();
            reason = SystemErrorText(last_error_);
            continue;
        }
        const WSAEVENT event = WSACreateEvent();
        error = 0;
        if (event == WSA_INVALID_EVENT || WSAEventSelect(s, event, FD_CONNECT) != 0) {
            error = WSAGetLastError();
        } else if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                error = 0;
                WSANETWORKEVENTS happened{};
                const DWORD ready = WaitForSingleObject(event, Remaining(deadline));
                if (ready == WAIT_TIMEOUT)
                    error = WSAETIMEDOUT;
                else if (ready != WAIT_OBJECT_0 || WSAEnumNetworkEvents(s, event, &happened) != 0)
                    error = WSAGetLastError();
                else if (happened.lNetworkEvents & FD_CONNECT)
                    error = happened.iErrorCode[FD_CONNECT_BIT];
            }
        }
        if (error == 0 && WSAEventSelect(s, event, FD_READ | FD_WRITE | FD_CLOSE) != 0) error = WSAGetLastError();
        if (error == 0) {
            const BOOL on = TRUE;
            (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
            SetKeepAlive(s);
            state_->socket = s;
            state_->event = event;
            state_->writable = true;
            freeaddrinfo(found);
            last_error_ = 0;
            return true;
        }
        closesocket(s);
        if (event != WSA_INVALID_EVENT) WSACloseEvent(event);
        last_error_ = error;
        reason = error == WSAETIMEDOUT ? "no answer within " + std::to_string(limit.count()) + " ms"
                                       : SystemErrorText(error);
        if (Remaining(deadline) == 0) break;
    }
    freeaddrinfo(found);
    failure = "cannot connect to " + where + " (" + reason + ")";
    return false;
}

SocketResult TcpSocket::Send(const std::uint8_t* bytes, std::size_t count, std::size_t& sent) {
    sent = 0;
    const int chunk = count > 1u << 30 ? 1 << 30 : static_cast<int>(count);
    const int n = send(state_->socket, reinterpret_cast<const char*>(bytes), chunk, 0);
    if (n >= 0) {
        sent = static_cast<std::size_t>(n);
        return n > 0 || count == 0 ? SocketResult::Done : SocketResult::WouldBlock;
    }
    last_error_ = WSAGetLastError();
    if (last_error_ == WSAEWOULDBLOCK) {
        state_->writable = false;  // FD_WRITE signals the event when room comes
        return SocketResult::WouldBlock;
    }
    return IsDrop(last_error_) ? SocketResult::Closed : SocketResult::Failed;
}

SocketResult TcpSocket::Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    // Taking the recorded events resets the event; the receive below re-enables
    // FD_READ, so data arriving later signals it again.
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(state_->socket, state_->event, &happened) == 0 && (happened.lNetworkEvents & FD_WRITE))
        state_->writable = true;
    const int chunk = capacity > 1u << 30 ? 1 << 30 : static_cast<int>(capacity);
    const int n = recv(state_->socket, reinterpret_cast<char*>(buffer), chunk, 0);
    if (n > 0) {
        got = static_cast<std::size_t>(n);
        return SocketResult::Done;
    }
    if (n == 0) return SocketResult::Closed;
    last_error_ = WSAGetLastError();
    if (last_error_ == WSAEWOULDBLOCK) return SocketResult::WouldBlock;
    return IsDrop(last_error_) ? SocketResult::Closed : SocketResult::Failed;
}

bool TcpSocket::WaitReadable(std::chrono::milliseconds limit) {
    WSAPOLLFD waiting{};
    waiting.fd = state_->socket;
    waiting.events = POLLRDNORM;
    return WSAPoll(&waiting, 1, static_cast<INT>(limit.count())) > 0;
}

bool TcpSocket::TakeWritable() {
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(state_->socket, state_->event, &happened) == 0) {
        if (happened.lNetworkEvents & FD_WRITE) state_->writable = true;
        // Reading the events reset the event: data or a close recorded meanwhile must
        // still wake the reader.
        if (happened.lNetworkEvents & (FD_READ | FD_CLOSE)) WSASetEvent(state_->event);
    }
    return state_->writable;
}

std::size_t TcpSocket::OutputQueued() const { return 0; }

}  // namespace hostdeck
