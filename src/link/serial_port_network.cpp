// SerialPort over a TCP connection to a port server, both OSes. "socket://" carries
// the bytes as they are. "rfc2217://" speaks Telnet: options agreed at the start
// (COM-port control, binary both ways, no go-ahead), then the line set as a local
// port sets it (the link's rate, 8 data bits, no parity, 2 stop bits, no flow control,
// DTR and RTS off) with every answer checked. 0xFF in the data travels doubled; the
// server's commands (late option answers, line and modem state notices) are taken
// out of the data, also when a read ends inside one.
#include "link/serial_port_network.h"

#include <algorithm>

namespace hostdeck {

namespace {

using namespace telnet;

// Raw bytes taken from the socket per receive, and data bytes escaped per send.
constexpr std::size_t kReceiveChunk = 64 * 1024;
constexpr std::size_t kSendChunk = 64 * 1024;
// A subnegotiation longer than this is no COM-port answer: the rest is dropped.
constexpr std::size_t kMaxSubnegotiation = 64;

// The options this side performs, and the ones it asks the server to perform.
bool WeWill(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead || option == kComPort; }
bool WeWantServerTo(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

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
    QueueOption(kWill, kComPort);
    QueueOption(kWill, kBinary);
    QueueOption(kDo, kBinary);
    QueueOption(kWill, kSuppressGoAhead);
    QueueOption(kDo, kSuppressGoAhead);
    bool settingsSent = false;
    const auto deadline = std::chrono::steady_clock::now() + kNetworkNegotiationLimit;
    // Data the server passes on before the line is set was sent at a rate nobody
    // chose: it is dropped, as opening a local port starts with what comes next.
    std::vector<std::uint8_t> dropped(kReceiveChunk);
    for (;;) {
        const IoResult sent = SendControl();
        if (sent == IoResult::HungUp || sent == IoResult::Failed)
            return FailOpen(Where() + ": " + last_error_, last_errno_);
        if (com_port_refused_)
            return FailOpen(Where() + ": the server refused COM-port control (RFC 2217); is it a raw port (socket://)?",
                            0);
        if (com_port_accepted_ && !settingsSent) {
            const auto rate = static_cast<std::uint32_t>(baud_rate_);
            QueueComPort(kSetBaudRate, {static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
                                        static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)});
            QueueComPort(kSetDataSize, {8});
            QueueComPort(kSetParity, {kParityNone});
            QueueComPort(kSetStopSize, {kStopBitsTwo});
            QueueComPort(kSetControl, {kControlNoFlow});
            QueueComPort(kSetControl, {kControlDtrOff});
            QueueComPort(kSetControl, {kControlRtsOff});
            settingsSent = true;
            continue;
        }
        if (settingsSent && answered_rate_ >= 0 && answered_data_size_ >= 0 && answered_parity_ >= 0 &&
            answered_stop_size_ >= 0 && control_out_.empty())
            break;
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
        if (read == IoResult::HungUp || read == IoResult::Failed)
            return FailOpen(Where() + ": the server closed the connection while the line was being set", 0);
    }
    if (!LineRateAccepted(baud_rate_, answered_rate_))
        return FailOpen(Where() + ": the server refused the line rate " + std::to_string(baud_rate_) + " (answered " +
                            std::to_string(answered_rate_) + ")",
                        0);
    if (answered_data_size_ != 8)
        return FailOpen(
            Where() + ": the server refused 8 data bits (answered " + std::to_string(answered_data_size_) + ")", 0);
    if (answered_parity_ != kParityNone)
        return FailOpen(Where() + ": the server refused no parity (answered " + ParityName(answered_parity_) + ")", 0);
    if (answered_stop_size_ != kStopBitsTwo)
        return FailOpen(
            Where() + ": the server refused 2 stop bits (answered " + StopSizeName(answered_stop_size_) + ")", 0);
    return true;
}

void NetworkPort::QueueOption(std::uint8_t verb, std::uint8_t option) {
    // One table for this side's options (WILL/WONT), one for the server's (DO/DONT).
    const int side = verb == kWill || verb == kWont ? 0 : 1;
    if (answered_[side][option] == verb) return;  // said already: never answer an answer again
    answered_[side][option] = verb;
    control_out_.insert(control_out_.end(), {kIac, verb, option});
}

void NetworkPort::QueueComPort(std::uint8_t command, const std::vector<std::uint8_t>& value) {
    control_out_.insert(control_out_.end(), {kIac, kSb, kComPort, command});
    for (const std::uint8_t byte : value) {
        control_out_.push_back(byte);
        if (byte == kIac) control_out_.push_back(kIac);
    }
    control_out_.insert(control_out_.end(), {kIac, kSe});
}

IoResult NetworkPort::SendControl() {
    // Never between the two halves of an escaped data byte.
    while (!control_out_.empty() && !half_iac_sent_) {
        std::size_t sent = 0;
        const SocketResult result = socket_.Send(control_out_.data(), control_out_.size(), sent);
        if (result == SocketResult::WouldBlock) return IoResult::WouldBlock;
        if (result != SocketResult::Done) return Lost(result, "send");
        control_out_.erase(control_out_.begin(), control_out_.begin() + static_cast<std::ptrdiff_t>(sent));
    }
    return IoResult::Done;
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

void NetworkPort::OnOption(std::uint8_t verb, std::uint8_t option) {
    switch (verb) {
        case kDo:
            if (option == kComPort) com_port_accepted_ = true;
            QueueOption(WeWill(option) ? kWill : kWont, option);
            break;
        case kDont:
            if (option == kComPort && !com_port_accepted_) com_port_refused_ = true;
            QueueOption(kWont, option);
            break;
        case kWill: QueueOption(WeWantServerTo(option) ? kDo : kDont, option); break;
        case kWont:
            if (option == kComPort && !com_port_accepted_) com_port_refused_ = true;
            QueueOption(kDont, option);
            break;
        default: break;
    }
}

void NetworkPort::OnSubnegotiation() {
    // Only the COM-port answers matter; line and modem state notices, signatures and
    // flow-control answers are taken and left.
    if (sub_.size() < 3 || sub_[0] != kComPort) return;
    const int command = sub_[1];
    const std::uint8_t* value = sub_.data() + 2;
    const std::size_t length = sub_.size() - 2;
    switch (command) {
        case kServerOffset + kSetBaudRate:
            if (length >= 4)
                answered_rate_ = static_cast<int>((std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                                                  (std::uint32_t{value[2]} << 8) | value[3]);
            break;
        case kServerOffset + kSetDataSize: answered_data_size_ = value[0]; break;
        case kServerOffset + kSetParity: answered_parity_ = value[0]; break;
        case kServerOffset + kSetStopSize: answered_stop_size_ = value[0]; break;
        default: break;
    }
}

std::size_t NetworkPort::Decode(const std::uint8_t* raw, std::size_t count, std::uint8_t* out) {
    std::size_t produced = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = raw[i];
        switch (in_state_) {
            case InState::Data:
                if (byte == kIac)
                    in_state_ = InState::Iac;
                else
                    out[produced++] = byte;
                break;
            case InState::Iac:
                if (byte == kIac) {
                    out[produced++] = kIac;
                    in_state_ = InState::Data;
                } else if (byte >= kWill && byte <= kDont) {
                    in_verb_ = byte;
                    in_state_ = InState::Option;
                } else if (byte == kSb) {
                    sub_.clear();
                    in_state_ = InState::Sub;
                } else {
                    in_state_ = InState::Data;  // NOP, go-ahead and the like carry nothing
                }
                break;
            case InState::Option:
                OnOption(in_verb_, byte);
                in_state_ = InState::Data;
                break;
            case InState::Sub:
                if (byte == kIac)
                    in_state_ = InState::SubIac;
                else if (sub_.size() < kMaxSubnegotiation)
                    sub_.push_back(byte);
                break;
            case InState::SubIac:
                if (byte == kIac) {
                    if (sub_.size() < kMaxSubnegotiation) sub_.push_back(kIac);
                    in_state_ = InState::Sub;
                } else {
                    if (byte == kSe) OnSubnegotiation();
                    in_state_ = InState::Data;  // anything else ends a malformed one
                }
                break;
        }
    }
    return produced;
}

IoResult NetworkPort::Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    if (!socket_.IsOpen()) {
        last_error_ = "the connection to " + Where() + " is closed";
        return IoResult::Failed;
    }
    IoResult result = IoResult::WouldBlock;
    for (;;) {
        if (url_.kind == PortUrlKind::Raw) {
            const SocketResult r = socket_.Receive(buffer, capacity, got);
            result = r == SocketResult::Done         ? IoResult::Done
                     : r == SocketResult::WouldBlock ? IoResult::WouldBlock
                                                     : Lost(r, "receive");
            break;
        }
        // Decoded data is never longer than the raw bytes it came from.
        raw_in_.resize(std::min(capacity, kReceiveChunk));
        std::size_t taken = 0;
        const SocketResult r = socket_.Receive(raw_in_.data(), raw_in_.size(), taken);
        if (r == SocketResult::WouldBlock) break;
        if (r != SocketResult::Done) {
            result = Lost(r, "receive");
            break;
        }
        got = Decode(raw_in_.data(), taken, buffer);
        if (got > 0) {
            result = IoResult::Done;
            break;
        }
        // Only commands came: the socket may hold data behind them.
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
    const IoResult control = SendControl();
    if (control != IoResult::Done) return control;
    std::size_t sent = 0;
    if (url_.kind == PortUrlKind::Raw) {
        const SocketResult r = socket_.Send(bytes, count, sent);
        written = sent;
        if (r == SocketResult::Done) return IoResult::Done;
        if (r == SocketResult::WouldBlock) return IoResult::WouldBlock;
        return Lost(r, "send");
    }
    std::size_t from = 0;
    if (half_iac_sent_ && count > 0) {
        const std::uint8_t second = kIac;
        const SocketResult r = socket_.Send(&second, 1, sent);
        if (r == SocketResult::WouldBlock) return IoResult::WouldBlock;
        if (r != SocketResult::Done) return Lost(r, "send");
        half_iac_sent_ = false;
        from = written = 1;
    }
    // Escape a chunk, send what the socket takes, and count the data bytes that went
    // out whole; a 0xFF cut in half is owed its second half.
    const std::size_t end = std::min(count, from + kSendChunk);
    escaped_out_.clear();
    for (std::size_t i = from; i < end; ++i) {
        escaped_out_.push_back(bytes[i]);
        if (bytes[i] == kIac) escaped_out_.push_back(kIac);
    }
    const SocketResult r = socket_.Send(escaped_out_.data(), escaped_out_.size(), sent);
    if (r == SocketResult::WouldBlock) return written > 0 ? IoResult::Done : IoResult::WouldBlock;
    if (r != SocketResult::Done) return Lost(r, "send");
    std::size_t i = from;
    for (std::size_t out = 0; i < end;) {
        const std::size_t size = bytes[i] == kIac ? 2 : 1;
        if (out + size > sent) {
            if (out < sent) half_iac_sent_ = true;  // only a doubled byte can be cut
            break;
        }
        out += size;
        ++i;
    }
    written = i;
    return written > 0 ? IoResult::Done : IoResult::WouldBlock;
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
