// hostdeck-cli driving many boards at once: script run and send over several ports,
// faults on some boards, the JSON report read back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/chip/chip_model.h"
#include "board/virtual_board.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace hostdeck::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Joins the built tool's path and the arguments into one shell command line for RunCommand.
std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

// Sizes the buffer to header plus payload so FrameMessage has room to write both; an empty payload
// gives a header-only message.
Bytes Framed(std::uint16_t id, const Bytes& payload) {
    Bytes m(IscHeaderBytes + payload.size());
    FrameMessage(id, payload.data(), payload.size(), m.data());
    return m;
}

// A firmware-like script: version, ROM channel, data blocks, close, each message
// followed by an Expect of what a chip model answers to it.
struct FirmwareScript {
    // The whole script file: a first line, then a Transmit line and an Expect line per message.
    std::string text;
    std::vector<Bytes> messages;           // every Transmit, in order
    std::vector<std::size_t> expectLines;  // line of each Expect
    std::vector<std::size_t> answerBytes;  // bytes each Expect waits for
};

// Predicts each Expect's byte count by feeding the same messages, in the same order, to one
// ChipModel. Its state carries from the channel request into the data fills, so the answers depend
// on that order.
FirmwareScript MakeFirmwareScript(int blocks, std::size_t blockBytes) {
    FirmwareScript script;
    board::ChipModel chip(board::ChipOptions{});
    // Version request, ROM channel request, then `blocks` data fills and a close; 40 blocks give
    // 43 messages.
    std::vector<Bytes> messages = {Framed(ISC_VERSION_REQ, {}), Framed(ISC_ROM_CHAN_REQ, {1, 0, 0, 0})};
    for (int b = 0; b < blocks; ++b) {
        Bytes data(blockBytes);
        // Fill bytes wrap at 256 and shift with the block number, so no two blocks are alike; for
        // example, i = 40, b = 0 gives 280, stored as 24.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + b);
        messages.push_back(Framed(ISC_ROM_DATA_FILL_REQ, data));
    }
    messages.push_back(Framed(ISC_ROM_CHAN_CLOSE_REQ, {0, 0}));
    std::ostringstream out;
    out << "0 4 2 0 8 0\n";
    std::size_t line = 1;
    for (const Bytes& m : messages) {
        out << "3 " << m.size();
        for (const auto b : m) out << ' ' << static_cast<unsigned>(b);
        out << "\n";
        // Handle and Tick get the same instant, so any answer due at once is in TakeOutput; the
        // sizes of all its answers add up to what the Expect waits for.
        const auto now = board::Clock::now();
        chip.Handle(m.data(), m.size(), now);
        chip.Tick(now);
        std::size_t answer = 0;
        for (const auto& a : chip.TakeOutput()) answer += a.size();
        out << "1 " << answer << "\n";
        // Each message adds two lines, so Expect lines run 3, 5, 7 and so on.
        script.expectLines.push_back(line += 2);
        script.answerBytes.push_back(answer);
    }
    script.text = out.str();
    script.messages = messages;
    return script;
}

// Parses without exceptions: a missing or broken file gives a discarded value, which callers check
// with is_discarded. The EXPECT only records that the file could not be opened.
nlohmann::json ReadReport(const fs::path& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    return nlohmann::json::parse(in, nullptr, false);
}

