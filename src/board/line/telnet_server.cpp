/*
 * Parses the Telnet stream from one client and answers it. Feed runs a byte-at-a-time state
 * machine whose state, pending verb and subnegotiation buffer persist across calls, so a command
 * split between two reads is still completed. Plain bytes go to data in runs tagged with the
 * current rate. Option verbs go to Negotiate, which tracks each option's state per side. A
 * finished COM-PORT subnegotiation goes through Subnegotiation to ComPortCommand, which updates
 * settings_ and queues answers in reply through AnswerComPort. Escape is also used for everything
 * sent to the client.
 */
#include "board/line/telnet_server.h"

#include <cstring>

namespace hostdeck::board {

using namespace telnet;

namespace {

// A subnegotiation longer than this is no COM-PORT command: the rest is dropped.
constexpr std::size_t kMaxSubnegotiation = 64;

bool Accepted(std::uint8_t option) {
    // These are the only options agreed to, in either direction; every other option is refused.
    return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

void AppendData(std::vector<TelnetDataRun>& data, unsigned baud, std::uint8_t byte) {
    // A change of rate starts a new run. Bytes received before and after a SET-BAUDRATE within the
    // same Feed therefore land in separate runs.
    if (data.empty() || data.back().baud != baud) data.push_back({baud, {}});
    data.back().bytes.push_back(byte);
}

}  // namespace

void TelnetServer::Escape(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == kIac) out.push_back(kIac);
    }
}

std::size_t TelnetServer::Feed(const std::uint8_t* bytes, std::size_t count, std::vector<TelnetDataRun>& data,
                               std::vector<std::uint8_t>& reply) {
    // Counts data bytes only, not command bytes, because the caller weighs this against its room.
    std::size_t appended = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        switch (state_) {
            case State::Data:
                if (b == kIac) {
                    state_ = State::Iac;
                } else {
                    AppendData(data, settings_.baud, b);
                    ++appended;
                }
                break;
            case State::Iac:
                if (b == kIac) {
                    AppendData(data, settings_.baud, b);
                    ++appended;
                    state_ = State::Data;
                } else if (b >= kWill && b <= kDont) {
                    verb_ = b;
                    state_ = State::Verb;
                } else if (b == kSb) {
                    sub_.clear();
                    sub_overflow_ = false;
                    state_ = State::Sub;
                } else {
                    state_ = State::Data;  // NOP, GA, AYT and the like carry nothing for the line
                }
                break;
            case State::Verb:
                Negotiate(verb_, b, reply);
                state_ = State::Data;
                break;
            case State::Sub:
                if (b == kIac) {
                    state_ = State::SubIac;
                } else if (sub_.size() < kMaxSubnegotiation) {
                    sub_.push_back(b);
                } else {
                    sub_overflow_ = true;
                }
                break;
            case State::SubIac:
                if (b == kIac) {
                    // An IAC IAC inside a subnegotiation stands for a single literal IAC in its
                    // value.
                    if (sub_.size() < kMaxSubnegotiation)
                        sub_.push_back(b);
                    else
                        sub_overflow_ = true;
                    state_ = State::Sub;
                } else if (b == kSe) {
                    if (!sub_overflow_) Subnegotiation(reply);
                    state_ = State::Data;
                } else {
                    // An unterminated subnegotiation: it ends here and the byte is
                    // the command that followed its IAC.
                    if (!sub_overflow_) Subnegotiation(reply);
                    state_ = State::Iac;
                    // The byte is processed again in the Iac state. When i is 0, the unsigned wrap
                    // followed by the loop's ++i brings it back to 0.
                    --i;
                }
                break;
        }
    }
    return appended;
}

void TelnetServer::Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply) {
    // Answer only what changes an option's state, so that two sides that both
    // answer every request do not loop, and refuse an option once: a client that
    // asks again and again (and reads nothing) would otherwise fill the board with
    // refusals.
    auto send = [&](std::uint8_t answer) { reply.insert(reply.end(), {kIac, answer, option}); };
    switch (verb) {
        case kWill:
            if (!Accepted(option)) {
                if (!refused_theirs_[option]) send(kDont);
                refused_theirs_[option] = true;
            } else if (!theirs_[option]) {
                theirs_[option] = true;
                send(kDo);
            }
            break;
        case kWont:
            if (theirs_[option]) {
                theirs_[option] = false;
                send(kDont);
            }
            break;
        case kDo:
            if (!Accepted(option)) {
                if (!refused_ours_[option]) send(kWont);
                refused_ours_[option] = true;
            } else if (!ours_[option]) {
                ours_[option] = true;
                send(kWill);
            }
            break;
        case kDont:
            if (ours_[option]) {
                ours_[option] = false;
                send(kWont);
            }
            break;
        default: break;
    }
}

