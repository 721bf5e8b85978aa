#include "link/telnet_client_codec.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace hostdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Fault = TelnetClientCodec::Fault;
constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254, NOP = 241;

// Takes everything, or follows a script of what each send does (how many bytes it
// takes, or Full, or Failed), and keeps what went.
struct RecordingSink : WireSink {
    struct Step {
        WireResult result;
        std::size_t most;
    };
    std::deque<Step> script;
    Bytes wire;
    WireResult Send(const std::uint8_t* bytes, std::size_t count, std::size_t& sent) override {
        sent = 0;
        Step step{WireResult::Sent, SIZE_MAX};
        if (!script.empty()) {
            step = script.front();
            script.pop_front();
        }
        if (step.result != WireResult::Sent) return step.result;
        sent = std::min(count, step.most);
        wire.insert(wire.end(), bytes, bytes + sent);
        return WireResult::Sent;
    }
};

struct Decoded {
    Bytes data;
    Bytes control;
};

// Feeds raw in pieces of at most cut bytes; what came out and what the codec owes.
Decoded Feed(TelnetClientCodec& codec, const Bytes& raw, std::size_t cut) {
    Decoded out;
    for (std::size_t at = 0; at < raw.size(); at += cut) {
        const std::size_t n = std::min(cut, raw.size() - at);
        Bytes piece(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        Bytes data(n);
        const std::size_t got = codec.Decode(piece.data(), n, data.data());
        EXPECT_LE(got, n);
        out.data.insert(out.data.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(got));
    }
    RecordingSink sink;
    EXPECT_EQ(codec.SendControl(sink), WireResult::Sent);
    out.control = sink.wire;
    return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(TelnetClientCodec, StreamsGiveTheirDataAndTheAnswersOwedWhereverTheyAreCut) {
    struct Case {
        const char* name;
        bool requested;  // this side's requests went out first (as an open does)
        Bytes raw;
        Bytes data;
        Bytes answers;  // after the requests, when there were any
    };
    const Case cases[] = {
        {"plain data", false, Text("abc"), Text("abc"), {}},
        {"doubled 0xFF is one data byte", false, {'a', IAC, IAC, 'b', IAC, IAC}, {'a', IAC, 'b', IAC}, {}},
        {"no-ops and go-aheads carry nothing", false, {'a', IAC, NOP, 'b', IAC, 249, IAC, SE, 'c'}, Text("abc"), {}},
        {"an option not performed is refused",
         false,
         {IAC, WILL, 1, 'x', IAC, DO, 24},
         Text("x"),
         {IAC, DONT, 1, IAC, WONT, 24}},
        {"answers to our requests are not answered",
         true,
         {IAC, DO, 44, IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 3},
         {},
         {}},
        {"a request for the state an option is in is not answered",
         true,
         {IAC, DO, 3, IAC, DO, 3, IAC, WILL, 3, IAC, WILL, 3},
         {},
         {}},
        {"each change of state is answered once",
         true,
         {IAC, DO, 3, IAC, DONT, 3, IAC, DONT, 3, IAC, DO, 3, IAC, WILL, 3, IAC, WONT, 3, IAC, WONT, 3},
         {},
         {IAC, WONT, 3, IAC, WILL, 3, IAC, DONT, 3}},
        {"a COM-port notice is no data", false, {'x', IAC, SB, 44, 107, 0x30, IAC, SE, 'y'}, Text("xy"), {}},
        {"a subnegotiation cut by a new one: both are commands",
         false,
         Cat({{IAC, SB, 44, 107, 0x30, IAC, SB, 0x0A, 0x00, 0x06, 0x00, 0x01, 0x02, 0x03, 0x04, IAC, SE}, Text("ok")}),
         Text("ok"),
         {}},
        {"a subnegotiation cut by an option: the option is a command",
         false,
         Cat({{IAC, SB, 44, 107, 0x30, IAC, WILL, 0x0A}, Text("ok")}),
         Text("ok"),
         {IAC, DONT, 0x0A}},
        {"a subnegotiation cut by a no-op ends there", false, {IAC, SB, 44, 101, IAC, NOP, 'A'}, Text("A"), {}},
        {"0xFF doubled inside a subnegotiation stays in it",
         false,
         {IAC, SB, 44, 101, IAC, IAC, 'q', IAC, SE, 'z'},
         Text("z"),
         {}},
    };
    for (const Case& c : cases) {
        for (const std::size_t cut : {c.raw.size(), std::size_t{1}, std::size_t{2}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(cut));
            TelnetClientCodec codec;
            Bytes requests;
            if (c.requested) {
                codec.RequestOptions();
                RecordingSink sink;
                ASSERT_EQ(codec.SendControl(sink), WireResult::Sent);
                requests = sink.wire;
                EXPECT_EQ(requests, (Bytes{IAC, WILL, 44, IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3}));
            }
            const Decoded out = Feed(codec, c.raw, cut);
            EXPECT_EQ(out.data, c.data);
            EXPECT_EQ(out.control, c.answers);
            EXPECT_EQ(codec.GetFault(), Fault::None);
        }
    }
}

TEST(TelnetClientCodec, ComPortAnswersAreReadWholeAndAsUnsigned) {
    TelnetClientCodec codec;
    codec.RequestOptions();
    const Bytes raw{IAC, DO,  44, IAC, SB, 44, 101, 0x80, 0x00, 0x00, 0x01, IAC, SE, IAC, SB, 44,  102,
                    8,   IAC, SE, IAC, SB, 44, 103, 1,    IAC,  SE,   IAC,  SB,  44, 104, 2,  IAC, SE};
    EXPECT_TRUE(Feed(codec, raw, 1).data.empty());
    EXPECT_TRUE(codec.ComPortAccepted());
    EXPECT_EQ(codec.AnsweredRate(), 0x80000001u);
    EXPECT_EQ(codec.AnsweredDataSize(), 8);
    EXPECT_EQ(codec.AnsweredParity(), 1);
    EXPECT_EQ(codec.AnsweredStopSize(), 2);

    // An escaped 0xFF in the value; a rate answer too short to hold a rate is none.
    TelnetClientCodec other;
    Feed(other, {IAC, SB, 44, 101, 0, 0, 0, IAC, SE}, 3);
    EXPECT_FALSE(other.AnsweredRate().has_value());
    Feed(other, {IAC, SB, 44, 101, 0, 0, IAC, IAC, 0, IAC, SE}, 3);
    EXPECT_EQ(other.AnsweredRate(), 0xFF00u);
}

TEST(TelnetClientCodec, RefusalsOfWhatThisSideAskedForAreSeen) {
    struct Case {
        Bytes raw;
        bool comPortRefused;
        Fault fault;
    };
    const Case cases[] = {
        {{IAC, DONT, 44}, true, Fault::None},
        {{IAC, WONT, 44}, true, Fault::None},
        {{IAC, DO, 44, IAC, DONT, 44}, false, Fault::None},  // withdrawn later: not a refusal of the open
        {{IAC, DONT, 0}, false, Fault::BinaryRefused},
        {{IAC, WONT, 0}, false, Fault::BinaryRefused},
        {{IAC, DO, 0, IAC, WILL, 0, IAC, WONT, 0}, false, Fault::BinaryRefused},  // turned off later
        {{IAC, DONT, 3, IAC, WONT, 3}, false, Fault::None},                       // no go-ahead is not needed
    };
    for (const Case& c : cases) {
        TelnetClientCodec codec;
        codec.RequestOptions();
        Feed(codec, c.raw, 1);
        EXPECT_EQ(codec.ComPortRefused(), c.comPortRefused);
        EXPECT_EQ(codec.GetFault(), c.fault);
    }
    // Not asked for, binary refused is no news.
    TelnetClientCodec quiet;
    Feed(quiet, {IAC, WONT, 0, IAC, DONT, 0}, 1);
    EXPECT_EQ(quiet.GetFault(), Fault::None);
}

TEST(TelnetClientCodec, AServerThatDoesNotReadOrNeverEndsASubnegotiationIsAFaultAtTheBound) {
    // Toggling an option, never taking the answers: the queue stops at its bound.
    TelnetClientCodec toggled;
    toggled.RequestOptions();
    Bytes flood;
    for (int i = 0; i < 2000; ++i) flood.insert(flood.end(), {IAC, DO, 3, IAC, DONT, 3});
    Bytes out(flood.size());
    EXPECT_EQ(toggled.Decode(flood.data(), flood.size(), out.data()), 0u);
    EXPECT_EQ(toggled.GetFault(), Fault::NotReading);
    EXPECT_LE(toggled.ControlQueued(), TelnetClientCodec::kControlLimit);
    EXPECT_GT(toggled.ControlQueued(), TelnetClientCodec::kControlLimit - 8);

    // The same toggles taken by a reading server never pile up.
    TelnetClientCodec read;
    read.RequestOptions();
    RecordingSink sink;
    for (std::size_t at = 0; at < flood.size(); at += 60) {
        read.Decode(flood.data() + at, std::min<std::size_t>(60, flood.size() - at), out.data());
        ASSERT_EQ(read.SendControl(sink), WireResult::Sent);
    }
    EXPECT_EQ(read.GetFault(), Fault::None);

    // Data before an endless subnegotiation comes out; nothing after the fault does.
    TelnetClientCodec endless;
    Bytes raw = Cat({Text("ab"), {IAC, SB, 44}});
    raw.resize(raw.size() + TelnetClientCodec::kSubnegotiationLimit, 'x');
    raw.insert(raw.end(), {IAC, SE, 'c'});
    const Decoded decoded = Feed(endless, raw, 1000);
    EXPECT_EQ(decoded.data, Text("ab"));
    EXPECT_EQ(endless.GetFault(), Fault::EndlessSubnegotiation);
    // One byte shorter is still a subnegotiation.
    TelnetClientCodec longest;
    raw.erase(raw.begin() + 5);
    EXPECT_EQ(Feed(longest, raw, 1000).data, Text("abc"));
    EXPECT_EQ(longest.GetFault(), Fault::None);
}

TEST(TelnetClientCodec, DataGoesOutEscapedAndAHalfSentByteIsFinishedFirst) {
    TelnetClientCodec codec;
    codec.RequestOptions();
    RecordingSink sink;
    const Bytes message{'a', IAC, 'b'};
    // The requests go first and whole; then the socket takes "a" and half the 0xFF.
    sink.script = {{WireResult::Sent, SIZE_MAX}, {WireResult::Sent, 2}};
    std::size_t written = 0;
    ASSERT_EQ(codec.WriteData(sink, message.data(), message.size(), written), WireResult::Sent);
    EXPECT_EQ(written, 1u);
    // The rest from the 0xFF: its second half, then "b".
    ASSERT_EQ(codec.WriteData(sink, message.data() + 1, 2, written), WireResult::Sent);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(sink.wire,
              Cat({{IAC, WILL, 44, IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3}, {'a', IAC, IAC, 'b'}}));
    // A full socket takes nothing.
    sink.script = {{WireResult::Full, 0}};
    EXPECT_EQ(codec.WriteData(sink, message.data(), message.size(), written), WireResult::Full);
    EXPECT_EQ(written, 0u);
}

TEST(TelnetClientCodec, AFailedSendDropsItsMessageAndTheNextMessageGoesOutWhole) {
    TelnetClientCodec codec;
    RecordingSink sink;
    const Bytes first{1, IAC, 2};
    const Bytes next{3, 4, IAC, 5};
    std::size_t written = 0;
    // Half the 0xFF goes; sending its second half fails and the message is dropped.
    sink.script = {{WireResult::Sent, 2}, {WireResult::Failed, 0}};
    ASSERT_EQ(codec.WriteData(sink, first.data(), first.size(), written), WireResult::Sent);
    ASSERT_EQ(written, 1u);
    EXPECT_EQ(codec.WriteData(sink, first.data() + 1, 2, written), WireResult::Failed);
    EXPECT_EQ(written, 0u);
    // The next message: every one of its bytes goes out, after the owed half.
    ASSERT_EQ(codec.WriteData(sink, next.data(), next.size(), written), WireResult::Sent);
    EXPECT_EQ(written, next.size());
    EXPECT_EQ(sink.wire, (Bytes{1, IAC, IAC, 3, 4, IAC, IAC, 5}));
    // Read back as the server reads it: the dropped message's 0xFF, then the new one whole.
    TelnetClientCodec server;
    Bytes data(sink.wire.size());
    data.resize(server.Decode(sink.wire.data(), sink.wire.size(), data.data()));
    EXPECT_EQ(data, (Bytes{1, IAC, 3, 4, IAC, 5}));
}

}  // namespace
}  // namespace hostdeck