bool Contains(const std::vector<std::size_t>& values, std::size_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

class ProductionLine : public ::testing::Test {
protected:
    // Every test's files go in scratch_; without a usable directory nothing else can run.
    void SetUp() override { ASSERT_TRUE(scratch_.Valid()); }
    void TearDown() override {
        // Stops every board started, including ones a test left silent or hung up.
        for (auto& board : boards_) board->Stop();
    }

    // Boards paced at the host's line rate, so that a script takes long enough for
    // faults to be injected part-way.
    void StartBoards(int count) {
        // An ASSERT failure here leaves only this helper, so callers check boards_.size() right
        // after the call.
        for (int i = 0; i < count; ++i) {
            board::BoardOptions options;
            options.transport.line_rate = true;
            auto board = std::make_unique<board::VirtualBoard>(options);
            std::string error;
            ASSERT_TRUE(board->Start(&error)) << error;
            boards_.push_back(std::move(board));
        }
    }
    // One " --port PATH" per board, in boards_ order, so report entry i belongs to boards_[i].
    std::string PortArgs() const {
        std::string args;
        for (const auto& board : boards_) args += " --port " + board->PortPath();
        return args;
    }
    fs::path Write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(dir_ / name) << text;
        return dir_ / name;
    }

    test::ScratchDir scratch_{"line"};
    // Declared after scratch_, so scratch_ is built first and its path is ready here.
    const fs::path dir_ = scratch_.Path();
    std::vector<std::unique_ptr<board::VirtualBoard>> boards_;
};

TEST_F(ProductionLine, FailingBoardsAreNamedWithTheirLineWhileTheOthersFinish) {
    // 40 blocks of 1024 bytes at line rate make the run long enough to inject faults while it is
    // in progress.
    const FirmwareScript script = MakeFirmwareScript(40, 1024);
    const fs::path file = Write("firmware.isc", script.text);
    StartBoards(6);
    ASSERT_EQ(boards_.size(), 6u);
    // Boards 0 to 2 stay healthy; the three faulty ones come last, so report indexes match these
    // values.
    enum { kSilent = 3, kHungUp = 4, kWrongCount = 5 };
    // A silent board never answers, so its script fails at the first Expect.
    boards_[kSilent]->SetSilent(true);

    CommandResult result;
    // The CLI runs on its own thread so the test can watch the boards and inject faults while it
    // runs; result is read only after join.
    std::thread run([&] {
        result = RunCommand(Cli("script run --baud 461000 --timeout 1000 --report " + (dir_ / "report.json").string() +
                                PortArgs() + " " + file.string()),
                            60);
    });
    // Mid-script: one board unplugged, one answering more than the script expects.
    const bool hangUpPoint =
        boards_[kHungUp]->WaitForReceived(ISC_ROM_DATA_FILL_REQ, std::chrono::seconds(20), 10) >= 0;
    // A negative wait result means the wait timed out; then no fault is injected and the ASSERT
    // after join fails.
    if (hangUpPoint) boards_[kHungUp]->HangUp();
    const bool extraPoint =
        boards_[kWrongCount]->WaitForReceived(ISC_ROM_DATA_FILL_REQ, std::chrono::seconds(20), 5) >= 0;
    // An unasked ISC_ERROR_IND, 3 bytes longer than one data-fill answer, leaves the received byte
    // count different from what an Expect waits for.
    if (extraPoint) boards_[kWrongCount]->SendRaw(Framed(ISC_ERROR_IND, Bytes(script.answerBytes[5] + 3, 0)));
    // Joins before any ASSERT can return, since a std::thread destroyed while still joinable ends
    // the process.
    run.join();
    ASSERT_TRUE(hangUpPoint && extraPoint);

    // Exit code 1 when some boards failed and others finished.
    EXPECT_EQ(result.exitCode, 1) << result.out;
    nlohmann::json report = ReadReport(dir_ / "report.json");
    ASSERT_FALSE(report.is_discarded());
    ASSERT_EQ(report["boards"].size(), 6u);
    EXPECT_EQ(report["succeeded"], 3);
    EXPECT_EQ(report["failed"], 3);

    // A finished board reports every Transmit's bytes, so the sum of all message sizes is what
    // each should show.
    std::size_t scriptBytes = 0;
    for (const Bytes& m : script.messages) scriptBytes += m.size();
    for (int i = 0; i < 3; ++i) {
        const auto& entry = report["boards"][i];
        EXPECT_EQ(entry["port"], boards_[i]->PortPath());
        EXPECT_EQ(entry["result"], "finished") << entry.dump();
        EXPECT_EQ(entry["bytes"], scriptBytes);
        // Every healthy board got the script's bytes, whole and in order.
        EXPECT_EQ(boards_[i]->ReceivedMessages(), script.messages) << "board " << i;
        EXPECT_NE(result.out.find(boards_[i]->PortPath() + ": *** script finished"), std::string::npos) << result.out;
    }
    const auto& silent = report["boards"][kSilent];
    EXPECT_EQ(silent["result"], "no answer") << silent.dump();
    EXPECT_EQ(silent["line"], script.expectLines[0]);
    EXPECT_EQ(silent["text"], "no answer within 1000 ms");

    const auto& hungUp = report["boards"][kHungUp];
    EXPECT_EQ(hungUp["result"], "lost port") << hungUp.dump();
    EXPECT_TRUE(Contains(script.expectLines, hungUp["line"].get<std::size_t>())) << hungUp.dump();
    // The hang-up came after the board had received data fills, so the failing Expect is no
    // earlier than the one after message 10.
    EXPECT_GE(hungUp["line"].get<std::size_t>(), script.expectLines[10]);

    const auto& wrong = report["boards"][kWrongCount];
    EXPECT_EQ(wrong["result"], "byte-count failure") << wrong.dump();
    EXPECT_EQ(wrong["text"], "*** unexpected number of bytes received - ending script");
    EXPECT_TRUE(Contains(script.expectLines, wrong["line"].get<std::size_t>())) << wrong.dump();

    // The summary table names each failure with its line.
    for (const int i : {kSilent, kHungUp, kWrongCount}) {
        const auto& entry = report["boards"][i];
        const std::string named =
            entry["result"].get<std::string>() + " at line " + std::to_string(entry["line"].get<std::size_t>());
        EXPECT_NE(result.out.find(named), std::string::npos) << named << "\n" << result.out;
    }
    // Only firmware.isc and report.json are in the directory: the run left no other files beside
    // them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "only the script and report";
}

