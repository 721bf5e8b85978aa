// What an RFC 2217 server sends, fed to the client's Telnet codec in random cuts,
// with random sends of its answers (taken whole, in part, refused, or failing) and
// random data messages written between the reads.
//
// Input: 8 bytes of seed for the cuts and the sends, then the server's byte stream.
// Checks: the data out of each piece is never longer than the piece (the output buffer
// is exactly that long, as is the input copy: ASan sees any byte beyond); the data out
// equals what a plain reference decoder gives for the whole stream at once (a prefix of
// it when the codec stopped because the answers were not taken or binary was refused);
// the queue of answers stays within its bound; and the bytes that went to the server,
// read back by the same reference decoder, are exactly the data bytes counted as
// written (plus the 0xFF whose second half a failed send left owed).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "fuzz_check.h"
#include "link/telnet_client_codec.h"

namespace {

using namespace hostdeck;
using namespace hostdeck::telnet;
using Bytes = std::vector<std::uint8_t>;

struct Reference {
    Bytes data;
    bool endless = false;  // a subnegotiation ran past its limit
};

// Telnet as RFC 854/855 define it, the whole stream at once: IAC IAC is a 0xFF; IAC
// and a verb take one option byte; IAC SB runs to IAC SE, where IAC IAC is one byte of
// it and IAC with anything else ends it and is read again as a command.
Reference Decode(const Bytes& s) {
    Reference out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != kIac) {
            out.data.push_back(s[i++]);
            continue;
        }
        if (i + 1 >= s.size()) break;
        const std::uint8_t command = s[i + 1];
        if (command == kIac) {
            out.data.push_back(kIac);
            i += 2;
        } else if (command >= kWill && command <= kDont) {
            i += 3;
        } else if (command == kSb) {
            std::size_t j = i + 2;
            std::size_t length = 0;
            for (;;) {
                if (j >= s.size()) return out;
                if (s[j] != kIac) {
                    ++j;
                } else if (j + 1 >= s.size()) {
                    return out;
                } else if (s[j + 1] == kIac) {
                    j += 2;
                } else {
                    break;
                }
                if (++length > TelnetClientCodec::kSubnegotiationLimit) {
                    out.endless = true;
                    return out;
                }
            }
            i = s[j + 1] == kSe ? j + 2 : j;  // a command inside: read again from its IAC
        } else {
            i += 2;
        }
    }
    return out;
}

// Takes what a script of random steps says, keeping what went.
struct RandomSink : WireSink {
    explicit RandomSink(fuzz::SplitMix& random) : random_(random) {}
    WireResult Send(const std::uint8_t* bytes, std::size_t count, std::size_t& sent) override {
        sent = 0;
        const auto pick = random_.Below(16);
        if (pick == 0 && failures_allowed) return WireResult::Failed;
        if (pick < 3 && !drain_all) return WireResult::Full;
        sent = drain_all || pick > 10 ? count : static_cast<std::size_t>(random_.Below(count + 1));
        if (sent == 0) return WireResult::Full;
        wire.insert(wire.end(), bytes, bytes + sent);
        return WireResult::Sent;
    }
    Bytes wire;
    bool drain_all = false;
    bool failures_allowed = true;

private:
    fuzz::SplitMix& random_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unsigned long long seed = 0;
    const std::size_t seedBytes = size < 8 ? size : 8;
    for (std::size_t i = 0; i < seedBytes; ++i) seed = (seed << 8) | data[i];
    const Bytes stream(data + seedBytes, data + size);
    fuzz::SplitMix random(seed);

    const Reference expected = Decode(stream);
    TelnetClientCodec codec;
    if (random.Below(2) == 0) codec.RequestOptions();
    if (random.Below(4) == 0) codec.QueueLineSettings(static_cast<std::uint32_t>(random.Next()));
    RandomSink sink(random);
    Bytes got;
    Bytes written;  // the data the codec counted as gone to the server
    Bytes message;
    std::size_t messageAt = 0;

    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + random.Below(300));
        const Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(at + n));
        Bytes out(n);
        const std::size_t produced = codec.Decode(piece.data(), n, out.data());
        FUZZ_CHECK(produced <= n);
        got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced));
        at += n;
        FUZZ_CHECK(codec.ControlQueued() <= TelnetClientCodec::kControlLimit + 1);

        const auto action = random.Below(4);
        if (action == 0) {
            (void)codec.SendControl(sink);
        } else if (action == 1) {
            if (messageAt >= message.size()) {
                message.assign(1 + random.Below(40), 0);
                for (auto& byte : message)
                    byte = random.Below(3) == 0 ? kIac : static_cast<std::uint8_t>(random.Next());
                messageAt = 0;
            }
            const bool owed = codec.OwesHalfIac();
            std::size_t count = 0;
            const WireResult result =
                codec.WriteData(sink, message.data() + messageAt, message.size() - messageAt, count);
            FUZZ_CHECK(count <= message.size() - messageAt);
            written.insert(written.end(), message.begin() + static_cast<std::ptrdiff_t>(messageAt),
                           message.begin() + static_cast<std::ptrdiff_t>(messageAt + count));
            messageAt += count;
            if (result == WireResult::Failed) {
                FUZZ_CHECK(!codec.OwesHalfIac());
                if (owed && count == 0) written.push_back(kIac);  // the half that went, finished later
                messageAt = message.size();                       // the message is dropped
            }
        }
        FUZZ_CHECK(codec.ControlQueued() <= TelnetClientCodec::kControlLimit + 1);
    }

    const TelnetClientCodec::Fault fault = codec.GetFault();
    if (fault == TelnetClientCodec::Fault::None || fault == TelnetClientCodec::Fault::EndlessSubnegotiation) {
        FUZZ_CHECK(got == expected.data);
        FUZZ_CHECK(expected.endless == (fault == TelnetClientCodec::Fault::EndlessSubnegotiation));
    } else {
        FUZZ_CHECK(got.size() <= expected.data.size());
        FUZZ_CHECK(std::equal(got.begin(), got.end(), expected.data.begin()));
    }

    // Everything owed goes out; what the server reads back is the data counted as written.
    sink.drain_all = true;
    sink.failures_allowed = false;
    FUZZ_CHECK(codec.SendControl(sink) == WireResult::Sent);
    FUZZ_CHECK(codec.OwesHalfIac() || codec.ControlQueued() == 0);
    FUZZ_CHECK(Decode(sink.wire).data == written);
    return 0;
}
