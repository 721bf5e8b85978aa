// Faults in the middle of a stream, end to end: hostdeck-cli play against the virtual
// board when the adapter is unplugged or the board falls silent mid-file.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "board/virtual_board.h"
#include "protocol/message_ids.h"
#include "support/board_under_test.h"
#include "support/run_command.h"
#include "support/test_media.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;
using board::VirtualBoard;

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class CliStreamFaults : public ::testing::Test {
protected:
    void SetUp() override {
        HOSTDECK_SKIP_ON_REAL_BOARD();  // faults injected into the virtual board
        mp3_ = test::TaggedMp3WithPicture();
        if (!mp3_) GTEST_SKIP() << "ffmpeg could not make the MP3";
        dir_ = *mp3_ + ".faults";
        test::RunCommand("mkdir -p '" + dir_ + "'");
        // Real-time board: the one-second file is still playing when the fault comes.
        board::BoardOptions options;
        options.time_scale = 1.0;
        board_ = std::make_unique<VirtualBoard>(options);
        std::string error;
        ASSERT_TRUE(board_->Start(&error)) << error;
    }
    void TearDown() override {
        if (board_) board_->Stop();
        if (!dir_.empty()) test::RunCommand("rm -rf '" + dir_ + "'");
    }
    // Starts the play command and returns once the board has taken its first data.
    std::future<test::CommandResult> PlayUntilData(const std::string& extra = "") {
        auto play = std::async(std::launch::async, [this, extra] {
            return test::RunCommand(
                test::BuiltTool("hostdeck-cli") + " play --port " + board_->PortPath() + " " + extra + " " + *mp3_, 60,
                dir_);
        });
        EXPECT_GE(board_->WaitForReceived(ISC_AUDIODEC_DECODE_REQ, 20s), 0);
        return play;
    }

    std::optional<std::string> mp3_;
    std::string dir_;
    std::unique_ptr<VirtualBoard> board_;
};

TEST_F(CliStreamFaults, UnpluggedMidStreamIsReportedOnceAndPlayFails) {
    auto play = PlayUntilData();
    board_->HangUp();
    const test::CommandResult r = play.get();
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(Occurrences(r.out, "Serial port " + board_->PortPath() + " was disconnected"), 1) << r.out;
    EXPECT_EQ(Occurrences(r.out, "play: the link lost its port"), 1) << r.out;
    EXPECT_EQ(Occurrences(r.out, "finished "), 0) << r.out;
}

TEST_F(CliStreamFaults, BoardFallingSilentMidStreamEndsPlayAfterTheTimeout) {
    auto play = PlayUntilData("--timeout 500");
    board_->SetSilent(true);
    const test::CommandResult r = play.get();
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(Occurrences(r.out, "play: the board stopped answering"), 1) << r.out;
    EXPECT_EQ(Occurrences(r.out, "finished "), 0) << r.out;
}

}  // namespace
}  // namespace hostdeck
