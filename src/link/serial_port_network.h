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
#include "platform/event_flag.h"
#include "platform/tcp_socket.h"

namespace hostdeck {

// How long the connection may take, and then the server's answers to the line settings.
inline constexpr std::chrono::milliseconds kNetworkConnectLimit{3000};
inline constexpr std::chrono::milliseconds kNetworkNegotiationLimit{3000};

// Telnet's bytes as RFC 854, 856, 858 and 2217 number them.
namespace telnet {
inline constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
inline constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// COM-port commands, client to server; the server answers with the code plus 100.
inline constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr std::uint8_t kParityNone = 1, kStopBitsTwo = 2;
inline constexpr std::uint8_t kControlNoFlow = 1, kControlDtrOff = 9, kControlRtsOff = 12;
}  // namespace telnet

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
    // Telnet: what the server sent, taken apart byte by byte across reads.
    enum class InState { Data, Iac, Option, Sub, SubIac };
    // Takes raw bytes from the server: data into out (IAC IAC as one 0xFF), commands
    // answered or recorded. Returns the data bytes put in out.
    std::size_t Decode(const std::uint8_t* raw, std::size_t count, std::uint8_t* out);
    void OnOption(std::uint8_t verb, std::uint8_t option);
    void OnSubnegotiation();
    // Queues a Telnet command for the server; SendControl sends what it can.
    void QueueOption(std::uint8_t verb, std::uint8_t option);
    void QueueComPort(std::uint8_t command, const std::vector<std::uint8_t>& value);
    IoResult SendControl();
    IoResult WriteNow(const std::uint8_t* bytes, std::size_t count, std::size_t& written);
    bool Negotiate();
    IoResult Lost(SocketResult result, const char* what);
    bool FailOpen(const std::string& reason, int error);
    std::string Where() const;

    PortUrl url_;
    int baud_rate_;
    TcpSocket socket_;
    std::string last_error_;
    int last_errno_ = 0;

    InState in_state_ = InState::Data;
    std::uint8_t in_verb_ = 0;
    std::vector<std::uint8_t> sub_;
    std::vector<std::uint8_t> control_out_;
    // The last answer given per option, so a repeated request is not answered again.
    std::uint8_t answered_[2][256] = {};
    // The first half of an escaped 0xFF went out; the second is owed before the next byte.
    bool half_iac_sent_ = false;
    bool write_waiting_ = false;
    std::vector<std::uint8_t> raw_in_;
    std::vector<std::uint8_t> escaped_out_;
    EventFlag room_;

    // What the negotiation learnt.
    bool com_port_accepted_ = false;
    bool com_port_refused_ = false;
    int answered_rate_ = -1;
    int answered_data_size_ = -1;
    int answered_parity_ = -1;
    int answered_stop_size_ = -1;
};

}  // namespace hostdeck
