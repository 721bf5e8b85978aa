// The board's RFC 2217 codec on byte tables: what the client sends, what the chip
// gets as data and what the client is answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/line/telnet_server.h"

namespace hostdeck::board {
namespace {

using namespace telnet;
using Bytes = std::vector<std::uint8_t>;

// Collects what one or more Feed calls produce: the runs of data bytes meant for the chip, each
// tagged with the line rate in force, and the bytes the server answers to the client. Every test
// compares against these fields.
struct Fed {
    // Joining the runs lets a test check the payload without caring where the server split it into
    // runs.
    Bytes data;  // every run's bytes, in order
    // Each run is a stretch of data that arrived under one rate; a rate change in the stream
    // starts a new run, as the split test shows.
    std::vector<TelnetDataRun> runs;
    // Reply bytes come out already in telnet form, so they can be compared byte for byte with
    // negotiation sequences and with ComPort frames.
    Bytes reply;
};

// Feeds the whole buffer in one call. Feed appends to runs and reply, so the same Fed could
// collect several calls.
Fed FeedAll(TelnetServer& server, const Bytes& in) {
    Fed out;
    server.Feed(in.data(), in.size(), out.runs, out.reply);
    for (const auto& run : out.runs) out.data.insert(out.data.end(), run.bytes.begin(), run.bytes.end());
    return out;
}

// Builds an RFC 2217 subnegotiation: IAC SB, the option, the command, the escaped value, then IAC
// SE. The tests also use it for expected answers, with the server's command code (client code plus
// 100, e.g. 101 for the rate) given as a number.
Bytes ComPort(std::uint8_t command, Bytes value) {
    Bytes out{kIac, kSb, kComPortOption, command};
    // Without escaping, a 0xFF inside a value would read as IAC and end the frame early, as the
    // "rate holding 0xFF" case would show.
    TelnetServer::Escape(value.data(), value.size(), out);
    out.insert(out.end(), {kIac, kSe});
    return out;
}

TEST(TelnetServer, DataPassesWithIacDoubledBothWaysAndCommandsNeverBecomeData) {
    TelnetServer server;
    // NOP (241), Go-Ahead (249), Are-You-There (246) and an option request between data bytes.
    const Fed fed =
        FeedAll(server, {0x01, kIac, kIac, 0x02, kIac, 241, 0x03, kIac, 249, kIac, 246, kIac, kWill, kBinary, 0x04});
    // IAC IAC gives one 0xFF. NOP, Go-Ahead and Are-You-There are dropped, and IAC WILL BINARY is
    // consumed, so only the five plain bytes remain.
    EXPECT_EQ(fed.data, (Bytes{0x01, 0xFF, 0x02, 0x03, 0x04}));
    // Are-You-There draws no answer here: the only reply is the DO BINARY that accepts the
    // client's WILL.
    EXPECT_EQ(fed.reply, (Bytes{kIac, kDo, kBinary}));

    Bytes out;
    const Bytes message{0xFF, 0x00, 0xFF, 0xFF, 0x10};
    // Every 0xFF is doubled and nothing else changes: five bytes with three 0xFF become eight.
    TelnetServer::Escape(message.data(), message.size(), out);
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x10}));
}

