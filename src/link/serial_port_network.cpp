// SerialPort over a TCP connection to a port server, both OSes. "socket://" carries
// the bytes as they are. "rfc2217://" speaks Telnet: options agreed at the start
// (COM-port control, binary both ways, no go-ahead), then the line set as a local
// port sets it (the link's rate, 8 data bits, no parity, 2 stop bits, no flow control,
// DTR and RTS off) with every answer checked. 0xFF in the data travels doubled; the
// server's commands (late option answers, line and modem state notices) are taken
// out of the data, also when a read ends inside one.
#include "link/serial_port_network.h"

#include <algorithm>
#include <cstdint>

namespace hostdeck {

namespace {

using namespace telnet;

// The socket as the codec's sink; a failure keeps the socket's result for the text.
class SocketSink : public WireSink {
public:
    explicit SocketSink(TcpSocket& socket) : socket_(socket) {}
    WireResult Send(const std::uint8_t* bytes, std::size_t count, std::size_t& sent) override {
        const SocketResult result = socket_.Send(bytes, count, sent);
        if (result == SocketResult::Done) return WireResult::Sent;
        if (result == SocketResult::WouldBlock) return WireResult::Full;
        failure = result;
        return WireResult::Failed;
    }
    SocketResult failure = SocketResult::Failed;

private:
    TcpSocket& socket_;
};

std::string ParityName(int value) {
    switch (value) {
        case 1: return "no parity";
        case 2: return "odd parity";
        case 3: return "even parity";
        case 4: return "mark parity";
        case 5: return "space parity";
        default: return "parity " + std::to_string(value);
    }
}

std::string StopSizeName(int value) {
    switch (value) {
        case 1: return "1 stop bit";
        case 2: return "2 stop bits";
        case 3: return "1.5 stop bits";
        default: return "stop size " + std::to_string(value);
    }
}

std::string FaultText(TelnetClientCodec::Fault fault) {
    switch (fault) {
        case TelnetClientCodec::Fault::NotReading:
            return "the server sends Telnet commands but does not read the answers (more than " +
                   std::to_string(TelnetClientCodec::kControlLimit) + " bytes of them waiting)";
        case TelnetClientCodec::Fault::EndlessSubnegotiation:
            return "the server sent a Telnet subnegotiation longer than " +
                   std::to_string(TelnetClientCodec::kSubnegotiationLimit) + " bytes";
        case TelnetClientCodec::Fault::BinaryRefused: return "the server refused binary transmission (RFC 856)";
        case TelnetClientCodec::Fault::None: break;
    }
    return {};
}

}  // namespace

NetworkPort::NetworkPort(PortUrl url, int baudRate) : url_(std::move(url)), baud_rate_(baudRate) {}

std::string NetworkPort::Where() const { return url_.host + ":" + std::to_string(url_.port); }

bool NetworkPort::FailOpen(const std::string& reason, int error) {
    socket_.Close();
    last_error_ = reason;
    last_errno_ = error;
    return false;
}

bool NetworkPort::Open() {
    std::string failure;
    if (!socket_.Connect(url_.host, url_.port, kNetworkConnectLimit, failure))
        return FailOpen(failure, socket_.LastError());
    if (url_.kind == PortUrlKind::Raw) return true;
    return Negotiate();
}

bool NetworkPort::Negotiate() {
    codec_.RequestOptions();
    bool settingsSent = false;
    const auto deadline = std::chrono::steady_clock::now() + kNetworkNegotiationLimit;
    // Data the server passes on before the line is set was sent at a rate nobody
    // chose: it is dropped, as opening a local port starts with what comes next.
    std::vector<std::uint8_t> dropped(kNetworkReceiveChunk);
    for (;;) {
        const IoResult sent = SendControl();
        if (sent == IoResult::HungUp || sent == IoResult::Failed)
            return FailOpen(Where() + ": " + last_error_, last_errno_);
        if (codec_.GetFault() != TelnetClientCodec::Fault::None)
            return FailOpen(Where() + ": " + FaultText(codec_.GetFault()), 0);
        if (codec_.ComPortRefused())
            return FailOpen(Where() + ": the server refused COM-port control (RFC 2217); is it a raw port (socket://)?",
                            0);
        if (codec_.ComPortAccepted() && !settingsSent) {
            codec_.QueueLineSettings(static_cast<std::uint32_t>(baud_rate_));
            settingsSent = true;
            continue;
        }
        if (settingsSent && codec_.AnsweredRate() && codec_.AnsweredDataSize() && codec_.AnsweredParity() &&
            codec_.AnsweredStopSize() && codec_.ControlQueued() == 0)
            break;
        // Checked after every read: a read takes one receive, whatever the server sends.
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0 || !socket_.WaitReadable(left)) {
            const std::string limit = std::to_string(kNetworkNegotiationLimit.count()) + " ms";
            return FailOpen(Where() +
                                (settingsSent ? ": the server did not answer the line settings within "
                                              : ": the server did not take COM-port control (RFC 2217) within ") +
                                limit,
                            0);
        }
        std::size_t got = 0;
        const IoResult read = Read(dropped.data(), dropped.size(), got);
        if (read == IoResult::HungUp)
            return FailOpen(Where() + ": the server closed the connection while the line was being set", 0);
        if (read == IoResult::Failed) return FailOpen(last_error_, last_errno_);
    }
    const std::uint32_t rate = *codec_.AnsweredRate();
    if (rate > static_cast<std::uint32_t>(INT32_MAX) || !LineRateAccepted(baud_rate_, static_cast<int>(rate)))
        return FailOpen(Where() + ": the server refused the line rate " + std::to_string(baud_rate_) + " (answered " +
                            std::to_string(rate) + ")",
                        0);
    const int dataSize = *codec_.AnsweredDataSize();
    if (dataSize != 8)
        return FailOpen(Where() + ": the server refused 8 data bits (answered " + std::to_string(dataSize) + ")", 0);
    const int parity = *codec_.AnsweredParity();
    if (parity != kParityNone)
        return FailOpen(Where() + ": the server refused no parity (answered " + ParityName(parity) + ")", 0);
    const int stopSize = *codec_.AnsweredStopSize();
    if (stopSize != kStopBitsTwo)
        return FailOpen(Where() + ": the server refused 2 stop bits (answered " + StopSizeName(stopSize) + ")", 0);
    return true;
}

