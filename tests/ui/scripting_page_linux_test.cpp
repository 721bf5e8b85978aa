// The Scripting page driven through its widgets against the virtual board.
#include <QProgressBar>
#include <QTreeWidget>

#include "board_fixture.h"
#include "protocol/message_ids.h"
#include "scripts/ui/scripting.h"

namespace hostdeck {
namespace {

// A version request, the 20 bytes of its answer, a pause, then the same again.
constexpr const char* kPausingScript =
    "8 before the pause\n"
    "3 4 4 0 5 0\n"
    "1 20\n"
    "9\n"
    "8 after the pause\n"
    "3 4 0x4 0 5 0\n"
    "1 20\n";

// Each test starts on the Scripting page (tab 3) after an evaluation run, with the page, its
// script tree and its progress bar looked up once; the tree and bar are found by object name and
// are null if the page has no such child.
class ScriptingPageTest : public test::BoardFixture {
protected:
    // Written besides the scripts the fixture provides: the pausing script and an empty file, both
    // selected by name in the tests.
    void PrepareFiles() override {
        test::WriteFile("pausing.isc", kPausingScript);
        test::WriteFile("empty.isc", "");
    }
    void SetUp() override {
        BoardFixture::SetUp();
        RunEvaluation();
        page = ShowPage<scripting>(3);
        ASSERT_NE(page, nullptr);
        tree = page->findChild<QTreeWidget*>("scriptTree");
        progress = page->findChild<QProgressBar*>("scriptProgress");
    }
    // Exact match among the tree's entries; a missing or repeated name fails the assertion, which
    // returns from this helper only, so the calling test goes on with nothing selected.
    void SelectScript(const char* name) {
        const auto items = tree->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        tree->setCurrentItem(items[0]);
    }
    scripting* page = nullptr;
    QTreeWidget* tree = nullptr;
    QProgressBar* progress = nullptr;
};

TEST_F(ScriptingPageTest, ListsScriptsAndPlaysOneToTheEnd) {
    Click(page, "getListing");
    // Five entries: the two files written here plus those the fixture places, and listing selects
    // none of them.
    EXPECT_EQ(tree->topLevelItemCount(), 5);
    EXPECT_EQ(tree->currentItem(), nullptr);
    SelectScript(board::kPlainScriptName);
    Click(page, "runScript");
    ASSERT_TRUE(WaitForLog(page, "*** script finished\r\n"));
    EXPECT_EQ(page->LogText().rfind("*** starting script\r\n", 0), 0u);
    EXPECT_NE(page->LogText().find("TX: "), std::string::npos);
    EXPECT_NE(page->LogText().find("RX: "), std::string::npos);
    EXPECT_FALSE(page->Player().IsRunning());
    EXPECT_GT(page->Player().TransmitsTotal(), 0);
    // A finished script leaves the bar full, its text counting every transmit, e.g. "3 of 3
    // Transmit commands" for a script with three.
    EXPECT_EQ(progress->value(), progress->maximum());
    EXPECT_TRUE(progress->format().startsWith(
        QStringLiteral("%1 of %1 Transmit commands").arg(page->Player().TransmitsTotal())));
    EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_F(ScriptingPageTest, PausedScriptIgnoresRunContinuesAndCannotBeLeft) {
    Click(page, "getListing");
    SelectScript("pausing.isc");
    Click(page, "runScript");
    ASSERT_TRUE(test::WaitUntil([&] { return page->Player().IsPaused(); }));
    // Only the first of the script's two transmits has reached the board, so the bar stands at 1
    // of 2.
    EXPECT_EQ(board_.ReceivedCount(), 1u);
    EXPECT_EQ(progress->value(), 1);
    EXPECT_EQ(progress->maximum(), 2);
    // Run Script while paused does nothing.
    Click(page, "runScript");
    Settle();
    EXPECT_EQ(board_.ReceivedCount(), 1u);
    // The page keeps the user while its script runs.
    Sheet().TabCtrl().SelectTab(0);
    // Leaving the page is refused: the sheet stays on tab 3 and one notice says why.
    EXPECT_EQ(Sheet().currentIndex(), 3);
    EXPECT_EQ(notifier_.Texts(),
              std::vector<std::string>{"A script is running. Stop it before leaving the Scripting page."});
    Click(page, "continueScript");
    ASSERT_TRUE(WaitForLog(page, "*** script finished\r\n"));
    EXPECT_EQ(board_.ReceivedCount(), 2u);
    EXPECT_NE(page->LogText().find("*** after the pause\r\n"), std::string::npos);
    EXPECT_EQ(progress->value(), 2);
    // Continue without a paused script.
    Click(page, "continueScript");
    // With the script finished, Continue writes a note to the log instead of resuming.
    EXPECT_NE(page->LogText().find("*** attempt to resume when script not paused\r\n"), std::string::npos);
    Sheet().TabCtrl().SelectTab(0);
    // Once no script runs, the tab change goes through.
    EXPECT_EQ(Sheet().currentIndex(), 0);
}

TEST_F(ScriptingPageTest, StopEndsAPausedScriptAndTheSameScriptRunsAgain) {
    Click(page, "getListing");
    SelectScript("pausing.isc");
    Click(page, "runScript");
    ASSERT_TRUE(test::WaitUntil([&] { return page->Player().IsPaused(); }));
    Click(page, "stopScript");
    // Stop acts at once: the player is no longer running when the click returns, with no wait for
    // the board.
    EXPECT_FALSE(page->Player().IsRunning());
    EXPECT_NE(page->LogText().find("*** script terminated before completion\r\n"), std::string::npos);
    EXPECT_TRUE(progress->format().contains(QStringLiteral("stopped")));
    Click(page, "continueScript");
    Settle();
    // Continue after Stop resumes nothing, so the board still has only the first transmit.
    EXPECT_EQ(board_.ReceivedCount(), 1u);
    Click(page, "runScript");
    ASSERT_TRUE(test::WaitUntil([&] { return page->Player().IsPaused(); }));
    // A new run starts the script from its first line, so the board gets one more transmit before
    // the same pause.
    EXPECT_EQ(board_.ReceivedCount(), 2u);
}

TEST_F(ScriptingPageTest, EmptyScriptNoSelectionAndNoScripts) {
    // With no item selected, Run Script only raises a notice.
    Click(page, "runScript");
    EXPECT_EQ(notifier_.Texts(),
              std::vector<std::string>{"No script is selected. Press Get Listing and select a script."});
    notifier_.Clear();
    Click(page, "getListing");
    SelectScript("empty.isc");
    Click(page, "runScript");
    // An empty file is refused with a warning and the player does not start.
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{"The file is empty.  Cannot read an empty file."});
    EXPECT_EQ(notifier_.Notices()[0].caption, "Warning Message");
    EXPECT_FALSE(page->Player().IsRunning());

    // Every .isc file in the working directory is removed, those of the fixture included, so the
    // next listing finds none.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().extension() == ".isc") std::filesystem::remove(entry.path());
    notifier_.Clear();
    Click(page, "getListing");
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(notifier_.Texts(),
              std::vector<std::string>{"No Compatible files found for streaming in same directory as executable"});
}

// Without a running script, an indication from the board is still decoded into the page's log by
// name.
TEST_F(ScriptingPageTest, MessagesOutsideAScriptAreDecoded) {
    board_.InjectCardStatus(1);
    ASSERT_TRUE(WaitForLog(page, "ISC_CARD_STATUS_IND: Card "));
}

}  // namespace
}  // namespace hostdeck