TEST(TelnetServer, AcceptsBinaryGoAheadSuppressionAndComPortControlAndRefusesTheRest) {
    constexpr std::uint8_t kEcho = 1, kTerminalType = 24;
    const struct {
        Bytes in;
        Bytes reply;
    } cases[] = {
        {{kIac, kWill, kComPortOption}, {kIac, kDo, kComPortOption}},
        {{kIac, kDo, kComPortOption}, {kIac, kWill, kComPortOption}},
        {{kIac, kWill, kBinary, kIac, kDo, kBinary}, {kIac, kDo, kBinary, kIac, kWill, kBinary}},
        {{kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead},
         {kIac, kDo, kSuppressGoAhead, kIac, kWill, kSuppressGoAhead}},
        {{kIac, kDo, kEcho, kIac, kWill, kTerminalType}, {kIac, kWont, kEcho, kIac, kDont, kTerminalType}},
        // Asked twice, answered once: two sides that answer everything must not loop.
        {{kIac, kWill, kBinary, kIac, kWill, kBinary}, {kIac, kDo, kBinary}},
        // Withdrawn after being agreed: acknowledged once; never agreed: nothing to say.
        {{kIac, kDo, kBinary, kIac, kDont, kBinary, kIac, kDont, kBinary},
         {kIac, kWill, kBinary, kIac, kWont, kBinary}},
        {{kIac, kWont, kEcho, kIac, kDont, kEcho}, {}},
        // Refused once, however often asked: a client that asks on and on and reads
        // nothing must not fill the board with refusals.
        {{kIac, kDo, 99, kIac, kDo, 99, kIac, kDo, 99}, {kIac, kWont, 99}},
        {{kIac, kWill, kTerminalType, kIac, kDo, kEcho, kIac, kWill, kTerminalType, kIac, kDo, kEcho},
         {kIac, kDont, kTerminalType, kIac, kWont, kEcho}},
    };
    // A fresh server for each case, because what was agreed or refused carries over between Feed
    // calls and would silence later answers.
    for (const auto& c : cases) {
        TelnetServer server;
        const Fed fed = FeedAll(server, c.in);
        EXPECT_EQ(fed.reply, c.reply) << ::testing::PrintToString(c.in);
        EXPECT_TRUE(fed.data.empty());
    }
}

TEST(TelnetServer, AnswersEverySetCommandWithTheServerCodeAndTheValueInForce) {
    const struct {
        const char* what;
        Bytes in;
        Bytes reply;
    } cases[] = {
        {"rate", ComPort(kSetBaudRate, {0x00, 0x0E, 0x10, 0x00}), ComPort(101, {0x00, 0x0E, 0x10, 0x00})},
        {"rate asked before one is set", ComPort(kSetBaudRate, {0, 0, 0, 0}), ComPort(101, {0x00, 0x01, 0xC2, 0x00})},
        // 115199 = 0x0001C1FF: the 0xFF inside the command is doubled both ways.
        {"rate holding 0xFF", ComPort(kSetBaudRate, {0x00, 0x01, 0xC1, 0xFF}), ComPort(101, {0x00, 0x01, 0xC1, 0xFF})},
        {"data size", ComPort(kSetDataSize, {8}), ComPort(102, {8})},
        {"data size asked", ComPort(kSetDataSize, {0}), ComPort(102, {8})},
        {"data size out of range keeps 8", ComPort(kSetDataSize, {9}), ComPort(102, {8})},
        {"parity none", ComPort(kSetParity, {1}), ComPort(103, {1})},
        {"parity even", ComPort(kSetParity, {3}), ComPort(103, {3})},
        {"two stop bits", ComPort(kSetStopSize, {2}), ComPort(104, {2})},
        {"no flow control", ComPort(kSetControl, {1}), ComPort(105, {1})},
        {"DTR off", ComPort(kSetControl, {9}), ComPort(105, {9})},
        {"RTS off", ComPort(kSetControl, {12}), ComPort(105, {12})},
        {"DTR asked", ComPort(kSetControl, {7}), ComPort(105, {8})},
        {"break off", ComPort(kSetControl, {6}), ComPort(105, {6})},
        {"purge", ComPort(kPurgeData, {3}), ComPort(112, {3})},
        {"modem state mask", ComPort(kSetModemStateMask, {0xFF}), ComPort(111, {0xFF})},
        {"signature", ComPort(kSignature, {}),
         ComPort(100, Bytes{'q', 'z', '4', '7', '0', '2', '-', 'b', 'o', 'a', 'r', 'd'})},
        {"unknown control value", ComPort(kSetControl, {99}), {}},
        {"short rate", ComPort(kSetBaudRate, {0x01, 0xC2}), {}},
        {"another option's subnegotiation", {kIac, kSb, 24, 1, kIac, kSe}, {}},
    };
    // Each case on a new server, so "asked" cases report the defaults (rate 0x0001C200 = 115200,
    // data size 8) and not an earlier case's setting.
    for (const auto& c : cases) {
        TelnetServer server;
        const Fed fed = FeedAll(server, c.in);
        EXPECT_EQ(fed.reply, c.reply) << c.what;
        EXPECT_TRUE(fed.data.empty()) << c.what;
    }

    // The host's usual opening leaves the settings it asked for.
    TelnetServer server;
    // The six settings a host sends on opening, joined and fed in one piece.
    Bytes opening;
    for (const Bytes& part :
         {ComPort(kSetBaudRate, {0x00, 0x0E, 0x10, 0x00}), ComPort(kSetDataSize, {8}), ComPort(kSetParity, {1}),
          ComPort(kSetStopSize, {2}), ComPort(kSetControl, {9}), ComPort(kSetControl, {12})})
        opening.insert(opening.end(), part.begin(), part.end());
    FeedAll(server, opening);
    const TelnetLineSettings& s = server.Settings();
    // 0x000E1000 = 14·65536 + 4096 = 921600.
    EXPECT_EQ(s.baud, 921600u);
    EXPECT_EQ(s.data_size, 8);
    EXPECT_EQ(s.parity, 1);
    EXPECT_EQ(s.stop_size, 2);
    // Control value 9 turned DTR off and 12 turned RTS off, matching the single cases above.
    EXPECT_FALSE(s.dtr);
    EXPECT_FALSE(s.rts);
}

