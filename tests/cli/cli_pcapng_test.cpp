// Captures for Wireshark: the pcapng writer, --pcapng beside --trace-file, decode's
// conversion of a trace file and its --fields, and the generated dissector as tshark
// runs it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/analyzer/pcapng_writer.h"
#include "link/trace_file_format.h"
#include "support/pcapng_reader.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/test_media.h"

namespace hostdeck::test {
namespace {

using analyzer::Direction;
using analyzer::PcapngWriter;

std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

const std::string kDissector = std::string(HOSTDECK_BINARY_DIR) + "/wireshark/hostdeck_isc.lua";

std::string Tshark(const std::string& capture, const std::string& fields) {
    return "tshark -X lua_script:" + kDissector + " -r " + capture + " -T fields -E 'separator=|' " + fields;
}

std::vector<TraceFileEntry> Messages(const std::string& tracePath) {
    std::vector<TraceFileEntry> entries;
    std::ifstream in(tracePath);
    ReadTraceFile(in, [&](const TraceFileLine& line) {
        if (line.kind == TraceLineKind::Entry && line.entry.direction != TraceDirection::Note)
            entries.push_back(line.entry);
    });
    return entries;
}

constexpr std::uint32_t kOutbound = 2, kInbound = 1;

std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    std::string text = "[";
    for (const std::uint8_t b : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, " %02x", b);
        text += pair;
    }
    return text + " ]";
}

