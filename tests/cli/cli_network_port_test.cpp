// hostdeck-cli over ports served by ser2net on loopback: the board behind the server
// receives what it receives over its pty, for one board and for a production line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/chip/sample_material.h"
#include "board/virtual_board.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/ser2net_server.h"

namespace hostdeck::test {
namespace {

namespace fs = std::filesystem;
using Messages = std::vector<board::VirtualBoard::Message>;

std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

class NetworkPorts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Ser2netInstalled()) << kSer2netMissing;
        ASSERT_TRUE(scratch_.Valid());
        std::string error;
        ASSERT_TRUE(board::WriteSampleMaterial(dir_, error)) << error;
    }

    // Starts count boards, each served by the one ser2net, alternately over RFC 2217
    // and raw TCP; their URLs in urls_.
    void ServeBoards(int count) {
        for (int i = 0; i < count; ++i) {
            auto board = std::make_unique<board::VirtualBoard>();
            std::string error;
            ASSERT_TRUE(board->Start(&error)) << error;
            urls_.push_back(
                ser2net_.Add(board->PortPath(), i % 2 == 0 ? Ser2netProtocol::Rfc2217 : Ser2netProtocol::Raw));
            boards_.push_back(std::move(board));
        }
        std::string error;
        ASSERT_TRUE(ser2net_.Start(&error)) << error;
    }
    std::string Url(int index) const { return ser2net_.Url(urls_.at(index)); }

    // Whether ser2net has the device open: it closes it a moment after its client
    // leaves, and while it has it, it reads what the board answers another client.
    bool ServerHolds(const std::string& device) const {
        const fs::path folder = fs::path(ser2net_.ConfigPath()).parent_path();
        int pid = 0;
        std::ifstream(folder / "ser2net.pid") >> pid;
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            if (fs::read_symlink(fd.path(), ec) == device) return true;
        }
        return false;
    }

    // What board `index` received while the command ran on port.
    Messages Received(int index, const std::string& command, const std::string& port) {
        board::VirtualBoard& board = *boards_.at(index);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ServerHolds(board.PortPath()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(ServerHolds(board.PortPath())) << "ser2net still holds " << board.PortPath();
        board.ClearReceived();
        const auto r = RunCommand(Cli(command + " --port " + port), 60, dir_);
        EXPECT_EQ(r.exitCode, 0) << command << " --port " << port << "\n" << r.out;
        return board.ReceivedMessages();
    }

    ScratchDir scratch_{"cli-network"};
    const std::string dir_ = scratch_.Path();
    Ser2netServer ser2net_;
    std::vector<int> urls_;
    std::vector<std::unique_ptr<board::VirtualBoard>> boards_;
};

TEST_F(NetworkPorts, SpeechStreamAndScriptSendTheSameBytesAsOverThePty) {
    // One board behind both protocols (ser2net opens the pty only while a client is connected).
    auto board = std::make_unique<board::VirtualBoard>();
    std::string error;
    ASSERT_TRUE(board->Start(&error)) << error;
    urls_.push_back(ser2net_.Add(board->PortPath(), Ser2netProtocol::Rfc2217));
    urls_.push_back(ser2net_.Add(board->PortPath(), Ser2netProtocol::Raw));
    boards_.push_back(std::move(board));
    ASSERT_TRUE(ser2net_.Start(&error)) << error;

    for (const std::string command : {"speak --voice Wendy 'Hello over the network.'", "play sample_chime_tagged.mp3",
                                      "script run sample_plain.isc"}) {
        const Messages overPty = Received(0, command, boards_[0]->PortPath());
        ASSERT_FALSE(overPty.empty()) << command;
        EXPECT_EQ(Received(0, command, Url(0)), overPty) << command << " over " << Url(0);
        EXPECT_EQ(Received(0, command, Url(1)), overPty) << command << " over " << Url(1);
    }
}

TEST_F(NetworkPorts, ProductionLineRunsEightBoardsBehindOneServerFromAListOfUrls) {
    ServeBoards(8);
    ASSERT_EQ(urls_.size(), 8u);
    // A local board beside them: a list may mix device paths and network ports.
    auto local = std::make_unique<board::VirtualBoard>();
    std::string error;
    ASSERT_TRUE(local->Start(&error)) << error;
    std::string list = "# line 3, station hosts\n";
    for (int i = 0; i < 8; ++i) list += Url(i) + "\n";
    list += "\n" + local->PortPath() + "\n";
    boards_.push_back(std::move(local));
    std::ofstream(fs::path(dir_) / "line.txt") << list;

    const auto r = RunCommand(
        Cli("script run --ports-from line.txt --check-version --report report.json sample_download_QZ4702.isc"), 120,
        dir_);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::ifstream in(fs::path(dir_) / "report.json");
    const nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << r.out;
    ASSERT_EQ(report["boards"].size(), 9u) << report.dump();
    EXPECT_EQ(report["succeeded"], 9);
    const Messages overPty = boards_[8]->ReceivedMessages();
    ASSERT_FALSE(overPty.empty());
    for (std::size_t i = 0; i < 9; ++i) {
        const auto& entry = report["boards"][i];
        const std::string port = i < 8 ? Url(static_cast<int>(i)) : boards_[8]->PortPath();
        EXPECT_EQ(entry["port"], port) << entry.dump();
        EXPECT_EQ(entry["result"], "finished") << entry.dump();
        EXPECT_EQ(entry["bytes"], report["boards"][8]["bytes"]) << entry.dump();
        EXPECT_NE(entry["version"].dump().find("ISC_VERSION_RESP"), std::string::npos) << entry.dump();
        EXPECT_NE(r.out.find(port + ": *** script finished"), std::string::npos) << r.out;
        EXPECT_EQ(boards_[i]->ReceivedMessages(), overPty) << port;
    }
}

}  // namespace
}  // namespace hostdeck::test
