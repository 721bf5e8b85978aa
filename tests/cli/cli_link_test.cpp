// hostdeck-cli decode and send, run as a user would run them.
#include <gtest/gtest.h>

#include "support/run_command.h"

namespace hostdeck::test {
namespace {

std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

TEST(CliDecode, PrintsTheTraceLineOrSaysWhatIsWrong) {
    struct Case {
        const char* args;
        int exitCode;
        const char* output;
    };
    const Case cases[] = {
        {"decode 06 00 15 00 45 40", 0, "ISC_TTS_SPEAK_RESP: error code = 0x4045  - TTS not ready \n"},
        {"decode 0400FE00", 0, "UNKNOWN ISC MESSAGE - 0x00fe\n"},
        {"decode 06 00 15 00 00 00", 0, "ISC_TTS_SPEAK_RESP: success\n"},
        {"decode 06 00", 2, "hostdeck-cli: decode: a message has at least 4 bytes (length, identifier)\n"},
        {"decode 0g", 2, "hostdeck-cli: decode: not a list of hex bytes\n"},
        {"decode", 2, nullptr},
        {"frobnicate", 2, "hostdeck-cli: unknown command 'frobnicate' (hostdeck-cli --help lists them)\n"},
    };
    for (const auto& c : cases) {
        const auto r = RunCommand(Cli(c.args));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        if (c.output != nullptr) {
            EXPECT_EQ(r.out, c.output) << c.args;
        }
    }
}

TEST(CliHelp, EveryCommandPrintsItsUsageAndExitsZero) {
    const char* commands[] = {"", "decode", "send", "script", "script run", "speak", "probe", "play", "board"};
    for (const std::string command : commands) {
        const std::string prefix = command.empty() ? "" : command + " ";
        for (const char* flag : {"--help", "-h"}) {
            const auto r = RunCommand(Cli(prefix + flag));
            EXPECT_EQ(r.exitCode, 0) << command << " " << flag << "\n" << r.out;
            EXPECT_NE(r.out.find("usage: hostdeck-cli" + (command.empty() ? "" : " " + command)), std::string::npos)
                << command << " " << flag << "\n"
                << r.out;
        }
    }
    // Without a command: the list of commands, as a usage error.
    const auto bare = RunCommand(Cli(""));
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_NE(bare.out.find("speak"), std::string::npos) << bare.out;
}

TEST(CliSend, NumbersAreDecimalOrHexNeverOctal) {
    for (const char* id : {"010", "0x0a", "10"}) {
        const auto r = RunCommand(Cli(std::string("send --simulate --timeout 300 ") + id));
        EXPECT_EQ(r.out.rfind("ISC_AUDIO_VOLUME_REQ : sending\n", 0), 0u) << id << "\n" << r.out;
    }
}

TEST(CliSend, VersionRequestToTheVirtualBoard) {
    const auto r = RunCommand(Cli("send --simulate --timeout 300 5"));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.rfind("ISC_VERSION_REQ : sending\nISC_VERSION_RESP: HW v", 0), 0u) << r.out;
}

TEST(CliSend, BadArgumentsAndMissingPortFail) {
    struct Case {
        const char* args;
        int exitCode;
        const char* expected;
    };
    const Case cases[] = {
        {"send 5", 2, "give the board's port with --port PATH, or --simulate"},
        {"send --simulate 0x10000", 2, "is not a message identifier"},
        {"send --simulate 5 zz", 2, "the payload must be hex bytes"},
        {"send --simulate --baud fast 5", 2, "--baud needs a rate"},
        {"send --port /dev/hostdeck-no-such-port --timeout 200 5", 2,
         "hostdeck-cli: send: no such port /dev/hostdeck-no-such-port\n"},
        {"send --simulate --timeout soon 5", 2, "hostdeck-cli: send: --timeout needs milliseconds"},
        {"send --simulate --port /dev/null 5", 2, "give either --port or --simulate, not both"},
        {"send --realtime --port /dev/null 5", 2, "--realtime applies to the virtual board"},
        {"send --simulate 5 --frobnicate", 2, "hostdeck-cli: send: unknown option --frobnicate"},
        {"send --simulate", 2, "hostdeck-cli: send: give the message identifier"},
    };
    for (const auto& c : cases) {
        const auto r = RunCommand(Cli(c.args));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.args << "\n" << r.out;
    }
}

}  // namespace
}  // namespace hostdeck::test

namespace hostdeck::test {
namespace {

TEST(CliBoard, ForegroundBoardAnswersASecondCli) {
    const std::string board = BuiltTool("hostdeck-cli") + " board";
    const std::string send = BuiltTool("hostdeck-cli") + " send --timeout 300 --port";
    // The board prints its port first; a fresh file each run, so no old port is read.
    const auto r = RunCommand("sh -c 'out=$(mktemp); " + board + " > $out & pid=$!; for i in $(seq 50); do " +
                              "[ -s $out ] && break; sleep 0.1; done; " + send +
                              " $(head -n1 $out) 5; rc=$?; kill $pid; wait $pid; rm -f $out; exit $rc'");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("ISC_VERSION_RESP: HW v"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace hostdeck::test