void TelnetServer::Subnegotiation(std::vector<std::uint8_t>& reply) {
    if (sub_.size() < 2 || sub_[0] != kComPortOption) return;
    // The value is everything after the option and command bytes, with IAC doubling already undone
    // by Feed.
    const std::vector<std::uint8_t> value(sub_.begin() + 2, sub_.end());
    ComPortCommand(sub_[1], value, reply);
}

void TelnetServer::AnswerComPort(std::uint8_t command, const std::vector<std::uint8_t>& value,
                                 std::vector<std::uint8_t>& reply) {
    // The answer's command code is the request's code plus kServerOffset, and its value is escaped
    // like any data.
    reply.insert(reply.end(), {kIac, kSb, kComPortOption, static_cast<std::uint8_t>(command + kServerOffset)});
    Escape(value.data(), value.size(), reply);
    reply.insert(reply.end(), {kIac, kSe});
}

void TelnetServer::ComPortCommand(std::uint8_t command, const std::vector<std::uint8_t>& value,
                                  std::vector<std::uint8_t>& reply) {
    TelnetLineSettings& s = settings_;
    // A value of 0 asks for the setting in force; one out of range is refused by
    // answering with the setting in force.
    auto one = [&](std::uint8_t& setting, std::uint8_t low, std::uint8_t high) {
        // A value of the wrong length gets no answer. For data size, 0 lies below 5 and is
        // answered with the current size; 7 is stored and echoed; 9 is refused and answered with
        // the current size.
        if (value.size() != 1) return;
        if (value[0] >= low && value[0] <= high) setting = value[0];
        AnswerComPort(command, {setting}, reply);
    };
    switch (command) {
        case kSignature:
            if (value.empty()) {
                static const char kName[] = "qz4702-board";
                AnswerComPort(command, std::vector<std::uint8_t>(kName, kName + std::strlen(kName)), reply);
            }
            break;
        case kSetBaudRate: {
            if (value.size() != 4) return;
            // The value is read most significant byte first. For example, {0x00, 0x01, 0xC2, 0x00}
            // is 0x0001C200, which is 115200.
            const unsigned asked = (unsigned{value[0]} << 24) | (unsigned{value[1]} << 16) | (unsigned{value[2]} << 8) |
                                   unsigned{value[3]};
            if (asked != 0) s.baud = asked;
            // Until a rate is set, the client is told unset_baud_, but s.baud stays 0, so data
            // runs and LineRate still report 0.
            const unsigned now = s.baud != 0 ? s.baud : unset_baud_;
            AnswerComPort(command,
                          {static_cast<std::uint8_t>(now >> 24), static_cast<std::uint8_t>(now >> 16),
                           static_cast<std::uint8_t>(now >> 8), static_cast<std::uint8_t>(now)},
                          reply);
            break;
        }
        case kSetDataSize: one(s.data_size, 5, 8); break;
        case kSetParity: one(s.parity, 1, 5); break;
        case kSetStopSize: one(s.stop_size, 1, 3); break;
        case kSetControl: {
            if (value.size() != 1) return;
            std::uint8_t answer = value[0];
            switch (value[0]) {
                // Values 0, 4, 7, 10 and 13 are queries answered with the current state, while the
                // set values are stored and echoed back as asked.
                case 0: answer = s.flow; break;
                case 1:
                case 2:
                case 3:
                case 17:
                case 18:
                case 19: s.flow = value[0]; break;
                // The break state is answered as 5 for on and 6 for off.
                case 4: answer = s.break_on ? 5 : 6; break;
                case 5:
                case 6: s.break_on = value[0] == 5; break;
                case 7: answer = s.dtr ? 8 : 9; break;
                case 8:
                case 9: s.dtr = value[0] == 8; break;
                case 10: answer = s.rts ? 11 : 12; break;
                case 11:
                case 12: s.rts = value[0] == 11; break;
                case 13: answer = s.inbound_flow; break;
                case 14:
                case 15:
                case 16: s.inbound_flow = value[0]; break;
                default: return;  // no such control: nothing to answer
            }
            AnswerComPort(command, {answer}, reply);
            break;
        }
        case kSetLineStateMask:
        case kSetModemStateMask:
        case kPurgeData:
            // Nothing to notify and nothing buffered apart from the line itself: acknowledged as asked.
            if (value.size() == 1) AnswerComPort(command, value, reply);
            break;
        // Any other command code gets no answer.
        default: break;  // notifications and flow-control suspension need no answer
    }
}

}  // namespace hostdeck::board
