// The "Playback - Stream" page when the line fails in the middle of a stream: an
// unplugged adapter and a board that falls silent. The fault is reported once, Stop
// returns, and the page lets the user go on.
// Stop sends ISC_AUDIODEC_STOP_REQ and the stream ends on the chip's answer; when the
// request went out and no answer comes, a second Stop gives the stream up on the host
// side. A stop still waiting behind an unanswered exchange is given up by a Stop
// pressed once it has waited a second.
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <memory>

#include "audio/ui/Streamed.h"
#include "board_fixture.h"
#include "protocol/message_ids.h"
#include "support/test_media.h"

namespace hostdeck {
namespace {

constexpr int kStreamTab = 2;
constexpr int kWaitMs = 20000;

class StreamFaultTest : public test::BoardFixture {
protected:
    void PrepareFiles() override {
        long_ = test::MakeMedia(
            "tone8s.mp3",
            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 -c:a libmp3lame -b:a 128k -ac 2");
        if (!long_.empty()) std::filesystem::copy_file(long_, "long.mp3");
    }
    void SetUp() override {
        BoardFixture::SetUp();
        if (long_.empty()) GTEST_SKIP() << "ffmpeg could not make the test media";
        RunEvaluation();
        page = ShowPage<Streamed>(kStreamTab);
        ASSERT_NE(page, nullptr);
        SelectLongMp3();
        // Streaming and held (at full speed the file could end before the fault).
        Click(page, "play");
        Click(page, "pause");
        ASSERT_TRUE(test::WaitUntil(
            [&] { return board_.WaitForReceived(ISC_AUDIODEC_PAUSE_REQ, std::chrono::milliseconds(0)) >= 0; },
            kWaitMs));
        ASSERT_TRUE(page->Engine().playing());
        notifier_.Clear();
    }
    void SelectLongMp3() {
        auto* tree = page->findChild<QTreeWidget*>("streamTree");
        ASSERT_NE(tree, nullptr);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == QStringLiteral("long.mp3"))
                tree->setCurrentItem(tree->topLevelItem(i));
    }
    int Boxes(const std::string& text) const {
        int n = 0;
        for (const auto& t : notifier_.Texts()) n += t == text ? 1 : 0;
        return n;
    }
    // Stop, unanswered, then Stop again ends the stream and the user may leave the page.
    void StopAndLeave() {
        Click(page, "stop");
        Settle();
        EXPECT_TRUE(page->Engine().playing());  // waiting for the chip's answer
        Click(page, "stop");
        ASSERT_TRUE(test::WaitUntil([&] { return !page->Engine().playing(); }, kWaitMs));
        EXPECT_EQ(page->Engine().last_result(), PlaybackStopped);
        EXPECT_FALSE(page->Engine().host_file_open());
        EXPECT_FALSE(page->findChild<QToolButton*>("play")->isChecked());
        Sheet().TabCtrl().SelectTab(0);
        EXPECT_EQ(Sheet().currentIndex(), 0);
    }

    // The board answers again; back on the page, a new stream plays to its end.
    void PlayANewStreamToItsEnd() {
        board_.SetSilent(false);
        Sheet().TabCtrl().SelectTab(kStreamTab);
        const std::size_t before = board_.ReceivedCount();
        SelectLongMp3();
        Click(page, "play");
        EXPECT_TRUE(test::WaitUntil(
            [&] { return board_.WaitForReceived(ISC_AUDIODEC_CONFIG_REQ, std::chrono::milliseconds(0), before) >= 0; },
            kWaitMs));
        EXPECT_TRUE(test::WaitUntil([&] { return !page->Engine().playing(); }, kWaitMs));
        EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
    }

    std::string long_;
    Streamed* page = nullptr;
};

TEST_F(StreamFaultTest, UnpluggedMidStreamIsReportedOnceAndStopReturns) {
    board_.HangUp();
    const std::string disconnected = "Serial port " + board_.PortPath() + " was disconnected";
    ASSERT_TRUE(test::WaitUntil([&] { return Boxes(disconnected) == 1; }, kWaitMs));
    StopAndLeave();
    Settle();
    EXPECT_EQ(Boxes(disconnected), 1);
}

TEST_F(StreamFaultTest, SilentBoardStreamCanBeStopped) {
    board_.SetSilent(true);
    // Held, nothing is under way: the stop goes out at once and stays unanswered.
    StopAndLeave();
    EXPECT_GE(board_.WaitForReceived(ISC_AUDIODEC_STOP_REQ, std::chrono::milliseconds(0)), 0);

    // The board answers again: the page starts a new stream, which comes to an end.
    PlayANewStreamToItsEnd();
    EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_F(StreamFaultTest, AStopWaitingBehindAnUnansweredExchangeIsGivenUpAfterASecond) {
    // The page outlives the test's locals: the clock shares its time.
    const auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    page->Engine().options().clock = [now] { return *now; };
    board_.SetSilent(true);
    Click(page, "pause");  // resume: the board takes the request and answers nothing
    Settle();
    Click(page, "stop");
    Click(page, "stop");
    Settle();
    // The stop never went out and has not waited a second: the stream is kept.
    EXPECT_TRUE(page->Engine().playing());
    EXPECT_LT(board_.WaitForReceived(ISC_AUDIODEC_STOP_REQ, std::chrono::milliseconds(0)), 0);
    EXPECT_FALSE(page->findChild<QToolButton*>("play")->isChecked());
    Sheet().TabCtrl().SelectTab(0);
    EXPECT_EQ(Sheet().currentIndex(), kStreamTab);

    // A second later the user's Stop gives it up and the user may leave the page.
    *now += kStopGiveUpAfter;
    Click(page, "stop");
    EXPECT_FALSE(page->Engine().playing());
    EXPECT_EQ(page->Engine().last_result(), PlaybackStopped);
    EXPECT_FALSE(page->Engine().host_file_open());
    EXPECT_LT(board_.WaitForReceived(ISC_AUDIODEC_STOP_REQ, std::chrono::milliseconds(0)), 0);
    Sheet().TabCtrl().SelectTab(0);
    EXPECT_EQ(Sheet().currentIndex(), 0);

    // The board answers again: a new stream plays to its end.
    PlayANewStreamToItsEnd();
}

}  // namespace
}  // namespace hostdeck
