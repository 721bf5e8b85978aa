// The state of a SerialPort whose name is a network port URL (port_url.h): a TCP
// connection to a port server such as ser2net, raw ("socket://") or Telnet with
// COM-port control ("rfc2217://", RFC 2217). SerialPort hands every call to it while
// it exists; serial_port_network.cpp serves both OSes through platform/tcp_socket.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/port_url.h"
#include "link/serial_port.h"
#include "link/telnet_client_codec.h"
#include "platform/event_flag.h"
#include "platform/tcp_socket.h"

namespace hostdeck {

// How long the connection may take (the name lookup included), and then the server's
// answers to the line settings.
inline constexpr std::chrono::milliseconds kNetworkConnectLimit{3000};
inline constexpr std::chrono::milliseconds kNetworkNegotiationLimit{3000};
// Raw bytes one Read takes from the socket, at most.
inline constexpr std::size_t kNetworkReceiveChunk = 64 * 1024;

// Whether a network port name is well formed: all PortExists can tell without connecting.
bool NetworkPortExists(const std::string& name);

class NetworkPort {
public:
    NetworkPort(PortUrl url, int baudRate);

    // Connects and, for RFC 2217, sets the line; false with LastError() naming
    // host:port and what went wrong.
    bool Open();
    void Close() { socket_.Close(); }
    IoResult Write(const std::uint8_t* bytes, std::size_t count, std::size_t& written);
    // One receive of up to kNetworkReceiveChunk raw bytes, whatever they hold, so the
    // caller gets back to its own deadlines and stop requests: WouldBlock when they
    // were only Telnet commands.
    IoResult Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got);

    NativeHandle Handle() const { return socket_.WaitHandle(); }
    // Windows: the socket's event (data, room, close) and an event of our own set
    // when room comes after a write that had to wait (see the .cpp).
    NativeHandle ReceiveDoneEvent() const;
    NativeHandle TransmitDoneEvent() const;
    bool WriteInProgress() const;
    std::size_t OutputQueued() const { return socket_.OutputQueued(); }
    const std::string& LastError() const { return last_error_; }
    int LastErrorNumber() const { return last_errno_; }

private:
    IoResult SendControl();
    IoResult WriteNow(const std::uint8_t* bytes, std::size_t count, std::size_t& written);
    bool Negotiate();
    IoResult Lost(SocketResult result, const char* what);
    // The server did something the codec cannot go on from: said in LastError().
    IoResult Faulted();
    bool FailOpen(const std::string& reason, int error);
    std::string Where() const;

    PortUrl url_;
    int baud_rate_;
    TcpSocket socket_;
    std::string last_error_;
    int last_errno_ = 0;

    TelnetClientCodec codec_;
    bool write_waiting_ = false;
    std::vector<std::uint8_t> raw_in_;
    EventFlag room_;
};

}  // namespace hostdeck