IoResult NetworkPort::SendControl() {
    SocketSink sink(socket_);
    const WireResult result = codec_.SendControl(sink);
    if (result == WireResult::Failed) return Lost(sink.failure, "send");
    return result == WireResult::Full ? IoResult::WouldBlock : IoResult::Done;
}

IoResult NetworkPort::Lost(SocketResult result, const char* what) {
    last_errno_ = socket_.LastError();
    if (result == SocketResult::Closed) {
        last_error_ = "the connection to " + Where() + " was closed";
        return IoResult::HungUp;
    }
    last_error_ = std::string("network ") + what + " to " + Where() + " failed (" + SystemErrorText(last_errno_) + ")";
    return IoResult::Failed;
}

IoResult NetworkPort::Faulted() {
    last_errno_ = 0;
    last_error_ = Where() + ": " + FaultText(codec_.GetFault());
    return IoResult::Failed;
}

IoResult NetworkPort::Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    if (!socket_.IsOpen()) {
        last_error_ = "the connection to " + Where() + " is closed";
        return IoResult::Failed;
    }
    if (codec_.GetFault() != TelnetClientCodec::Fault::None) return Faulted();
    if (capacity == 0) return IoResult::WouldBlock;
    IoResult result = IoResult::WouldBlock;
    if (url_.kind == PortUrlKind::Raw) {
        const SocketResult r = socket_.Receive(buffer, std::min(capacity, kNetworkReceiveChunk), got);
        result = r == SocketResult::Done         ? IoResult::Done
                 : r == SocketResult::WouldBlock ? IoResult::WouldBlock
                                                 : Lost(r, "receive");
    } else {
        // Decoded data is never longer than the raw bytes it came from. One receive
        // only: what is left wakes the caller again.
        raw_in_.resize(std::min(capacity, kNetworkReceiveChunk));
        std::size_t taken = 0;
        const SocketResult r = socket_.Receive(raw_in_.data(), raw_in_.size(), taken);
        if (r == SocketResult::Done) {
            got = codec_.Decode(raw_in_.data(), taken, buffer);
            result = got > 0 ? IoResult::Done : IoResult::WouldBlock;
        } else if (r != SocketResult::WouldBlock) {
            result = Lost(r, "receive");
        }
        // The data decoded before a fault is handed over; the next read says it.
        if (codec_.GetFault() != TelnetClientCodec::Fault::None && got == 0) return Faulted();
    }
    if (result == IoResult::Done || result == IoResult::WouldBlock) {
        // Answers to the server's requests go out when they can; a full socket keeps them.
        const IoResult sent = SendControl();
        if (sent == IoResult::HungUp || sent == IoResult::Failed) return got > 0 ? IoResult::Done : sent;
    }
