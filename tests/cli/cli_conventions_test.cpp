// hostdeck-cli as a tool people script: ports checked before anything is sent,
// errors said once, reports that can be trusted, output programs read, help that
// names what was meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/background_command.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace hostdeck::test {
namespace {

namespace fs = std::filesystem;

std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class CliConventions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Valid()); }
    // Runs a command: stdout in out, stderr in err.
    int Run(const std::string& args, std::string& out, std::string& err) {
        const std::string errFile = (dir_ / "stderr.txt").string();
        const auto r = RunCommand(Cli(args) + " 2>" + errFile, 60, dir_.string(), CommandOutput::StdoutOnly);
        out = r.out;
        err = FileText(errFile);
        return r.exitCode;
    }

    test::ScratchDir scratch_{"conventions"};
    const fs::path dir_ = fs::path(scratch_.Path());
};

// One port or many, a port that is none is refused before anything is sent, said once.
TEST_F(CliConventions, PortsAreCheckedBeforeAnythingIsSentInBothForms) {
    struct Case {
        std::string args;
        std::string said;
    };
    const Case cases[] = {
        {"send --port /dev/null 5", "hostdeck-cli: send: /dev/null is not a serial port\n"},
        {"send --port /dev/null --port /dev/zero 5", "hostdeck-cli: send: /dev/null is not a serial port\n"},
        {"send --port /dev/hostdeck-none 5", "hostdeck-cli: send: no such port /dev/hostdeck-none\n"},
        {"send --port /dev/hostdeck-none --port /dev/null 5", "hostdeck-cli: send: no such port /dev/hostdeck-none\n"},
        {"script run --port /dev/null sample.isc", "hostdeck-cli: script run: /dev/null is not a serial port\n"},
        {"speak --port /dev/null hello", "hostdeck-cli: speak: /dev/null is not a serial port\n"},
        {"monitor --host-side /dev/null --chip-side /dev/zero",
         "hostdeck-cli: monitor: /dev/null is not a serial port\n"},
    };
    std::ofstream(dir_ / "sample.isc") << "0 4 2 0 8 0\n3 4 0x04 0x00 0x05 0x00\n1 20\n";
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(Run(c.args, out, err), 2) << c.args;
        EXPECT_EQ(err, c.said) << c.args;  // once, and nothing else
        EXPECT_EQ(out, "") << c.args << ": nothing was sent";
    }
}

TEST_F(CliConventions, ManyBoardReportIsCheckedFirstGoesToStdoutAndFollowsALink) {
    std::string out, err;
    // A report that cannot be written starts no board.
    EXPECT_EQ(Run("send --simulate=2 --report " + (dir_ / "none/r.json").string() + " 5", out, err), 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("hostdeck-cli: send: can't write the report"), std::string::npos) << err;

    // "-": stdout carries the report alone, the run's own lines go to stderr.
    ASSERT_EQ(Run("send --simulate=2 --report - 5", out, err), 0) << err;
    const auto report = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << out;
    EXPECT_EQ(report["succeeded"], 2);
    EXPECT_NE(err.find("answered"), std::string::npos) << err;

    // A link is followed: the file it points to gets the report, the link stays.
    fs::create_directory(dir_ / "reports");
    fs::create_symlink("reports/latest.json", dir_ / "link.json");
    ASSERT_EQ(Run("send --simulate=2 --report link.json 5", out, err), 0) << err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    const auto linked = nlohmann::json::parse(FileText((dir_ / "reports/latest.json").string()), nullptr, false);
    ASSERT_FALSE(linked.is_discarded());
    EXPECT_EQ(linked["command"], "send");
}

// The temporary file of a report is created, never opened: a link planted where it
// used to go (the report's name, ".tmp" and the process id) leaves its target alone.
TEST_F(CliConventions, ReportIsNeverWrittenThroughALinkPlantedAtItsTemporaryName) {
    std::ofstream(dir_ / "victim.txt") << "keep me";
    // exec keeps the shell's process id, so $$ is the command's.
    const auto r =
        RunCommand("sh -c 'ln -s victim.txt r.json.tmp$$ && exec " + Cli("send --simulate=2 --report r.json 5") + "'",
                   60, dir_.string());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(FileText((dir_ / "victim.txt").string()), "keep me");
    const auto report = nlohmann::json::parse(FileText((dir_ / "r.json").string()), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["succeeded"], 2);
    EXPECT_FALSE(fs::is_symlink(dir_ / "r.json"));
    // Nothing left behind but the planted link.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u) << r.out;
    EXPECT_EQ(names[0], "r.json");
    EXPECT_EQ(names[1].rfind("r.json.tmp", 0), 0u);
    EXPECT_TRUE(fs::is_symlink(dir_ / names[1]));
    EXPECT_EQ(names[2], "victim.txt");
}

