// hostdeck-cli's trace file: recorded by the board-talking commands, read back by
// decode --trace-file.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "hostdeck_version.h"
#include "link/trace_file_format.h"
#include "protocol/isc_message.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/test_media.h"

namespace hostdeck::test {
namespace {

// Builds a shell command line that runs the freshly built hostdeck-cli with `args` appended
// unquoted, so any path holding spaces or shell characters must be quoted by the caller.
std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so the
// callers' prefix and equality checks fail and show that empty text instead of stopping the run.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records a simulated play into a trace file, parses every line with ParseTraceFileLine, and
// builds the text decode should print from the entries alone; lines of other kinds are left out of
// both the count and that text.
TEST(CliTrace, PlayRecordsEveryMessageWholeAndDecodeReadsItBack) {
    const auto mp3 = TaggedMp3WithPicture();
    if (!mp3) GTEST_SKIP() << "ffmpeg could not make the MP3";
    const test::ScratchDir scratch("cli_trace_play");
    const std::string dir = scratch.Path();
    const std::string trace = dir + "/play.trace";
    const auto play = RunCommand(Cli("play --simulate --trace-file " + trace + " " + *mp3), 60, dir);
    ASSERT_EQ(play.exitCode, 0) << play.out;

    // Every line reads back, each message whole: its bytes are as long as its length field.
    std::istringstream lines(ReadAll(trace));
    std::string line;
    std::size_t messages = 0, chunkBytes = 0;
    std::string expectedDecode;
    while (std::getline(lines, line)) {
        TraceFileEntry entry;
        std::string error;
        const auto kind = ParseTraceFileLine(line, entry, error);
        ASSERT_NE(kind, TraceLineKind::Invalid) << error << "\n" << line.substr(0, 120);
        if (kind != TraceLineKind::Entry) continue;
        ++messages;
        expectedDecode += entry.text + "\n";
        // Counts each decode request's bytes past its first 8 as file data, so a 1032-byte request
        // adds 1024 to the total.
        if (entry.text == "ISC_AUDIODEC_DECODE_REQ : sending") chunkBytes += entry.bytes.size() - 8;
    }
    EXPECT_GT(messages, 10u);
    // Opened at its end, so tellg gives the MP3's size in bytes.
    std::ifstream file(*mp3, std::ios::binary | std::ios::ate);
    // The chunks carry the whole file (less any bytes the player skips before the audio).
    EXPECT_GT(chunkBytes, static_cast<std::size_t>(file.tellg()) / 2);

    // StdoutOnly keeps any stderr out of the comparison, which must match one line per entry in
    // file order exactly.
    const auto decode = RunCommand(Cli("decode --trace-file " + trace), 30, {}, CommandOutput::StdoutOnly);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.out, expectedDecode);
}

// The trace path comes only from HOSTDECK_TRACE_FILE, with no --trace-file option, and the decoded
// file must show the script's start and finish notes around the echo and the version exchange.
TEST(CliTrace, ScriptRunTracesMessagesAndProgressFromTheEnvironment) {
    const test::ScratchDir scratch("cli_trace_script");
    const std::string dir = scratch.Path();
    {
        std::ofstream script(dir + "/version.isc");
        script << "8 asking for the version\n3 4 4 0 5 0\n1 20\n";
    }
    const std::string trace = dir + "/script.trace";
    const auto run =
        RunCommand("env HOSTDECK_TRACE_FILE=" + trace + " " + Cli("script run --simulate version.isc"), 30, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const auto decode = RunCommand(Cli("decode --trace-file " + trace), 30, {}, CommandOutput::StdoutOnly);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.out,
              "*** starting script\n"
              "*** asking for the version\n"
              "ISC_VERSION_REQ : sending\n"
              "ISC_VERSION_RESP: HW v1.2, FW v2.4.17 Features: 0x3f_5\n"
              "*** script finished\n");
}

TEST(CliTrace, EveryBoardOfAManyBoardRunHasItsOwnTraceFile) {
    const test::ScratchDir scratch("cli_trace_boards");
    const std::string dir = scratch.Path();
    std::ofstream(dir + "/version.isc") << "3 4 4 0 5 0\n1 20\n";
    const std::string version = "ISC_VERSION_REQ : sending\nISC_VERSION_RESP: HW v1.2, FW v2.4.17 Features: 0x3f_5\n";
    struct Case {
        std::string command;
        std::string decoded;  // what decode --trace-file prints for each board's file
    };
    const Case cases[] = {
        {Cli("script run --simulate 3 --trace-file line.trace version.isc"),
         "*** starting script\n" + version + "*** script finished\n"},
        {"env HOSTDECK_TRACE_FILE=line.trace " + Cli("send --simulate=3 5"), version},
    };
    for (const Case& c : cases) {
        // Clears files from the previous case so its traces cannot satisfy this case's checks; the
        // glob stays outside the quotes so the shell expands it.
        RunCommand("rm -f '" + dir + "'/line*.trace");
        const auto run = RunCommand(c.command, 60, dir);
        ASSERT_EQ(run.exitCode, 0) << c.command << "\n" << run.out;
        EXPECT_FALSE(std::ifstream(dir + "/line.trace").is_open()) << c.command;
        std::set<std::string> ports;
        for (const char* board : {"1", "2", "3"}) {
            const std::string trace = dir + "/line-" + board + ".trace";
            const std::string text = ReadAll(trace);
            const std::string opened = "# hostdeck-cli (port ";
            ASSERT_EQ(text.rfind(opened, 0), 0u) << c.command << "\n" << text;
            // Takes the text between "(port " and the first ')' of the header, so "# hostdeck-cli
            // (port X)" gives X; three different values prove each file names its own board.
            ports.insert(text.substr(opened.size(), text.find(')') - opened.size()));
            const auto decode = RunCommand(Cli("decode --trace-file " + trace), 30, {}, CommandOutput::StdoutOnly);
            EXPECT_EQ(decode.exitCode, 0) << trace;
            EXPECT_EQ(decode.out, c.decoded) << c.command << "\n" << trace;
        }
        EXPECT_EQ(ports.size(), 3u) << "each file names its own board's port";
    }
}

TEST(CliTrace, DecodeNamesUnreadableLinesAndGoesOn) {
    const test::ScratchDir scratch("cli_trace_bad");
    const std::string path = scratch / "hostdeck_cli_trace_bad.trace";
    {
        std::ofstream out(path);
        out << "# hostdeck-cli trace opened 2026-12-13 14:02:03.000\n"
            << "2026-12-13 14:02:03.456 RX ISC_TTS_SPEAK_RESP: success | 06 00 15 00 00 00\n"
            << "2026-12-13 14:02:03.457 RX ISC_TTS_SPEAK_RESP: success | 06 00 15 00 00\n"
            << "not a trace line\n"
            << "2026-12-13 14:02:03.458 NOTE *** script finished\n";
    }
    const auto r = RunCommand(Cli("decode --trace-file " + path));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(Contains(r.out, "ISC_TTS_SPEAK_RESP: success\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, path + ":3: 5 bytes do not form one whole message")) << r.out;
    EXPECT_TRUE(Contains(r.out, path + ":4: no time stamp")) << r.out;
    EXPECT_TRUE(Contains(r.out, "*** script finished\n")) << r.out;

    const auto missing = RunCommand(Cli("decode --trace-file /nonexistent/x.trace"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Contains(missing.out, "Can't open file /nonexistent/x.trace. No such file or directory"))
        << missing.out;
    // Asking for both a trace file and bytes on the command line is a usage error, exit code 2.
    const auto both = RunCommand(Cli("decode --trace-file " + path + " 06 00 15 00 00 00"));
    EXPECT_EQ(both.exitCode, 2);
    std::remove(path.c_str());
}

// A trace file that cannot be opened is only a warning, prefixed with the tool and command name:
// send still gets its version response and exits 0.
TEST(CliTrace, TraceFileThatCannotBeOpenedIsSaidOnceAndTheCommandGoesOn) {
    const auto r = RunCommand(Cli("send --simulate --timeout 300 --trace-file /nonexistent/dir/x.trace 5"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(
        Contains(r.out, "hostdeck-cli: send: Can't open file /nonexistent/dir/x.trace. No such file or directory"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "ISC_VERSION_RESP")) << r.out;
}

TEST(CliTrace, VersionComesFromTheBuild) {
    const auto r = RunCommand(Cli("--version"));
    EXPECT_EQ(r.exitCode, 0);
    // The whole output must be exactly the tool name, the build's version and a newline.
    EXPECT_EQ(r.out, std::string("hostdeck-cli ") + kVersion + "\n");
}

}  // namespace
}  // namespace hostdeck::test