TEST(CliPcapng, WriterRecordsEachMessageWithItsTimeAndDirection) {
    const test::ScratchDir scratch("writer");
    const std::string path = scratch / "hostdeck_writer.pcapng";
    std::string error;
    auto writer = PcapngWriter::Open(path, error);
    ASSERT_TRUE(writer) << error;
    // Lengths 4, 6 and 17 leave 0, 2 and 3 bytes of padding in their blocks.
    const std::vector<std::vector<std::uint8_t>> messages = {
        {0x04, 0x00, 0x05, 0x00},
        {0x06, 0x00, 0x15, 0x00, 0x45, 0x40},
        {0x11, 0x00, 0x14, 0x00, 0x01, 'h', 'e', 'l', 'l', 'o', ' ', 't', 'h', 'e', 'r', 'e', 0x00},
    };
    const auto epoch = std::chrono::system_clock::time_point{} + std::chrono::microseconds(1'765'000'000'123'456);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Direction direction = i == 1 ? Direction::ChipToHost : Direction::HostToChip;
        ASSERT_TRUE(writer->Write(direction, epoch + std::chrono::microseconds(i * 1001), messages[i].data(),
                                  messages[i].size()));
    }
    ASSERT_TRUE(writer->Flush());

    const Capture capture = ReadPcapng(path);
    ASSERT_EQ(capture.error, "");
    EXPECT_EQ(capture.linkType, 147);
    ASSERT_EQ(capture.packets.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(capture.packets[i].bytes, messages[i]) << i;
        EXPECT_EQ(capture.packets[i].flags, i == 1 ? kInbound : kOutbound) << i;
        EXPECT_EQ(capture.packets[i].microseconds, 1'765'000'000'123'456u + i * 1001) << i;
    }
    std::remove(path.c_str());

    EXPECT_FALSE(PcapngWriter::Open("/nonexistent/dir/x.pcapng", error));
    EXPECT_EQ(error, "cannot create /nonexistent/dir/x.pcapng: No such file or directory");
}

// speak, a stream and a script, each recorded both ways: the capture holds the trace
// file's messages in its order and directions, decode turns the trace file into the
// same capture, and tshark names them and their statuses as the trace does.
TEST(CliPcapng, SessionCaptureMatchesTheTraceFileThroughTshark) {
    ASSERT_EQ(RunCommand("tshark --version").exitCode, 0) << "tshark is missing: scripts/install-deps.sh";
    const auto mp3 = TaggedMp3WithPicture();
    ASSERT_TRUE(mp3) << "ffmpeg could not make the MP3";
    const test::ScratchDir scratch("cli_pcapng_session");
    const std::string dir = scratch.Path();
    std::ofstream(dir + "/version.isc") << "3 4 4 0 5 0\n1 20\n";
    const std::vector<std::pair<std::string, std::string>> runs = {
        // Each board answers: a long timeout only bounds the waits of a loaded machine.
        {"speak", "speak --simulate --timeout 10000 'hello there'"},
        {"stream", "play --simulate " + *mp3},
        {"script", "script run --simulate --timeout 10000 version.isc"},
        // ISC_TTS_SPEAK_REQ without a configuration first: answered with an error status.
        {"refused", "send --simulate --timeout 10000 0x14 01 68 69 00"},
    };
    bool sawError = false;
    for (const auto& [name, args] : runs) {
        const std::string trace = dir + "/" + name + ".trace", capture = dir + "/" + name + ".pcapng";
        const auto run = RunCommand(Cli(args + " --trace-file " + trace + " --pcapng " + capture), 120, dir);
        ASSERT_EQ(run.exitCode == 0 || name == "refused", true) << args << "\n" << run.out;

        const auto messages = Messages(trace);
        ASSERT_GT(messages.size(), 1u) << name;
        const Capture recorded = ReadPcapng(capture);
        ASSERT_EQ(recorded.error, "") << name;
        ASSERT_EQ(recorded.packets.size(), messages.size()) << name;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(recorded.packets[i].bytes, messages[i].bytes) << name << " message " << i;
            EXPECT_EQ(recorded.packets[i].flags, messages[i].direction == TraceDirection::Sent ? kOutbound : kInbound)
                << name << " message " << i;
        }

        const std::string converted = dir + "/" + name + ".converted.pcapng";
        const auto decode = RunCommand(Cli("decode --trace-file " + trace + " --pcapng " + converted));
        ASSERT_EQ(decode.exitCode, 0) << decode.out;
        const Capture reread = ReadPcapng(converted);
        ASSERT_EQ(reread.packets.size(), messages.size()) << name;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(reread.packets[i].bytes, messages[i].bytes) << name << " message " << i;
            EXPECT_EQ(reread.packets[i].flags, recorded.packets[i].flags) << name << " message " << i;
            // The trace file keeps milliseconds. The capture stamps each message just after
            // the trace line is written: the same millisecond, or later by as long as that
            // write took on a loaded machine (9 ms seen), never a second.
            const auto apart = static_cast<std::int64_t>(recorded.packets[i].microseconds / 1000) -
                               static_cast<std::int64_t>(reread.packets[i].microseconds / 1000);
            EXPECT_TRUE(apart >= -1 && apart < 1000) << name << " message " << i << ": " << apart;
        }

        // Each trace line is "NAME : sending", "NAME", "NAME: success", "NAME: error
        // code = 0x4045  - text " or "NAME: other details"; tshark gives name and status.
        const auto tshark =
            RunCommand(Tshark(capture, "-e hostdeck.name -e hostdeck.status_text -e frame.packet_flags_direction"), 60,
                       {}, CommandOutput::StdoutOnly);
        ASSERT_EQ(tshark.exitCode, 0) << tshark.out;
        std::istringstream lines(tshark.out);
        std::string line;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            ASSERT_TRUE(std::getline(lines, line)) << name << ": tshark stopped at message " << i;
            const std::string& text = messages[i].text;
            const std::string traceName = text.substr(0, text.find_first_of(": "));
            std::string traceStatus;
            if (text.rfind(traceName + ": success", 0) == 0) traceStatus = "success";
            if (const auto dash = text.find("  - "); text.find(": error code = ") != std::string::npos) {
                traceStatus = text.substr(dash + 4, text.size() - dash - 5);
                sawError = true;
            }
            const std::string direction = messages[i].direction == TraceDirection::Sent ? "0x00000002" : "0x00000001";
            EXPECT_EQ(line, traceName + "|" + traceStatus + "|" + direction) << name << " message " << i;
        }
        EXPECT_FALSE(std::getline(lines, line)) << name << ": more packets than messages: " << line;
    }
    EXPECT_TRUE(sawError) << "no message of the session had an error status";
}