// The response ends the wait: a long --timeout is the most it waits, not what it takes.
TEST_F(CliConventions, SendReturnsOnceEveryBoardAnswered) {
    for (const char* args : {"send --simulate --timeout 20000 5", "send --simulate=3 --timeout 20000 5"}) {
        const auto began = std::chrono::steady_clock::now();
        std::string out, err;
        EXPECT_EQ(Run(args, out, err), 0) << args << "\n" << err;
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << args;
        EXPECT_NE(out.find("ISC_VERSION_RESP"), std::string::npos) << out;
    }
}

TEST_F(CliConventions, JsonForProgramsAndQuietForScripts) {
    std::string out, err;
    ASSERT_EQ(Run("decode --json --fields 06 00 15 00 45 40", out, err), 0) << err;
    const auto message = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(message.is_discarded()) << out;
    EXPECT_EQ(message["line"], "ISC_TTS_SPEAK_RESP: error code = 0x4045  - TTS not ready ");
    EXPECT_EQ(message["bytes"], "06 00 15 00 45 40");
    EXPECT_EQ(message["fields"]["status"], "0x4045 TTS not ready");

    // A trace file: one object per message, with its time and direction.
    const std::string trace = (dir_ / "t.trace").string();
    ASSERT_EQ(Run("send --simulate --trace-file " + trace + " 5", out, err), 0) << err;
    ASSERT_EQ(Run("decode --json --trace-file " + trace, out, err), 0) << err;
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> directions;
    while (std::getline(lines, line)) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(entry.is_discarded()) << line;
        if (entry["direction"] != "note") directions.push_back(entry["direction"]);
    }
    EXPECT_EQ(directions, (std::vector<std::string>{"sent", "received"})) << out;

    std::ofstream(dir_ / "song.m4a") << "not audio";
    EXPECT_EQ(Run("probe --json song.m4a", out, err), 1);
    const auto probed = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(probed.is_discarded()) << out;
    EXPECT_EQ(probed["listed"], false);
    EXPECT_EQ(probed["not playable"].get<std::string>().rfind("extension .m4a is not one of .mp3", 0), 0u) << out;
    EXPECT_NE(err.find("hostdeck-cli: probe: song.m4a: not playable: extension .m4a"), std::string::npos) << err;

    ASSERT_EQ(Run("send -q --simulate 5", out, err), 0) << err;
    EXPECT_EQ(out.rfind("ISC_VERSION_RESP", 0), 0u) << out;  // the answer, not what was sent
    ASSERT_EQ(Run("send -v --simulate 5", out, err), 0) << err;
    EXPECT_NE(out.find("ISC_VERSION_REQ : sending  bytes: 04 00 05 00\n"), std::string::npos) << out;
}

TEST_F(CliConventions, HelpNamesWhatWasMeant) {
    struct Case {
        std::string args;
        std::string said;
    };
    const Case cases[] = {
        {"send --prot /dev/ttyUSB0 5", "hostdeck-cli: send: unknown option --prot; did you mean --port?\n"},
        {"script run --simulat x.isc",
         "hostdeck-cli: script run: unknown option --simulat; did you mean --simulate?\n"},
        {"speak --simulate --voice Nobody hi", "hostdeck-cli: speak: unknown voice 'Nobody'; one of Paul, Harry"},
        {"speak --simulate --language Klingon hi", "unknown language 'Klingon'; one of US_English"},
        {"send --simulate --baud 5000000 5", "--baud needs a rate in bit/s from 1 to 4000000"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(Run(c.args, out, err), 2) << c.args;
        EXPECT_NE(err.find(c.said), std::string::npos) << c.args << "\n" << err;
    }
    // help COMMAND is COMMAND --help; send's help speaks of sending.
    std::string viaHelp, viaFlag, err;
    ASSERT_EQ(Run("help script run", viaHelp, err), 0) << err;
    ASSERT_EQ(Run("script run --help", viaFlag, err), 0) << err;
    EXPECT_EQ(viaHelp, viaFlag);
    ASSERT_EQ(Run("help send", viaHelp, err), 0) << err;
    EXPECT_EQ(viaHelp.find("play"), std::string::npos) << viaHelp;
    EXPECT_NE(viaHelp.find("usage: hostdeck-cli send [OPTIONS] ID [HEX...]"), std::string::npos) << viaHelp;
}

TEST_F(CliConventions, MakeSamplesSaysWhatItWroteAndKeepsAChangedFile) {
    const std::string board = BuiltTool("qz4702-board");
    EXPECT_NE(RunCommand(board + " --version").out.find("qz4702-board "), std::string::npos);
    const std::string samples = (dir_ / "samples").string();
    const auto first = RunCommand(board + " --make-samples " + samples);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    EXPECT_NE(first.out.find("wrote " + samples + "/sample_plain.isc\n"), std::string::npos) << first.out;

    const fs::path script = dir_ / "samples" / "sample_plain.isc";
    std::ofstream(script, std::ios::app) << "8 my own line\n";
    const std::string mine = FileText(script.string());
    const auto again = RunCommand(board + " --make-samples " + samples);
    ASSERT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(FileText(script.string()), mine);
    EXPECT_NE(again.out.find("kept " + script.string() + ": it differs from the sample"), std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("wrote "), std::string::npos) << again.out;
}

}  // namespace
}  // namespace hostdeck::test