// TCP cuts the stream anywhere: fed a byte at a time, or at every split point in
// two pieces, the board gets the same data at the same rates and the same answers.
TEST(TelnetServer, CommandsSplitAcrossReadsGiveTheSameDataRatesAndAnswers) {
    // Data, an escaped 0xFF, then two rate changes: the 0xFF inside the first rate must not be
    // taken for IAC.
    Bytes stream{0x10, kIac, kIac};
    for (const Bytes& part :
         {Bytes{kIac, kWill, kComPortOption}, ComPort(kSetBaudRate, {0x00, 0x01, 0xC1, 0xFF}),
          Bytes{0x20, 0x21, kIac, kIac, 0x22}, ComPort(kSetBaudRate, {0x00, 0x00, 0x25, 0x80}), Bytes{0x30}})
        stream.insert(stream.end(), part.begin(), part.end());

    TelnetServer whole;
    const Fed expected = FeedAll(whole, stream);
    // Two rate changes give three runs. The run before any rate command carries baud 0.
    ASSERT_EQ(expected.runs.size(), 3u);
    EXPECT_EQ(expected.runs[0].baud, 0u);
    EXPECT_EQ(expected.runs[0].bytes, (Bytes{0x10, 0xFF}));
    // 0x0001C1FF = 115199.
    EXPECT_EQ(expected.runs[1].baud, 115199u);
    EXPECT_EQ(expected.runs[1].bytes, (Bytes{0x20, 0x21, 0xFF, 0x22}));
    EXPECT_EQ(expected.runs[2].baud, 9600u);
    EXPECT_EQ(expected.runs[2].bytes, (Bytes{0x30}));

    // Compares (rate, byte) pairs rather than runs, because a split may cut one run into several
    // that share a rate.
    auto same = [&](const std::vector<Bytes>& pieces, const std::string& how) {
        TelnetServer server;
        Fed got;
        for (const Bytes& piece : pieces) server.Feed(piece.data(), piece.size(), got.runs, got.reply);
        std::vector<std::pair<unsigned, std::uint8_t>> byRate, expectedByRate;
        for (const auto& run : got.runs)
            for (auto b : run.bytes) byRate.emplace_back(run.baud, b);
        for (const auto& run : expected.runs)
            for (auto b : run.bytes) expectedByRate.emplace_back(run.baud, b);
        EXPECT_EQ(byRate, expectedByRate) << how;
        EXPECT_EQ(got.reply, expected.reply) << how;
    };
    std::vector<Bytes> singles;
    for (auto b : stream) singles.push_back({b});
    same(singles, "a byte at a time");
    // Every cut point, including inside IAC pairs and inside subnegotiations.
    for (std::size_t cut = 1; cut < stream.size(); ++cut)
        same({Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)),
              Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end())},
             "cut at " + std::to_string(cut));
}

}  // namespace
}  // namespace hostdeck::board