TEST(CliPcapng, EveryBoardOfAManyBoardRunHasItsOwnCaptureAndAFailedOneIsSaidOnce) {
    const test::ScratchDir scratch("cli_pcapng_boards");
    const std::string dir = scratch.Path();
    const auto run = RunCommand(Cli("send --simulate=2 --pcapng line.pcapng 5"), 60, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    for (const char* board : {"1", "2"}) {
        const Capture capture = ReadPcapng(dir + "/line-" + board + ".pcapng");
        ASSERT_EQ(capture.error, "") << board;
        ASSERT_EQ(capture.packets.size(), 2u) << board;
        EXPECT_EQ(capture.packets[0].bytes, (std::vector<std::uint8_t>{0x04, 0x00, 0x05, 0x00})) << board;
        EXPECT_EQ(capture.packets[0].flags, kOutbound) << board;
        EXPECT_EQ(capture.packets[1].bytes[2], 0x06) << board;  // ISC_VERSION_RESP
        EXPECT_EQ(capture.packets[1].flags, kInbound) << board;
    }

    // The board answers: the timeout only bounds the wait on a loaded machine.
    const auto failed = RunCommand(Cli("send --simulate --timeout 10000 --pcapng /nonexistent/dir/x.pcapng 5"));
    EXPECT_EQ(failed.exitCode, 0) << failed.out;
    const std::string said = "hostdeck-cli: send: cannot create /nonexistent/dir/x.pcapng: No such file or directory\n";
    ASSERT_NE(failed.out.find(said), std::string::npos) << failed.out;
    EXPECT_EQ(failed.out.find(said, failed.out.find(said) + 1), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("ISC_VERSION_RESP"), std::string::npos) << failed.out;
}

TEST(CliPcapng, DissectorDecodesFieldsAndFlagsALengthThatDisagrees) {
    const test::ScratchDir scratch("dissector_fields");
    const std::string path = scratch / "hostdeck_dissector_fields.pcapng";
    {
        std::string error;
        auto writer = PcapngWriter::Open(path, error);
        ASSERT_TRUE(writer) << error;
        const std::vector<std::vector<std::uint8_t>> messages = {
            // ISC_TTS_CONFIG_REQ: 11 kHz, voice 2, parser 1, language 3, 180 words a minute.
            {0x20, 0x00, 0x12, 0x00, 0x01, 0x02, 0x01, 0x03, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
            // ISC_TTS_SPEAK_REQ whose length field says two bytes more than it has.
            {0x0b, 0x00, 0x14, 0x00, 0x01, 'h', 'i', 0x00, 0x00},
            // ISC_SEQUENCER_STATUS_IND: the whole sequence finished (-1).
            {0x06, 0x00, 0xcc, 0x00, 0xff, 0xff},
        };
        for (const auto& m : messages)
            ASSERT_TRUE(writer->Write(Direction::HostToChip, std::chrono::system_clock::now(), m.data(), m.size()));
    }
    const auto r = RunCommand(Tshark(path,
                                     "-e hostdeck.tts_config_req.voice -e hostdeck.tts_config_req.word_rate "
                                     "-e hostdeck.tts_speak_req.text -e hostdeck.sequencer_status_ind.file_number "
                                     "-e _ws.expert.message"),
                              60, {}, CommandOutput::StdoutOnly);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out,
              "2|180|||\n"
              "||hi||Length field says 11, the message has 9 bytes\n"
              "|||-1|\n");
    std::remove(path.c_str());
}

// Marks packet `index` of a capture as cut: its Enhanced Packet Block says the message
// had `original` bytes, more than the block holds.
void SetOriginalLength(const std::string& path, std::size_t index, std::uint32_t original) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    std::size_t packets = 0;
    for (std::size_t at = 0; at + 12 <= bytes.size(); at += u32(at + 4)) {
        if (u32(at) == 6 && packets++ == index) {
            file.seekp(static_cast<std::streamoff>(at + 24));  // type, length, interface, time (8), captured
            file.write(reinterpret_cast<const char*>(&original), 4);
            return;
        }
    }
    FAIL() << "no packet " << index << " in " << path;
}

