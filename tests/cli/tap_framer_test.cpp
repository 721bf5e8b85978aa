// The tap framer: whole messages out of a stream that may start anywhere and carry
// garbage, each gap counted and reported once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli/analyzer/tap_framer.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"

namespace hostdeck::analyzer {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Message(std::uint16_t id, std::size_t payload, std::uint8_t fill = 0x41) {
    Bytes m(IscHeaderBytes + payload, fill);
    WriteU16(m.data(), static_cast<std::uint16_t>(m.size()));
    WriteU16(m.data() + 2, id);
    return m;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What the framer reported, in order: "message <id>/<length>" or "gap <bytes>".
class Events : public TapFramerListener {
public:
    void MessageFramed(const std::uint8_t* bytes, std::size_t length) override {
        log.push_back("message " + std::to_string(MessageIdOf(bytes)) + "/" + std::to_string(length));
    }
    void GapClosed(std::uint64_t skipped) override { log.push_back("gap " + std::to_string(skipped)); }
    std::vector<std::string> log;
};

struct Case {
    const char* name;
    Bytes stream;
    std::vector<std::string> expected;  // after Finish
    std::uint64_t skipped;
    std::uint64_t unfinished;
};

std::vector<Case> Cases() {
    const Bytes speak = Message(ISC_TTS_SPEAK_REQ, 6);     // 10 bytes
    const Bytes version = Message(ISC_VERSION_REQ, 0);     // 4 bytes, no payload
    const Bytes resp = Message(ISC_TTS_SPEAK_RESP, 2, 0);  // 6 bytes, status 0
    const Bytes longest = Message(ISC_AUDIODEC_DECODE_REQ, MaxMessageBytes - IscHeaderBytes, 0x00);
    Bytes tooLong = Message(ISC_AUDIODEC_DECODE_REQ, 0);
    WriteU16(tooLong.data(), MaxMessageBytes + 1);
    return {
        {"back to back", Join({speak, version, resp}), {"message 20/10", "message 5/4", "message 21/6"}, 0, 0},
        {"garbage before and between",
         Join({{0xff, 0xee, 0xdd}, speak, version, {0x00}, resp}),
         {"gap 3", "message 20/10", "message 5/4", "gap 1", "message 21/6"},
         4,
         0},
        // Started 3 bytes into a message: its 7 last bytes ('A's read as length 0x4141) are skipped.
        {"mid-message start", Join({Bytes(speak.begin() + 3, speak.end()), version}), {"gap 7", "message 5/4"}, 7, 0},
        {"longest message", Join({longest, version}), {"message 109/4196", "message 5/4"}, 0, 0},
        // 4197 and 3 are no lengths; identifier 0xfe is in no catalogue row.
        {"length above the longest", Join({tooLong, version}), {"gap 4", "message 5/4"}, 4, 0},
        {"length below a header", Join({{0x03, 0x00, 0x05, 0x00}, version}), {"gap 4", "message 5/4"}, 4, 0},
        {"unknown identifier", Join({{0x04, 0x00, 0xfe, 0x00}, version}), {"gap 4", "message 5/4"}, 4, 0},
        // Bytes that never frame: one gap, said at the end, every byte counted.
        {"only garbage", Bytes(9, 0xff), {"gap 9"}, 9, 0},
        // A header-like tail (length 48) that no message end confirms: the real
        // messages behind it are not swallowed; the quiet line ends their chain.
        {"false header left unconfirmed",
         Join({{0x30, 0x00, 0x05, 0x00, 0x41}, speak, version, resp}),
         {"gap 5", "message 20/10", "message 5/4", "message 21/6"},
         5,
         0},
        // A header-like tail (length 12) refuted by the bytes where its message would end.
        {"false header refuted",
         Join({{0x0c, 0x00, 0x05, 0x00}, speak, version}),
         {"gap 4", "message 20/10", "message 5/4"},
         4,
         0},
        {"cut off", Join({version, Bytes(speak.begin(), speak.begin() + 6)}), {"message 5/4"}, 0, 6},
        // A header of the longest length near the end of a quiet line: no chain ends
        // there, and the chain check looks no further than the bytes held.
        {"longest false header on a quiet line",
         Join({version, version, {0xff, 0xff, 0xff, 0xff, 0x64, 0x10, 0x05, 0x00}, Bytes(6, 0x41)}),
         {"message 5/4", "message 5/4", "gap 14"},
         14,
         0},
    };
}

TEST(TapFramer, FramesResynchronisesAndCountsGapsAlikeWholeOrByteByByte) {
    for (const Case& c : Cases()) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? " (byte by byte)" : " (whole)"));
            Events events;
            TapFramer framer(events);
            if (byteByByte) {
                for (std::uint8_t b : c.stream) framer.Feed(&b, 1);
            } else {
                framer.Feed(c.stream.data(), c.stream.size());
            }
            framer.Finish();
            EXPECT_EQ(events.log, c.expected);
            EXPECT_EQ(framer.SkippedBytes(), c.skipped);
            EXPECT_EQ(framer.UnfinishedBytes(), c.unfinished);
        }
    }
}

// The quiet line's chain check on exactly the bytes the framer holds at that point
// (each on a heap block of its own size, so a read past them is caught).
TEST(TapFramer, ChainCheckReadsOnlyTheBytesHeld) {
    const Bytes speak = Message(ISC_TTS_SPEAK_REQ, 6);
    const Bytes version = Message(ISC_VERSION_REQ, 0);
    const Bytes resp = Message(ISC_TTS_SPEAK_RESP, 2, 0);
    const struct {
        const char* name;
        Bytes held;
        std::size_t start;  // where the chain starts; the size when none ends there
    } cases[] = {
        {"longest length, 6 bytes after it", Join({{0x64, 0x10, 0x05, 0x00}, Bytes(6, 0x41)}), 10},
        {"false header left unconfirmed", Join({{0x30, 0x00, 0x05, 0x00, 0x41}, speak, version, resp}), 5},
        {"one past the end", Join({version, {0x0b, 0x00, 0x05, 0x00}, Bytes(6, 0x41)}), 14},
        {"whole chain", Join({speak, version}), 0},
        {"shorter than a header", Bytes{0x04, 0x00, 0x05}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exact = std::make_unique<std::uint8_t[]>(c.held.size());
        std::copy(c.held.begin(), c.held.end(), exact.get());
        EXPECT_EQ(ChainStart(exact.get(), c.held.size()), c.start);
    }
}

TEST(TapFramer, AGapIsReportedOnceWhenItEndsNotPerByte) {
    Events events;
    TapFramer framer(events);
    const Bytes garbage(100, 0xff);
    framer.Feed(garbage.data(), garbage.size());
    EXPECT_TRUE(events.log.empty());  // still open: no header yet
    const Bytes version = Message(ISC_VERSION_REQ, 0);
    framer.Feed(version.data(), version.size());
    // Out of step, a lone header is taken once the line is quiet (or a next header confirms it).
    EXPECT_TRUE(events.log.empty());
    framer.Idle();
    EXPECT_EQ(events.log, (std::vector<std::string>{"gap 100", "message 5/4"}));
    EXPECT_EQ(framer.Gaps(), 1u);
    framer.Finish();
    EXPECT_EQ(events.log.size(), 2u);  // nothing left open
}

}  // namespace
}  // namespace hostdeck::analyzer
