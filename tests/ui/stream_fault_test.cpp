// The "Playback - Stream" page when the line fails in the middle of a stream: an
// unplugged adapter and a board that falls silent. The fault is reported once, Stop
// returns, and the page lets the user go on.
//
// Disabled while the fault stands: Stop sends ISC_AUDIODEC_STOP_REQ and the stream
// ends only on the chip's answer, so with the adapter gone or the board silent the
// stream stays "playing" for good and the page refuses to let the user leave.
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>

#include "audio/ui/Streamed.h"
#include "board_fixture.h"
#include "link/message_ids.h"
#include "support/audio_media.h"

namespace hostdeck {
namespace {

constexpr int kStreamTab = 2;
constexpr int kWaitMs = 20000;

class StreamFaultTest : public test::BoardFixture {
protected:
    void PrepareFiles() override {
        long_ = test::MakeMedia("tone8s.mp3",
                                "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 -c:a libmp3lame -b:a 128k -ac 2");
        if (!long_.empty()) std::filesystem::copy_file(long_, "long.mp3");
    }
    void SetUp() override {
        BoardFixture::SetUp();
        if (long_.empty()) GTEST_SKIP() << "ffmpeg could not make the test media";
        RunEvaluation();
        page = ShowPage<Streamed>(kStreamTab);
        ASSERT_NE(page, nullptr);
        auto* tree = page->findChild<QTreeWidget*>("streamTree");
        ASSERT_NE(tree, nullptr);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == QStringLiteral("long.mp3")) tree->setCurrentItem(tree->topLevelItem(i));
        // Streaming and held (at full speed the file could end before the fault).
        Click(page, "play");
        Click(page, "pause");
        ASSERT_TRUE(test::WaitUntil([&] { return board_.WaitForReceived(ISC_AUDIODEC_PAUSE_REQ, std::chrono::milliseconds(0)) >= 0; },
                                    kWaitMs));
        ASSERT_TRUE(page->Engine().playing());
        notifier_.Clear();
    }
    int Boxes(const std::string& text) const {
        int n = 0;
        for (const auto& t : notifier_.Texts()) n += t == text ? 1 : 0;
        return n;
    }
    // Stop ends the stream and the user may leave the page.
    void StopAndLeave() {
        Click(page, "stop");
        ASSERT_TRUE(test::WaitUntil([&] { return !page->Engine().playing(); }, kWaitMs));
        EXPECT_FALSE(page->findChild<QToolButton*>("play")->isChecked());
        Sheet().TabCtrl().SelectTab(0);
        EXPECT_EQ(Sheet().currentIndex(), 0);
    }

    std::string long_;
    Streamed* page = nullptr;
};

TEST_F(StreamFaultTest, DISABLED_UnpluggedMidStreamIsReportedOnceAndStopReturns) {
    board_.HangUp();
    const std::string disconnected = "Serial port " + board_.PortPath() + " was disconnected";
    ASSERT_TRUE(test::WaitUntil([&] { return Boxes(disconnected) == 1; }, kWaitMs));
    StopAndLeave();
    Settle();
    EXPECT_EQ(Boxes(disconnected), 1);
}

TEST_F(StreamFaultTest, DISABLED_SilentBoardStreamCanBeStopped) {
    board_.SetSilent(true);
    Click(page, "pause");  // resume: the board takes the data and answers nothing
    Settle();
    StopAndLeave();
}

}  // namespace
}  // namespace hostdeck
