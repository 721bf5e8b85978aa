// What an RFC 2217 client sends the board's Telnet server, cut at random into reads.
//
// Input: 8 bytes of cut seed, then the byte stream. Each read is fed from a heap
// copy of exactly its size, so a read outside it is caught. Checks against a plain
// reference decoder of the stream: the data handed on for the chip is exactly the
// stream's data bytes (no byte of a command, whatever the cuts), counted as Feed
// says; the answers stay within kMaxReplyPerByte bytes per byte fed; each refused
// option is refused once; the answers are well-formed Telnet; and the board's own
// bytes escaped for the client decode back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "board/line/telnet_server.h"
#include "fuzz_check.h"

namespace {

using namespace hostdeck::board;
using namespace hostdeck::board::telnet;
using Bytes = std::vector<std::uint8_t>;

bool Accepted(std::uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

// The data bytes of a Telnet stream: IAC IAC is one 0xFF; a verb takes one option
// byte; a subnegotiation runs to IAC SE, IAC IAC inside it being a byte of it, and
// ends early at IAC followed by anything else, which is then a command of its own;
// any other IAC X is a command of two bytes. A command cut off by the end is not data.
struct Decoded {
    Bytes data;
    std::vector<Bytes> commands;  // {verb, option} or {SB, bytes...}
};

Decoded Decode(const Bytes& in) {
    Decoded out;
    std::size_t i = 0;
    const std::size_t n = in.size();
    bool iac_pending = false;  // a subnegotiation ended at an IAC whose command follows
    while (i < n) {
        if (!iac_pending && in[i] != kIac) {
            out.data.push_back(in[i++]);
            continue;
        }
        if (!iac_pending) ++i;  // the IAC
        iac_pending = false;
        if (i >= n) break;
        const std::uint8_t command = in[i++];
        if (command == kIac) {
            out.data.push_back(kIac);
        } else if (command >= kWill && command <= kDont) {
            if (i >= n) break;
            out.commands.push_back({command, in[i++]});
        } else if (command == kSb) {
            Bytes sub{kSb};
            bool ended = false;
            while (i < n && !ended) {
                if (in[i] != kIac) {
                    sub.push_back(in[i++]);
                } else if (i + 1 >= n) {
                    i = n;
                } else if (in[i + 1] == kIac) {
                    sub.push_back(kIac);
                    i += 2;
                } else {
                    ended = true;
                    if (in[i + 1] == kSe) {
                        i += 2;
                    } else {
                        ++i;  // IAC X: X is the next command
                        iac_pending = true;
                    }
                }
            }
            if (ended) out.commands.push_back(sub);
        }
    }
    return out;
}

// The server's answers as a client reads them: commands only, every one whole.
bool WellFormedAnswers(const Bytes& reply, std::vector<Bytes>& commands) {
    std::size_t i = 0;
    while (i < reply.size()) {
        if (reply[i] != kIac || i + 1 >= reply.size()) return false;
        const std::uint8_t command = reply[i + 1];
        if (command >= kWill && command <= kDont) {
            if (i + 2 >= reply.size()) return false;
            commands.push_back({command, reply[i + 2]});
            i += 3;
            continue;
        }
        if (command != kSb) return false;
        Bytes sub{kSb};
        i += 2;
        for (;;) {
            if (i >= reply.size()) return false;
            if (reply[i] != kIac) {
                sub.push_back(reply[i++]);
            } else if (i + 1 < reply.size() && reply[i + 1] == kIac) {
                sub.push_back(kIac);
                i += 2;
            } else if (i + 1 < reply.size() && reply[i + 1] == kSe) {
                i += 2;
                break;
            } else {
                return false;
            }
        }
        commands.push_back(sub);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hostdeck::fuzz::SplitMix random = hostdeck::fuzz::TakeSeed(data, size);

    const Bytes stream(data, data + size);
    const Decoded expected = Decode(stream);

    TelnetServer server(115200);
    std::vector<TelnetDataRun> runs;
    Bytes reply;
    std::size_t counted = 0;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t piece = 1 + static_cast<std::size_t>(random.Below(size - at < 64 ? size - at : 64));
        const auto copy = std::make_unique<std::uint8_t[]>(piece);
        std::memcpy(copy.get(), data + at, piece);
        counted += server.Feed(copy.get(), piece, runs, reply);
        at += piece;
        // Bounded as it goes, not only at the end.
        FUZZ_CHECK(reply.size() <= TelnetServer::kMaxReplyPerByte * at);
    }

    Bytes got;
    for (const TelnetDataRun& run : runs) {
        FUZZ_CHECK(!run.bytes.empty());
        got.insert(got.end(), run.bytes.begin(), run.bytes.end());
    }
    FUZZ_CHECK(counted == got.size());
    FUZZ_CHECK(got == expected.data);
    // Runs change only with the rate.
    for (std::size_t i = 1; i < runs.size(); ++i) FUZZ_CHECK(runs[i].baud != runs[i - 1].baud);

    std::vector<Bytes> answers;
    FUZZ_CHECK(WellFormedAnswers(reply, answers));
    bool refused_ours[256] = {}, refused_theirs[256] = {};
    for (const Bytes& answer : answers) {
        if (answer[0] == kSb) {
            // Only COM-PORT-OPTION is answered in a subnegotiation, with a server code.
            FUZZ_CHECK(answer.size() >= 3 && answer[1] == kComPortOption && answer[2] >= kServerOffset);
            continue;
        }
        const std::uint8_t option = answer[1];
        if (Accepted(option)) continue;
        // An option the server does not have is never agreed to, and refused once.
        FUZZ_CHECK(answer[0] == kWont || answer[0] == kDont);
        bool& refused = answer[0] == kWont ? refused_ours[option] : refused_theirs[option];
        FUZZ_CHECK(!refused);
        refused = true;
    }

    // What the board sends goes out escaped and decodes back to itself.
    Bytes wire;
    TelnetServer::Escape(data, size, wire);
    const Decoded back = Decode(wire);
    FUZZ_CHECK(back.data == stream && back.commands.empty());
    return 0;
}
