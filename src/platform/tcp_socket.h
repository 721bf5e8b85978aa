// A TCP connection as the host's network ports use it: connected within a bounded
// time (the name lookup included), then non-blocking sends and receives, with
// TCP_NODELAY (messages are small and their latency matters) and keepalive probes (a
// peer gone without a word is a closed connection within kKeepAliveIdle +
// kKeepAliveProbes * kKeepAliveInterval, about 25 s). One backend file per OS (tcp_socket_posix.cpp,
// tcp_socket_win32.cpp). A socket belongs to one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/native_handle.h"

namespace hostdeck {

inline constexpr std::chrono::seconds kKeepAliveIdle{10};
inline constexpr std::chrono::seconds kKeepAliveInterval{5};
inline constexpr int kKeepAliveProbes = 3;

enum class SocketResult {
    Done,        // some bytes transferred (count says how many)
    WouldBlock,  // nothing now; wait on WaitHandle()
    Closed,      // the peer closed or reset the connection
    Failed,      // any other error; LastError() has the system's error number
};

class TcpSocket {
public:
    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to host:port (a name or an address, IPv4 or IPv6), giving up after
    // limit, which the name lookup counts against; false with failure set to a text
    // naming the host and the reason.
    bool Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit, std::string& failure);
    void Close();
    bool IsOpen() const;

    // Non-blocking; never raises SIGPIPE.
    SocketResult Send(const std::uint8_t* bytes, std::size_t count, std::size_t& sent);
    SocketResult Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got);
    // Waits up to limit until a receive would not block; false on time-out.
    bool WaitReadable(std::chrono::milliseconds limit);
    // Windows: whether the socket became writable since the last call (the event
    // below tells both directions); always true on POSIX, where poll asks each.
    bool TakeWritable();

    // What the system waits on: the descriptor on POSIX; on Windows an event
    // signalled when data, room to send or the peer's close arrives.
    NativeHandle WaitHandle() const;
    // Bytes sent that the system still holds, when it tells (Linux); else 0.
    std::size_t OutputQueued() const;
    int LastError() const { return last_error_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    int last_error_ = 0;
};

}  // namespace hostdeck