// Packets that contradict themselves: tshark reads every one without a Lua error,
// gives each an Info column, and marks the lying ones with an expert note.
TEST(CliPcapng, DissectorMarksLyingPacketsAndNeverReadsBeyondThem) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t original;  // the message's length on the wire when the capture cut it, else 0
        std::string expected;    // Info | text | expert notes
    };
    const Case cases[] = {
        // Well-formed, for contrast: no note.
        {{0x08, 0x00, 0x14, 0x00, 0x01, 'h', 'i', 0x00}, 0, "ISC_TTS_SPEAK_REQ|hi|"},
        {{0x0a, 0x00, 0x14, 0x00, 0x01, 'h', 'e', 'l', 'l', 'o'},
         0,
         "ISC_TTS_SPEAK_REQ|hello|Text runs to the end of the message without its terminating zero"},
        // Windows-1252 text: e acute, euro sign, and a byte the code page leaves undefined.
        {{0x09, 0x00, 0x14, 0x00, 0x01, 0xe9, 0x80, 0x81, 0x00}, 0, "ISC_TTS_SPEAK_REQ|\xc3\xa9\xe2\x82\xac\xc2\x81|"},
        {{0x05, 0x00, 0x14, 0x00, 0x01}, 0, "ISC_TTS_SPEAK_REQ||Message ends before its field text"},
        {{0x0c, 0x00, 0x0a, 0x00, 0x07, 0x00},
         0,
         "ISC_AUDIO_VOLUME_REQ||Length field says 12, the message has 6 bytes"},
        {{0x04, 0x00, 0x0a, 0x00, 0x07, 0x00}, 0, "ISC_AUDIO_VOLUME_REQ||Length field says 4, the message has 6 bytes"},
        {{0x05, 0x00, 0x0a, 0x00, 0x07}, 0, "ISC_AUDIO_VOLUME_REQ||Message ends before its field value"},
        {{0x04, 0x00, 0x15, 0x00}, 0, "ISC_TTS_SPEAK_RESP||Message ends before its field status"},
        // A length field that lies about a text without its zero: both noted.
        {{0xff, 0xff, 0x14, 0x00, 0x01, 'x'},
         0,
         "ISC_TTS_SPEAK_REQ|x|Length field says 65535, the message has 6 bytes;"
         "Text runs to the end of the message without its terminating zero"},
        // The capture cut the message: only that is said, the text is what was captured.
        {{0x0c, 0x00, 0x14, 0x00, 0x01, 'h', 'e', 'l'},
         12,
         "ISC_TTS_SPEAK_REQ|hel|Only 8 of the message's 12 bytes were captured"},
        {{0x06, 0x00},
         6,
         "short message||Only 2 of the message's 6 bytes were captured;Fewer bytes than a message header"},
        {{0x07, 0x00, 0x1e, 0x00, 0x01, 0x00, 0x02}, 0, "ISC_TTS_SET_SPDEFS_REQ||Odd byte after the words of words"},
        {{0x06, 0x00, 0xfe, 0x00, 0x01, 0x02}, 0, "UNKNOWN ISC MESSAGE - 0x00fe||"},
        {{}, 0, "short message||Fewer bytes than a message header"},
        {{0x04, 0x00}, 0, "short message||Fewer bytes than a message header"},
        {{0x04, 0x00, 0x14}, 0, "short message||Fewer bytes than a message header"},
    };
    const test::ScratchDir scratch("dissector_malformed");
    const std::string path = scratch / "hostdeck_malformed.pcapng";
    {
        std::string error;
        auto writer = PcapngWriter::Open(path, error);
        ASSERT_TRUE(writer) << error;
        for (const Case& c : cases)
            ASSERT_TRUE(
                writer->Write(Direction::HostToChip, std::chrono::system_clock::now(), c.bytes.data(), c.bytes.size()));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].original != 0) SetOriginalLength(path, i, cases[i].original);

    const auto fields = RunCommand(Tshark(path,
                                          "-E aggregator=';' -e _ws.col.Info -e hostdeck.tts_speak_req.text "
                                          "-e _ws.expert.message"),
                                   60, {}, CommandOutput::StdoutOnly);
    ASSERT_EQ(fields.exitCode, 0) << fields.out;
    std::istringstream lines(fields.out);
    std::string line;
    for (const Case& c : cases) {
        const std::string hex = HexOf(c.bytes);
        ASSERT_TRUE(std::getline(lines, line)) << "tshark stopped before " << hex;
        EXPECT_EQ(line, c.expected) << hex;
    }
    EXPECT_FALSE(std::getline(lines, line)) << "more packets than written: " << line;

    // The whole tree and whatever tshark says besides: no Lua error anywhere.
    const auto details = RunCommand("tshark -X lua_script:" + kDissector + " -r " + path + " -V", 60);
    EXPECT_EQ(details.exitCode, 0) << details.out;
    EXPECT_EQ(details.out.find("Lua Error"), std::string::npos) << details.out;
    std::remove(path.c_str());
}

