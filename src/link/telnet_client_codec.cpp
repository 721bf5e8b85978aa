#include "link/telnet_client_codec.h"

#include <algorithm>

namespace hostdeck {

using namespace telnet;

namespace {

// What a subnegotiation keeps: the option, the command and a value of up to 4 bytes
// is all a COM-port answer holds; the rest is counted, not kept.
constexpr std::size_t kSubnegotiationKept = 16;

// The options this side performs, and the ones it asks the server to perform.
bool WeWill(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead || option == kComPort; }
bool WeWantServerTo(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

}  // namespace

void TelnetClientCodec::Fail(Fault fault) {
    if (fault_ == Fault::None) fault_ = fault;
}

void TelnetClientCodec::Queue(std::initializer_list<std::uint8_t> bytes) {
    if (fault_ != Fault::None) return;
    if (control_.size() + bytes.size() > kControlLimit) {
        Fail(Fault::NotReading);
        return;
    }
    control_.insert(control_.end(), bytes);
}

void TelnetClientCodec::Ask(std::uint8_t verb, std::uint8_t option) {
    Q& state = verb == kWill ? us_[option] : him_[option];
    if (state != Q::No) return;
    state = Q::WantYes;
    Queue({kIac, verb, option});
}

void TelnetClientCodec::RequestOptions() {
    Ask(kWill, kComPort);
    Ask(kWill, kBinary);
    Ask(kDo, kBinary);
    Ask(kWill, kSuppressGoAhead);
    Ask(kDo, kSuppressGoAhead);
}

void TelnetClientCodec::QueueComPort(std::uint8_t command, const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> bytes{kIac, kSb, kComPort, command};
    for (const std::uint8_t byte : value) {
        bytes.push_back(byte);
        if (byte == kIac) bytes.push_back(kIac);
    }
    bytes.insert(bytes.end(), {kIac, kSe});
    if (fault_ != Fault::None) return;
    if (control_.size() + bytes.size() > kControlLimit) {
        Fail(Fault::NotReading);
        return;
    }
    control_.insert(control_.end(), bytes.begin(), bytes.end());
}

void TelnetClientCodec::QueueLineSettings(std::uint32_t rate) {
    QueueComPort(kSetBaudRate, {static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
                                static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)});
    QueueComPort(kSetDataSize, {8});
    QueueComPort(kSetParity, {kParityNone});
    QueueComPort(kSetStopSize, {kStopBitsTwo});
    QueueComPort(kSetControl, {kControlNoFlow});
    QueueComPort(kSetControl, {kControlDtrOff});
    QueueComPort(kSetControl, {kControlRtsOff});
}

void TelnetClientCodec::OnOption(std::uint8_t verb, std::uint8_t option) {
    // RFC 1143: a request for the state an option is in, or an answer to this side's
    // own request, is not answered; a change of state is, once.
    switch (verb) {
        case kDo: {
            Q& state = us_[option];
            if (state == Q::No) {
                if (WeWill(option)) state = Q::Yes;
                Queue({kIac, WeWill(option) ? kWill : kWont, option});
            } else if (state == Q::WantYes) {
                state = Q::Yes;
            } else if (state == Q::WantNo) {
                state = Q::No;
            }
            break;
        }
        case kDont: {
            Q& state = us_[option];
            if (option == kComPort && state == Q::WantYes) com_port_refused_ = true;
            if (option == kBinary && state != Q::No) Fail(Fault::BinaryRefused);
            if (state == Q::Yes) Queue({kIac, kWont, option});
            state = Q::No;
            break;
        }
        case kWill: {
            Q& state = him_[option];
            if (state == Q::No) {
                if (WeWantServerTo(option)) state = Q::Yes;
                Queue({kIac, WeWantServerTo(option) ? kDo : kDont, option});
            } else if (state == Q::WantYes) {
                state = Q::Yes;
            } else if (state == Q::WantNo) {
                state = Q::No;
            }
            break;
        }
        case kWont: {
            Q& state = him_[option];
            // A server answering the COM-port request with the wrong verb still refuses it.
            if (option == kComPort && us_[kComPort] == Q::WantYes) com_port_refused_ = true;
            if (option == kBinary && state != Q::No) Fail(Fault::BinaryRefused);
            if (state == Q::Yes) Queue({kIac, kDont, option});
            state = Q::No;
            break;
        }
        default: break;
    }
}

void TelnetClientCodec::OnSubnegotiation() {
    // Only the COM-port answers matter; line and modem state notices, signatures and
    // flow-control answers are taken and left.
    if (sub_.size() < 3 || sub_[0] != kComPort) return;
    const std::uint8_t* value = sub_.data() + 2;
    const std::size_t length = sub_.size() - 2;
    switch (sub_[1]) {
        case kServerOffset + kSetBaudRate:
            if (length >= 4)
                answered_rate_ = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                                 (std::uint32_t{value[2]} << 8) | value[3];
            break;
        case kServerOffset + kSetDataSize: answered_data_size_ = value[0]; break;
        case kServerOffset + kSetParity: answered_parity_ = value[0]; break;
        case kServerOffset + kSetStopSize: answered_stop_size_ = value[0]; break;
        default: break;
    }
}

std::size_t TelnetClientCodec::Decode(const std::uint8_t* raw, std::size_t count, std::uint8_t* out) {
    std::size_t produced = 0;
    for (std::size_t i = 0; i < count && fault_ == Fault::None; ++i) {
        const std::uint8_t byte = raw[i];
        switch (in_state_) {
            case InState::Data:
                if (byte == kIac)
                    in_state_ = InState::Iac;
                else
                    out[produced++] = byte;
                break;
            case InState::Iac:
            case InState::SubIac:
                if (byte == kIac) {
                    if (in_state_ == InState::Iac) {
                        out[produced++] = kIac;
                        in_state_ = InState::Data;
                        break;
                    }
                    if (sub_.size() < kSubnegotiationKept) sub_.push_back(kIac);
                    ++sub_length_;
                    in_state_ = InState::Sub;
                    if (sub_length_ > kSubnegotiationLimit) Fail(Fault::EndlessSubnegotiation);
                    break;
                }
                // Inside a subnegotiation only IAC IAC and IAC SE belong to it: any other
                // command ends it unprocessed and is taken as a command.
                if (byte == kSe && in_state_ == InState::SubIac) {
                    OnSubnegotiation();
                    in_state_ = InState::Data;
                } else if (byte >= kWill && byte <= kDont) {
                    in_verb_ = byte;
                    in_state_ = InState::Option;
                } else if (byte == kSb) {
                    sub_.clear();
                    sub_length_ = 0;
                    in_state_ = InState::Sub;
                } else {
                    in_state_ = InState::Data;  // NOP, go-ahead, a stray SE and the like carry nothing
                }
                break;
            case InState::Option:
                OnOption(in_verb_, byte);
                in_state_ = InState::Data;
                break;
            case InState::Sub:
                if (byte == kIac) {
                    in_state_ = InState::SubIac;
                    break;
                }
                if (sub_.size() < kSubnegotiationKept) sub_.push_back(byte);
                if (++sub_length_ > kSubnegotiationLimit) Fail(Fault::EndlessSubnegotiation);
                break;
        }
    }
    return produced;
}

WireResult TelnetClientCodec::Failed() {
    // The message is dropped with this failure: a 0xFF it cut in half still owes the
    // server its second half, or the server would take the next byte for a command.
    if (half_iac_sent_) {
        control_.insert(control_.begin(), kIac);
        half_iac_sent_ = false;
    }
    return WireResult::Failed;
}

WireResult TelnetClientCodec::SendControl(WireSink& sink) {
    // Never between the two halves of an escaped data byte.
    while (!control_.empty() && !half_iac_sent_) {
        std::size_t sent = 0;
        const WireResult result = sink.Send(control_.data(), control_.size(), sent);
        if (result != WireResult::Sent) return result;
        if (sent == 0) return WireResult::Full;  // never spin on a sink that takes nothing
        control_.erase(control_.begin(),
                       control_.begin() + static_cast<std::ptrdiff_t>(std::min(sent, control_.size())));
    }
    return WireResult::Sent;
}

WireResult TelnetClientCodec::WriteData(WireSink& sink, const std::uint8_t* bytes, std::size_t count,
                                        std::size_t& written) {
    written = 0;
    const WireResult control = SendControl(sink);
    if (control == WireResult::Failed) return Failed();
    if (control != WireResult::Sent || count == 0) return control;
    std::size_t sent = 0;
    std::size_t from = 0;
    if (half_iac_sent_) {
        const std::uint8_t second = kIac;
        const WireResult result = sink.Send(&second, 1, sent);
        if (result == WireResult::Failed) return Failed();
        if (result != WireResult::Sent || sent == 0) return WireResult::Full;
        half_iac_sent_ = false;
        from = written = 1;
        if (from == count) return WireResult::Sent;
    }
    // Escape a chunk, send what the sink takes, and count the data bytes that went out
    // whole; a 0xFF cut in half is owed its second half.
    const std::size_t end = std::min(count, from + kSendChunk);
    escaped_.clear();
    for (std::size_t i = from; i < end; ++i) {
        escaped_.push_back(bytes[i]);
        if (bytes[i] == kIac) escaped_.push_back(kIac);
    }
    const WireResult result = sink.Send(escaped_.data(), escaped_.size(), sent);
    if (result == WireResult::Failed) return Failed();
    if (result != WireResult::Sent) return written > 0 ? WireResult::Sent : WireResult::Full;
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
    return written > 0 ? WireResult::Sent : WireResult::Full;
}

}  // namespace hostdeck
