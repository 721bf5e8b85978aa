// One exit rule for every hostdeck-cli command, run as a script would run it: 0 done,
// 1 the board or a file said no, 2 a bad command line, 130 stopped by SIGINT or
// SIGTERM; and every error on stderr as "hostdeck-cli: COMMAND: ...".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/background_command.h"
#include "support/pty_pair.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/ser2net_server.h"

namespace hostdeck::test {
namespace {

using namespace std::chrono_literals;

std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

class CliExitCodes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Valid());
        const auto r = RunCommand(BuiltTool("qz4702-board") + " --make-samples " + dir_.string());
        ASSERT_EQ(r.exitCode, 0) << r.out;
        Write("empty.isc", "");
        // An Expect the board never satisfies: the script waits for the whole timeout.
        Write("waits.isc", "0 4 2 0 8 0\n8 waiting\n1 6\n");
        Write("long.txt", std::string(200, 'a') + " long enough to be spoken for a while.\n");
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    test::ScratchDir scratch_{"exit"};
    const std::filesystem::path dir_ = std::filesystem::path(scratch_.Path()) / "samples";
};

// Every error line is "hostdeck-cli: COMMAND: ..." and nothing on stderr is another form.
void ExpectErrorsInTheOneForm(const std::string& err, const std::string& command, const std::string& args) {
    std::size_t start = 0;
    while (start < err.size()) {
        const std::size_t end = err.find('\n', start);
        const std::string line = err.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? err.size() : end + 1;
        if (line.rfind("usage:", 0) == 0 || line.empty()) continue;  // CLI11's usage line after its own errors
        EXPECT_EQ(line.rfind("hostdeck-cli: " + command + ": ", 0), 0u) << args << "\n" << err;
    }
}

TEST_F(CliExitCodes, EveryCommandFollowsTheOneRule) {
    struct Case {
        std::string command;  // as the error lines name it
        std::string args;
        int exitCode;
    };
    const std::string missing = Path("no-such-file");
    const Case cases[] = {
        {"decode", "decode 0400FE00", 0},
        {"decode", "decode --trace-file " + missing, 1},
        {"decode", "decode 0g", 2},
        {"decode", "decode --trace-fle x", 2},
        // Answered requests return with the answer: a long timeout costs nothing and holds on a loaded machine.
        {"send", "send --simulate --timeout 10000 5", 0},
        {"send", "send --simulate --timeout 200 0x7ffe", 1},  // nothing answers it
        {"send", "send --simulate --timeout 300 2", 1},       // answered by an error indication
        {"send", "send 5", 2},
        {"send", "send --port /dev/null 5", 2},
        {"send", "send --simulate=2 --timeout 10000 5", 0},
        {"send", "send --simulate=2 --report " + Path("no-folder/r.json") + " 5", 2},
        {"send", "send --port /dev/null --port /dev/zero 5", 2},
        {"script run", "script run --simulate " + Path("sample_plain.isc"), 0},
        {"script run", "script run --simulate " + Path("empty.isc"), 1},
        {"script run", "script run --simulate --timeout 200 " + Path("waits.isc"), 1},
        {"script run", "script run --simulate", 2},
        {"script run", "script run --simulate=2 " + Path("sample_plain.isc"), 0},
        {"speak", "speak --simulate hello", 0},
        {"speak", "speak --simulate --file " + missing, 1},
        {"speak", "speak --simulate", 2},
        {"speak", "speak --simulate --voice Nobody hello", 2},
        {"probe", "probe " + Path("sample_chime_tagged.mp3"), 0},
        {"probe", "probe " + missing, 1},
        {"probe", "probe", 2},
        {"play", "play --simulate " + Path("sample_chime_tagged.mp3"), 0},
        {"play", "play --simulate " + missing, 1},
        {"play", "play --simulate", 2},
        {"board", "board --make-samples " + Path("again"), 0},
        {"board", "board --make-samples /proc/no-such-folder", 1},
        {"board", "board --frobnicate", 2},
        {"monitor", "monitor --host-side /dev/null --chip-side /dev/zero", 2},
        {"monitor", "monitor --host-side /dev/null", 2},
        {"send", "send --port rfc2217://127.0.0.1 5", 2},
        // Nobody listens there: the open fails as a refused adapter does.
        {"send", "send --timeout 300 --port socket://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + " 5", 1},
        {"monitor", "monitor --host-side socket://127.0.0.1:4000 --chip-side /dev/null", 2},
    };
    for (const Case& c : cases) {
        const std::string err = Path("err.txt");
        const auto r = RunCommand(Cli(c.args) + " 2>" + err, 60, {}, CommandOutput::StdoutOnly);
        const std::string errText = FileText(err);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out << errText;
        ExpectErrorsInTheOneForm(errText, c.command, c.args);
        if (c.exitCode != 0) {
            EXPECT_FALSE(errText.empty()) << c.args << ": a failure says why";
        } else {
            EXPECT_EQ(errText, "") << c.args << ": nothing went wrong";
        }
    }
}

// Stopped while it waits on the board, every long-running command ends with 130, for
// SIGINT as for SIGTERM.
TEST_F(CliExitCodes, InterruptedIs130ForEveryCommand) {
    PtyPair host, chip;
    ASSERT_TRUE(host.Valid() && chip.Valid()) << host.Error() << chip.Error();
    const std::string out = Path("out.txt");
    const std::string err = Path("err.txt");
    struct Case {
        std::string args;
        std::string readyFile;  // where it says it is waiting, and what
        std::string ready;
    };
    const Case cases[] = {
        {"send --simulate --timeout 30000 0x7ffe", out, "sending"},
        // The many-board send prints at its end: its second board's trace says it sent.
        {"send --simulate=2 --timeout 30000 --trace-file " + Path("fleet.trace") + " 0x7ffe", Path("fleet-2.trace"),
         "0x7ffe"},
        {"script run --simulate --timeout 30000 " + Path("waits.isc"), out, "*** starting script"},
        {"speak --simulate --realtime --timeout 30000 --file " + Path("long.txt"), out, "ISC_TTS_SPEAK_RESP"},
        {"play --simulate --realtime " + Path("sample_chime_tagged.mp3"), out, "title:"},
        {"monitor --host-side " + host.SlavePath() + " --chip-side " + chip.SlavePath(), err, "listening"},
        {"board", out, "/dev/"},
    };
    for (const Case& c : cases) {
        for (const int signal : {SIGINT, SIGTERM}) {
            const std::string what = c.args + (signal == SIGINT ? " (SIGINT)" : " (SIGTERM)");
            std::filesystem::remove(c.readyFile);
            BackgroundCommand command;
            ASSERT_TRUE(command.Start(Cli(c.args), out, err)) << what;
            EXPECT_TRUE(BackgroundCommand::WaitForText(c.readyFile, c.ready, 10s)) << what << "\n"
                                                                                   << FileText(out) << FileText(err);
            command.Interrupt(signal);
            EXPECT_EQ(command.Wait(10s), 130) << what << "\n" << FileText(out) << FileText(err);
        }
    }
}

}  // namespace
}  // namespace hostdeck::test
