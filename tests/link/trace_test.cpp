/*
 * Checks that FormatTraceLine turns one raw message into one trace line ending in "\r\n", and that
 * the log it appends to is trimmed. Msg builds the wire form: a 4-byte header (total length, then
 * id) followed by the payload. Version and DecodeReady lay out the payloads that get decoded in
 * detail. Line formats into an empty log, so the whole log is the new line. The first test runs a
 * table of messages against their expected lines. LogLimit checks the log cut through both
 * FormatTraceLine and AppendLogText.
 */
#include "link/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/isc_message.h"
#include "protocol/message_ids.h"

namespace hostdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The length field counts the header too, so Msg(0x00FE, {1, 2}) is 6 bytes with 6 in its first
// word. The cases read bytes {0x45, 0x40} as 0x4045, so WriteU16 must use the same byte order the
// formatter reads.
Bytes Msg(std::uint16_t id, Bytes payload) {
    Bytes m(4 + payload.size());
    WriteU16(m.data(), static_cast<std::uint16_t>(m.size()));
    WriteU16(m.data() + 2, id);
    std::copy(payload.begin(), payload.end(), m.begin() + 4);
    return m;
}

// Bytes 0 and 1 come out as "HW v3.1", and bytes 2, 3 and 12 as "FW v<major>.<minor>.7". The two
// 32-bit words print as "0xabc_1f", but only from FW 1.10 upward: the 1.9 and 0.99 cases have no
// Features part, while 1.10 and 2.0 do.
Bytes Version(std::uint8_t fwMajor, std::uint8_t fwMinor) {
    Bytes p(13, 0);
    p[0] = 3;
    p[1] = 1;
    p[2] = fwMajor;
    p[3] = fwMinor;
    WriteU32(p.data() + 4, 0xABC);
    WriteU32(p.data() + 8, 0x1F);
    p[12] = 7;
    return Msg(ISC_VERSION_RESP, p);
}

// Samples go at offset 0 and pads at offset 4, while bytes 8 to 11 stay zero. In the flags byte at
// offset 12, bit 0 adds "metadata parse complete" and bit 1 adds "file info available"; flags 3
// gives both.
Bytes DecodeReady(std::uint32_t samples, std::uint32_t pads, std::uint8_t flags) {
    Bytes p(16, 0);
    WriteU32(p.data(), samples);
    WriteU32(p.data() + 4, pads);
    p[12] = flags;
    return Msg(ISC_AUDIODEC_READY_IND, p);
}

// EXPECT_TRUE makes every case also check that the formatter reports success.
std::string Line(const Bytes& m, bool sending = false) {
    std::string log;
    EXPECT_TRUE(FormatTraceLine(m.data(), m.size(), log, sending));
    return log;
}