TEST_F(ProductionLine, PortListProblemsStartNothing) {
    StartBoards(1);
    ASSERT_EQ(boards_.size(), 1u);
    const fs::path ports = Write("ports.txt", "# line A\n" + boards_[0]->PortPath() + "\n\n/dev/ttyNOPE9\n");
    const fs::path script = Write("plain.isc", "3 4 0x04 0x00 0x05 0x00\n1 4\n");
    const fs::path urls = Write("urls.txt", "rfc2217://127.0.0.1:4000\nsocket://127.0.0.1\n");
    // One board more than a run drives, the real one first: refused whole, before any
    // port is looked at; at the limit itself the ports are checked as usual.
    std::string many = boards_[0]->PortPath() + "\n";
    // 256 entries with the real board first; over_limit adds a 257th, and one more --port makes
    // 258.
    for (int i = 1; i < 256; ++i) many += "/dev/ttyNOPE" + std::to_string(1000 + i) + "\n";
    const fs::path atLimit = Write("at_limit.txt", many);
    const fs::path overLimit = Write("over_limit.txt", many + "/dev/ttyNOPE9999\n");
    struct Case {
        std::string args;
        std::string expected;
    };
    const Case cases[] = {
        {"script run --ports-from " + (dir_ / "absent.txt").string() + " " + script.string(),
         "hostdeck-cli: script run: can't read the port list " + (dir_ / "absent.txt").string() +
             ": No such file or directory"},
        {"script run --ports-from " + dir_.string() + " " + script.string(),
         "can't read the port list " + dir_.string() + ": Is a directory"},
        {"script run --ports-from " + ports.string() + " " + script.string(),
         "hostdeck-cli: script run: no such port /dev/ttyNOPE9 (" + ports.string() + " line 4)"},
        {"send --ports-from " + ports.string() + " 5",
         "hostdeck-cli: send: no such port /dev/ttyNOPE9 (" + ports.string() + " line 4)"},
        {"script run --port " + boards_[0]->PortPath() + " --port " + boards_[0]->PortPath() + " " + script.string(),
         boards_[0]->PortPath() + " is named twice"},
        {"script run --simulate 2 --port " + boards_[0]->PortPath() + " " + script.string(),
         "give either --port or --simulate, not both"},
        // Network ports are checked as names; one server is one board, whichever protocol names it.
        {"send --ports-from " + urls.string() + " 5",
         "hostdeck-cli: send: bad network port socket://127.0.0.1: the port number is missing (HOST:PORT) (" +
             urls.string() + " line 2)"},
        {"send --port " + boards_[0]->PortPath() + " --port rfc2217://127.0.0.1:0 5",
         "bad network port rfc2217://127.0.0.1:0: the port is not a number from 1 to 65535"},
        {"script run --port rfc2217://Board7:4000 --port socket://board7:4000 " + script.string(),
         "socket://board7:4000 is named twice"},
        {"send --ports-from " + overLimit.string() + " 5",
         "hostdeck-cli: send: 257 ports named; one run drives at most 256 boards"},
        {"script run --port /dev/ttyNOPE8888 --ports-from " + overLimit.string() + " " + script.string(),
         "hostdeck-cli: script run: 258 ports named; one run drives at most 256 boards"},
        {"send --ports-from " + atLimit.string() + " 5", "no such port /dev/ttyNOPE1001"},
        {"script run --simulate 257 " + script.string(), "--simulate starts at most 256 boards"},
    };
    // Each bad port list is a usage error, exit code 2, and no script starts on any board.
    for (const Case& c : cases) {
        const auto r = RunCommand(Cli(c.args));
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out.find("*** starting script"), std::string::npos) << r.out;
    }
    // Across all cases, not one byte reached the real board.
    EXPECT_EQ(boards_[0]->ReceivedCount(), 0u);
}