#ifdef _WIN32
    if (write_waiting_ && socket_.TakeWritable()) room_.Set();
#endif
    return result;
}

IoResult NetworkPort::Write(const std::uint8_t* bytes, std::size_t count, std::size_t& written) {
    room_.Consume();
    const IoResult result = WriteNow(bytes, count, written);
    // A write that took nothing waits for room; the caller retries after Done.
    write_waiting_ = result == IoResult::WouldBlock;
#ifdef _WIN32
    // Room the system reports no more (half an escaped byte went, or the socket
    // still had room) would never signal the socket's event: retry at once.
    if (write_waiting_ && socket_.TakeWritable()) room_.Set();
#endif
    return result;
}

IoResult NetworkPort::WriteNow(const std::uint8_t* bytes, std::size_t count, std::size_t& written) {
    written = 0;
    if (!socket_.IsOpen()) {
        last_error_ = "the connection to " + Where() + " is closed";
        return IoResult::Failed;
    }
    if (url_.kind == PortUrlKind::Raw) {
        std::size_t sent = 0;
        const SocketResult r = socket_.Send(bytes, count, sent);
        written = sent;
        if (r == SocketResult::Done) return IoResult::Done;
        if (r == SocketResult::WouldBlock) return IoResult::WouldBlock;
        return Lost(r, "send");
    }
    SocketSink sink(socket_);
    const WireResult result = codec_.WriteData(sink, bytes, count, written);
    if (result == WireResult::Failed) return Lost(sink.failure, "send");
    return result == WireResult::Sent ? IoResult::Done : IoResult::WouldBlock;
}

#ifdef _WIN32
// The serial thread waits on the receive-done event always and on the transmit-done
// event while a write is in progress; one handle must not fill both slots. The socket
// has one event for everything, so it is the receive side's; the transmit side gets
// an event of our own, set by the read the socket's event wakes once the system
// reports room after a write that had to wait.
NativeHandle NetworkPort::ReceiveDoneEvent() const { return socket_.WaitHandle(); }
NativeHandle NetworkPort::TransmitDoneEvent() const { return room_.Handle(); }
bool NetworkPort::WriteInProgress() const { return write_waiting_; }
#else
// poll asks the descriptor for both directions.
NativeHandle NetworkPort::ReceiveDoneEvent() const { return kNoHandle; }
NativeHandle NetworkPort::TransmitDoneEvent() const { return kNoHandle; }
bool NetworkPort::WriteInProgress() const { return false; }
#endif

bool SerialPort::OpenNetwork() {
    std::string error;
    const std::optional<PortUrl> url = ParsePortUrl(name_, error);
    if (!url) {
        last_errno_ = 0;
        last_error_ = error;
        return false;
    }
    auto network = std::make_unique<NetworkPort>(*url, baud_rate_);
    if (!network->Open()) {
        last_errno_ = network->LastErrorNumber();
        last_error_ = network->LastError();
        return false;
    }
    handle_ = network->Handle();
    network_ = std::move(network);
    last_errno_ = 0;
    last_error_.clear();
    return true;
}

IoResult SerialPort::TookNetwork(IoResult result) {
    if (result == IoResult::Failed || result == IoResult::HungUp) {
        last_errno_ = network_->LastErrorNumber();
        last_error_ = network_->LastError();
    }
    return result;
}

bool NetworkPortExists(const std::string& name) {
    std::string error;
    return ParsePortUrl(name, error).has_value();
}

}  // namespace hostdeck