TEST(CliPcapng, DecodeFieldsPrintsEveryNamedField) {
    struct Case {
        std::string hex;
        std::string out;
    };
    const Case cases[] = {
        {"20 00 12 00 01 02 01 03 b4 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         "name: ISC_TTS_CONFIG_REQ\nlength: 32\nidentifier: 18 (0x0012)\nsample_rate_code: 1\nvoice: 2\n"
         "parser: 1\nlanguage: 3\nword_rate: 180\nreserved: 0\n"},
        {"0b 00 14 00 01 68 22 0a 00 00 00",
         "name: ISC_TTS_SPEAK_REQ\nlength: 11\nidentifier: 20 (0x0014)\nflag: 1\ntext: \"h\\\"\\x0a\"\n"},
        {"06 00 15 00 45 40",
         "name: ISC_TTS_SPEAK_RESP\nlength: 6\nidentifier: 21 (0x0015)\nstatus: 0x4045 TTS not ready\n"},
        {"08 00 07 00 00 00 00 00",
         "name: ISC_MSG_BLOCK_RESP\nlength: 8\nidentifier: 7 (0x0007)\nerror_code: 0x0000 success\n"},
        {"08 00 1e 00 01 00 02 01",
         "name: ISC_TTS_SET_SPDEFS_REQ\nlength: 8\nidentifier: 30 (0x001e)\nwords: 0x0001 0x0102\n"},
        {"05 00 86 00 03", "name: ISC_CARD_STATUS_IND\nlength: 5\nidentifier: 134 (0x0086)\ncard_type: 3 SD Card\n"},
        // The length field disagrees; the fields the bytes do not reach are missing.
        {"0c 00 0a 00 07",
         "name: ISC_AUDIO_VOLUME_REQ\nlength: 12 (5 bytes given)\nidentifier: 10 (0x000a)\nvalue: missing\n"},
        {"04 00 fe 00", "name: UNKNOWN ISC MESSAGE - 0x00fe\nlength: 4\nidentifier: 254 (0x00fe)\n"},
    };
    for (const Case& c : cases) {
        const auto r = RunCommand(Cli("decode --fields " + c.hex), 30, {}, CommandOutput::StdoutOnly);
        EXPECT_EQ(r.exitCode, 0) << c.hex;
        EXPECT_EQ(r.out, c.out) << c.hex;
    }

    const test::ScratchDir scratch("fields");
    const std::string path = scratch / "hostdeck_fields.trace";
    std::ofstream(path) << "2026-12-13 14:02:03.456 TX ISC_AUDIO_VOLUME_REQ : sending | 06 00 0a 00 07 00\n"
                        << "2026-12-13 14:02:03.457 NOTE *** script finished\n";
    const auto r = RunCommand(Cli("decode --fields --trace-file " + path), 30, {}, CommandOutput::StdoutOnly);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "ISC_AUDIO_VOLUME_REQ : sending\n  name: ISC_AUDIO_VOLUME_REQ\n  length: 6\n"
              "  identifier: 10 (0x000a)\n  value: 7\n*** script finished\n");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace hostdeck::test