TEST_F(ProductionLine, SixteenVirtualBoardsFinishTheSampleDownloadWithTheirVersions) {
    // The sample scripts are written into dir_, and the run uses dir_ as its working directory, so
    // the script and report names are relative.
    ASSERT_EQ(RunCommand(BuiltTool("qz4702-board") + " --make-samples " + dir_.string()).exitCode, 0);
    const auto r = RunCommand(Cli("script run --simulate 16 --check-version --report report.json "
                                  "sample_download_QZ4702.isc"),
                              120, dir_.string());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    nlohmann::json report = ReadReport(dir_ / "report.json");
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["command"], "script run");
    EXPECT_EQ(report["script"], "sample_download_QZ4702.isc");
    ASSERT_EQ(report["boards"].size(), 16u);
    for (const auto& entry : report["boards"]) {
        EXPECT_EQ(entry["result"], "finished") << entry.dump();
        // A finished board has no failing line, so its line field is null.
        EXPECT_TRUE(entry["line"].is_null());
        // All boards ran the same script, so each reports the same byte count as board 0.
        EXPECT_EQ(entry["bytes"], report["boards"][0]["bytes"]);
        EXPECT_NE(entry["version"].get<std::string>().find("ISC_VERSION_RESP"), std::string::npos) << entry.dump();
        EXPECT_NE(r.out.find(entry["port"].get<std::string>() + ": *** script finished"), std::string::npos);
    }
    // The summary table's column headings appear in the output.
    EXPECT_NE(r.out.find("port"), std::string::npos);
    EXPECT_NE(r.out.find("bytes sent"), std::string::npos);
}

