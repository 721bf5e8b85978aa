// The link, speech and a stream end to end against a board: the virtual board by
// default, the real board when HOSTDECK_TEST_PORT names its port. Only what a
// real chip also answers is checked here; faults live in the other e2e tests.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "link/serial_link.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "support/board_under_test.h"
#include "support/recording_notifier.h"
#include "support/run_command.h"
#include "support/test_media.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;

// Starts the board under test before each test and fails the test with the board's error text if
// the start fails.
class BoardRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(board_.Start(&error)) << error;
    }
    // Builds a hostdeck-cli command line aimed at this board's port and baud rate with a 5000
    // timeout. args is appended as given, so a caller must quote text that holds spaces itself.
    std::string Cli(const std::string& command, const std::string& args) const {
        return test::BuiltTool("hostdeck-cli") + " " + command + " --port " + board_.PortPath() + " --baud " +
               std::to_string(board_.Baud()) + " --timeout 5000 " + args;
    }
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    test::BoardUnderTest board_;
};

// All twenty version requests go out before any answer is read, so the link has to queue them and
// the board has to answer each one.
TEST_F(BoardRoundTrip, VersionRequestsAreAnsweredInOrder) {
    test::RecordingNotifier notifier;
    test::WakingOwner owner;
    SerialLink link(&owner, board_.PortPath(), board_.Baud(), notifier);
    constexpr int kRequests = 20;
    for (int i = 0; i < kRequests; ++i) {
        std::uint8_t request[4];
        FrameMessage(ISC_VERSION_REQ, nullptr, 0, request);
        ASSERT_TRUE(link.Send(request, sizeof request));
    }
    int answers = 0;
    std::uint8_t buffer[MaxMessageBytes];
    std::size_t length = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits in 50 ms slices for at most 10 s. Receive is drained after each wake because several
    // messages can arrive together.
    while (answers < kRequests && std::chrono::steady_clock::now() < deadline) {
        owner.WaitForMore(50ms);
        while (link.Receive(buffer, length)) {
            // The first two bytes of each message hold its own length, so every framed message is
            // checked against the length Receive reports.
            ASSERT_EQ(ReadU16(buffer), length);
            if (MessageIdOf(buffer) == ISC_VERSION_RESP) ++answers;  // indications may come between
        }
    }
    EXPECT_EQ(answers, kRequests);
    link.Stop();
    // The port stayed open, and no notice was raised during the exchange.
    EXPECT_FALSE(link.HasLostPort());
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(BoardRoundTrip, SpeechIsConfiguredSpokenAndFinished) {
    const auto r = test::RunCommand(Cli("speak", "\"Hello from the end to end test\""), 60);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "ISC_TTS_CONFIG_RESP: success\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "ISC_TTS_SPEAK_RESP: success\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "ISC_TTS_FINISHED_IND")) << r.out;
}

// The test is skipped, not failed, when the tagged MP3 cannot be made. The CLI runs in a directory
// beside the file, which is removed afterwards, and an error during that removal is ignored.
TEST_F(BoardRoundTrip, TaggedMp3StreamsToTheEnd) {
    const auto mp3 = test::TaggedMp3WithPicture();
    if (!mp3) GTEST_SKIP() << "ffmpeg could not make the MP3";
    const std::string dir = *mp3 + ".round-trip";
    std::filesystem::create_directories(dir);
    const auto r = test::RunCommand(Cli("play", *mp3), 120, dir);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, std::string("title: ") + test::kMediaTitle)) << r.out;
    EXPECT_TRUE(Contains(r.out, "finished ")) << r.out;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace hostdeck
