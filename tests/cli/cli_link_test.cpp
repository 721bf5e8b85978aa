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

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "board/virtual_board.h"
#include "support/pty_pair.h"

namespace hostdeck::test {
namespace {

// A board that, once it has read the host's request, sends 4-byte messages that
// answer nothing (identifier 0x7ffe) as fast as the line takes them, until the test ends.
class FloodingPeer {
public:
    FloodingPeer() : thread_([this] { Run(); }) {}
    ~FloodingPeer() {
        stop_ = true;
        thread_.join();
    }
    const std::string& Port() const { return pty_.SlavePath(); }
    bool Valid() const { return pty_.Valid(); }

private:
    void Run() {
        // Framing starts once the host has the port open and has sent its request.
        while (!stop_ && pty_.ReadExactly(4, std::chrono::milliseconds(50)).size() < 4) {}
        std::vector<std::uint8_t> chunk;
        for (int i = 0; i < 1024; ++i) chunk.insert(chunk.end(), {0x04, 0x00, 0xfe, 0x7f});
        std::size_t offset = 0;
        while (!stop_) {
            pollfd p{pty_.MasterFd(), POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::write(pty_.MasterFd(), chunk.data() + offset, chunk.size() - offset);
            if (n > 0) {
                offset = (offset + static_cast<std::size_t>(n)) % chunk.size();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the host has gone
            }
        }
    }

    PtyPair pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// --timeout is a deadline from the send: a board that keeps talking without
// answering cannot hold send, and says what it did wrong. Output goes to /dev/null:
// the flood's trace lines are not the point.
TEST(CliSend, TimeoutIsADeadlineAgainstABoardThatNeverStopsTalking) {
    struct Case {
        const char* name;
        std::string args;  // after the port
        int exitCode;
        std::string said;
        std::chrono::seconds within;  // a hang shows; no speed is measured
    };
    const Case cases[] = {
        {"request with a response", " --timeout 1000 5", 1, "from the board, but no response within 1000 ms",
         std::chrono::seconds(15)},
        {"no response: quiet never comes, the hard end does", " --timeout 300 0x7ffe", 0, "", std::chrono::seconds(15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FloodingPeer peer;
        ASSERT_TRUE(peer.Valid());
        const auto began = std::chrono::steady_clock::now();
        const auto r = RunCommand("sh -c '" + Cli("send -q --port " + peer.Port() + c.args) + " 2>&1 >/dev/null'", 40);
        EXPECT_LT(std::chrono::steady_clock::now() - began, c.within);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        if (!c.said.empty()) {
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        }
    }
}

// Many boards: the flooding board ends at its deadline with its reason, the virtual
// board beside it is served and answers.
TEST(CliSend, FloodingBoardAmongManyEndsAtTheDeadlineAndTheOtherAnswers) {
    FloodingPeer peer;
    ASSERT_TRUE(peer.Valid());
    board::VirtualBoard good{board::BoardOptions{}};
    std::string error;
    ASSERT_TRUE(good.Start(&error)) << error;
    const auto r = RunCommand(
        Cli("send --timeout 1000 --port " + peer.Port() + " --port " + good.PortPath() + " 5") + " 2>&1", 40);
    good.Stop();
    const std::string tail = r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_EQ(r.exitCode, 1) << tail;
    EXPECT_NE(r.out.find("no response within 1000 ms"), std::string::npos) << tail;
    EXPECT_NE(r.out.find("answered"), std::string::npos) << tail;
}

}  // namespace
}  // namespace hostdeck::test