TEST_F(ProductionLine, SendAsksEveryBoardAndPrintsTheAnswersUnderItsPort) {
    StartBoards(3);
    ASSERT_EQ(boards_.size(), 3u);
    // The last board stays silent, so the run ends with exit code 1 after the timeout while the
    // other two have answered.
    boards_[2]->SetSilent(true);
    // The timeout is what the silent board costs; the others must answer within it on a loaded machine too.
    const auto r = RunCommand(Cli("send --timeout 2000 --report " + (dir_ / "send.json").string() + PortArgs() + " 5"));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    for (int i = 0; i < 2; ++i) {
        // The board's lines: its port, then its lines indented by two spaces.
        const auto under = r.out.find(boards_[i]->PortPath() + ":\n");
        ASSERT_NE(under, std::string::npos) << r.out;
        std::string block;
        std::istringstream lines(r.out.substr(under));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line) && line.rfind("  ", 0) == 0) block += line + "\n";
        EXPECT_NE(block.find("ISC_VERSION_RESP"), std::string::npos) << r.out;
    }
    nlohmann::json report = ReadReport(dir_ / "send.json");
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["message"], 5);
    EXPECT_EQ(report["boards"][0]["result"], "answered");
    EXPECT_EQ(report["boards"][1]["result"], "answered");
    EXPECT_EQ(report["boards"][2]["result"], "no answer");
    EXPECT_NE(report["boards"][0]["answers"][0].get<std::string>().find("ISC_VERSION_RESP"), std::string::npos);
    // The silent board still got exactly one request: argument 5 was sent as a framed
    // ISC_VERSION_REQ.
    EXPECT_EQ(boards_[2]->ReceivedMessages(), std::vector<Bytes>{Framed(ISC_VERSION_REQ, {})});

    // Every board answers: the timeout only bounds a board that does not.
    const auto many = RunCommand(Cli("send --simulate=4 --timeout 10000 5"));
    EXPECT_EQ(many.exitCode, 0) << many.out;
    // Counts every occurrence in the output; four simulated boards should give one answer each.
    std::size_t answers = 0;
    for (auto at = many.out.find("ISC_VERSION_RESP"); at != std::string::npos;
         at = many.out.find("ISC_VERSION_RESP", at + 1))
        ++answers;
    EXPECT_EQ(answers, 4u) << many.out;
}

TEST_F(ProductionLine, InterruptStopsEveryScriptAndEndsTheRun) {
    // 400 blocks take far longer than the one second before the interrupt, so every board is still
    // mid-script when it arrives.
    const FirmwareScript script = MakeFirmwareScript(400, 1024);  // about ten seconds a board
    const fs::path file = Write("long.isc", script.text);
    StartBoards(3);
    ASSERT_EQ(boards_.size(), 3u);
    const auto began = std::chrono::steady_clock::now();
    // The shell starts the CLI in the background, sends it SIGINT after a second, and passes on
    // its exit status through wait.
    const auto r = RunCommand(
        "sh -c '" +
            Cli("script run --baud 461000 --report " + (dir_ / "r.json").string() + PortArgs() + " " + file.string()) +
            " & pid=$!; sleep 1; kill -INT $pid; wait $pid'",
        60);
    const auto took = std::chrono::steady_clock::now() - began;
    // 130 is 128 plus SIGINT's number 2, the exit status for an interrupt.
    EXPECT_EQ(r.exitCode, 130) << r.out;
    // Well under the script's length, so the interrupt, not the script's end, finished the run.
    EXPECT_LT(took, std::chrono::seconds(6));
    nlohmann::json report = ReadReport(dir_ / "r.json");
    ASSERT_FALSE(report.is_discarded());
    for (std::size_t i = 0; i < boards_.size(); ++i) {
        EXPECT_EQ(report["boards"][i]["result"], "stopped") << report.dump();
        EXPECT_NE(r.out.find(boards_[i]->PortPath() + ": *** script terminated before completion"), std::string::npos)
            << r.out;
        // Each board got only part of the script before it was stopped.
        EXPECT_LT(boards_[i]->ReceivedCount(), script.messages.size());
    }
}

}  // namespace
}  // namespace hostdeck::test