TEST(TraceLine, Lines) {
    struct Case {
        const char* what;
        Bytes message;
        bool sending;
        std::string line;
    };
    // Points worth noting in the cases: a status word cut short reads as success, and
    // ISC_MSG_BLOCK_RESP takes its status from offset 2 and ignores the first word. The sequencer
    // word 0xFFFF means the sequence finished, and any other value is a signed file number, so
    // 0xFFFE gives -2. A buffer shorter than the header is reported as id 0xffff.
    const Case cases[] = {
        {"unknown id", Msg(0x00FE, {1, 2}), false, "UNKNOWN ISC MESSAGE - 0x00fe\r\n"},
        {"unknown id sent", Msg(0xBEEF, {}), true, "UNKNOWN ISC MESSAGE - 0xbeef : sending\r\n"},
        {"status success", Msg(ISC_TTS_SPEAK_RESP, {0, 0}), false, "ISC_TTS_SPEAK_RESP: success\r\n"},
        {"status success sent", Msg(ISC_TTS_SPEAK_RESP, {0, 0}), true, "ISC_TTS_SPEAK_RESP: success : sending\r\n"},
        {"status error", Msg(ISC_TTS_SPEAK_RESP, {0x45, 0x40}), false,
         "ISC_TTS_SPEAK_RESP: error code = 0x4045  - TTS not ready \r\n"},
        {"error indication", Msg(ISC_ERROR_IND, {0x45, 0x40}), false,
         "ISC_ERROR_IND: error code = 0x4045  - TTS not ready \r\n"},
        {"unknown error code", Msg(ISC_TTS_CONFIG_RESP, {0xFE, 0xCA}), false,
         "ISC_TTS_CONFIG_RESP: error code = 0xcafe  - *** UNKNOWN ID *** \r\n"},
        {"status cut short", Msg(ISC_TTS_SPEAK_RESP, {}), false, "ISC_TTS_SPEAK_RESP: success\r\n"},
        {"msg block success", Msg(ISC_MSG_BLOCK_RESP, {0x45, 0x40, 0, 0}), false, "ISC_MSG_BLOCK_RESP: success\r\n"},
        {"msg block error", Msg(ISC_MSG_BLOCK_RESP, {0, 0, 0x45, 0x40}), false,
         "ISC_MSG_BLOCK_RESP: error code = 0x4045   - TTS not ready \r\n"},
        {"request without details", Msg(ISC_TTS_SPEAK_REQ, {1, 'a', 0}), true, "ISC_TTS_SPEAK_REQ : sending\r\n"},
        {"status-less response", Msg(ISC_AUDIO_MUTE_RESP, {0x45, 0x40}), false, "ISC_AUDIO_MUTE_RESP\r\n"},
        {"version 1.9", Version(1, 9), false, "ISC_VERSION_RESP: HW v3.1, FW v1.9.7 \r\n"},
        {"version 1.10", Version(1, 10), false, "ISC_VERSION_RESP: HW v3.1, FW v1.10.7 Features: 0xabc_1f\r\n"},
        {"version 2.0", Version(2, 0), false, "ISC_VERSION_RESP: HW v3.1, FW v2.0.7 Features: 0xabc_1f\r\n"},
        {"version 0.99", Version(0, 99), false, "ISC_VERSION_RESP: HW v3.1, FW v0.99.7 \r\n"},
        {"decode ready, no flags", DecodeReady(1152, 3, 0), false,
         "ISC_AUDIODEC_READY_IND: 000001152 samples, 000000003 pads  \r\n"},
        {"decode ready, metadata", DecodeReady(1, 0, 1), false,
         "ISC_AUDIODEC_READY_IND: 000000001 samples, 000000000 pads , metadata parse complete \r\n"},
        {"decode ready, file info", DecodeReady(1, 0, 2), false,
         "ISC_AUDIODEC_READY_IND: 000000001 samples, 000000000 pads  , file info available\r\n"},
        {"decode ready, both", DecodeReady(0xFFFFFFFF, 0, 3), false,
         "ISC_AUDIODEC_READY_IND: 4294967295 samples, 000000000 pads , metadata parse complete , file info "
         "available\r\n"},
        {"card present", Msg(ISC_CARD_STATUS_IND, {3}), false, "ISC_CARD_STATUS_IND: Card SD Card\r\n"},
        {"card removed", Msg(ISC_CARD_STATUS_IND, {0}), false,
         "ISC_CARD_STATUS_IND: Card No card present (card removed)\r\n"},
        {"card type unknown", Msg(ISC_CARD_STATUS_IND, {0xFF}), false,
         "ISC_CARD_STATUS_IND: Card error invalid card type field\r\n"},
        {"sequencer finished", Msg(ISC_SEQUENCER_STATUS_IND, {0xFF, 0xFF}), false,
         "ISC_SEQUENCER_STATUS_IND: Sequence Finished\r\n"},
        {"sequencer file", Msg(ISC_SEQUENCER_STATUS_IND, {3, 0}), false,
         "ISC_SEQUENCER_STATUS_IND: File 3 Finished\r\n"},
        {"sequencer negative file", Msg(ISC_SEQUENCER_STATUS_IND, {0xFE, 0xFF}), false,
         "ISC_SEQUENCER_STATUS_IND: File -2 Finished\r\n"},
        {"header cut short", Bytes{4, 0}, false, "UNKNOWN ISC MESSAGE - 0xffff\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Line(c.message, c.sending), c.line) << c.what;
}

// The log is trimmed only when appending makes it longer than 8192 characters, and then only the
// last 4096 are kept. A log ending at exactly 8192 stays whole.
TEST(TraceLine, LogLimit) {
    struct Case {
        std::size_t before;    // characters already in the log
        std::size_t expected;  // its length after one 30-character line
    };
    const std::string line = "UNKNOWN ISC MESSAGE - 0x00fe\r\n";
    ASSERT_EQ(line.size(), 30u);
    const Bytes unknown = Msg(0x00FE, {});
    const Case cases[] = {
        {8192 - 30, 8192},  // exactly at the trigger: kept whole
        {8193 - 30, 4096},  // one over: cut to the last 4096
        {20000, 4096},
        {0, 30},
    };
    for (const auto& c : cases) {
        std::string log(c.before, 'x');
        if (c.before > 0) log[0] = 'A';
        FormatTraceLine(unknown.data(), unknown.size(), log, false);
        EXPECT_EQ(log.size(), c.expected) << c.before;
        // Whatever the cut, the line just added is always at the end.
        EXPECT_EQ(log.substr(log.size() - 30), line) << "the newest line survives";
    }

    std::string log;
    // 5000 cycling letters plus 3193 '!' come to 8193 characters, one over the trigger. The first
    // 4097 characters go, and the exact kept text is checked.
    for (int i = 0; i < 5000; ++i) log += static_cast<char>('a' + i % 26);
    const std::string before = log;
    AppendLogText(log, std::string(3193, '!'));  // 8193 characters
    ASSERT_EQ(log.size(), 4096u);
    EXPECT_EQ(log, (before + std::string(3193, '!')).substr(8193 - 4096));
}

}  // namespace
}  // namespace hostdeck
