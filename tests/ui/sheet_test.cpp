// The sheet and its tab strip driven through mouse and key events.
#include <gtest/gtest.h>

#include <QImage>
#include <QVBoxLayout>

#include "link/trace.h"
#include "shell/ui/initialwindow.h"
#include "ui_kit/page_base.h"
#include "ui_test_support.h"

namespace hostdeck {
namespace {

// A minimal page for driving the sheet: tests set may_leave to let it refuse a tab change, and
// read activations to count how often it became the active page.
class DummyPage : public PageBase {
public:
    DummyPage(const QString& caption, SharedMessageLog& log) : PageBase(caption, log, nullptr) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(MakeLogGroup());
    }
    bool MayLeave() override { return may_leave; }
    void Note(const std::string& line) { AppendLine(line); }
    bool may_leave = true;
    int activations = 0;

protected:
    // Counts every activation; page 0 already shows 1 at the start of a test because SetUp shows
    // the sheet with it selected.
    void OnActivate() override { ++activations; }
    bool OnMessageArrived() override { return false; }
};

class SheetTest : public ::testing::Test {
protected:
    // Adds the pages in order, so tab i holds pages[i]. Sizing and showing the sheet first gives
    // the tabs real rectangles for clicks and grabs.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            pages[i] = new DummyPage(QStringLiteral("Page %1").arg(i), log);
            sheet.AddPage(pages[i]);
        }
        sheet.resize(600, 400);
        sheet.ShowSheet();
    }
    DisableTabCtrl& tabs() { return sheet.TabCtrl(); }

    SharedMessageLog log;
    initialwindow sheet;
    DummyPage* pages[3] = {};
};

TEST_F(SheetTest, ArrowKeysSkipDisabledTabsAndClicksOnThemDoNothing) {
    // Only tabs 0 and 2 stay enabled, so Right from 0 lands on 2 and Left from 2 returns to 0.
    ASSERT_TRUE(tabs().EnableTab(1, false));
    EXPECT_FALSE(tabs().IsTabEnabled(1));
    test::PressKey(&tabs(), Qt::Key_Right);
    EXPECT_EQ(sheet.currentIndex(), 2);
    test::PressKey(&tabs(), Qt::Key_Left);
    EXPECT_EQ(sheet.currentIndex(), 0);
    // A click on the disabled tab is ignored, and the selection stays on 0.
    test::ClickTab(&tabs(), 1);
    EXPECT_EQ(sheet.currentIndex(), 0);
    // Wrapping: Left from the first tab goes to the last; Down from the last to the first.
    test::PressKey(&tabs(), Qt::Key_Up);
    EXPECT_EQ(sheet.currentIndex(), 2);
    test::PressKey(&tabs(), Qt::Key_Down);
    EXPECT_EQ(sheet.currentIndex(), 0);
    // Other keys (Ctrl+Tab on the sheet, Home on the strip) never move the selection.
    test::PressKey(&sheet, Qt::Key_Tab, Qt::ControlModifier);
    test::PressKey(&tabs(), Qt::Key_End);
    EXPECT_EQ(sheet.currentIndex(), 0);
    test::ClickTab(&tabs(), 2);
    EXPECT_EQ(sheet.currentIndex(), 2);
}

TEST_F(SheetTest, DisablingTheSelectedTabMovesTheSelectionAndTheLastEnabledTabStays) {
    tabs().SelectTab(2);
    ASSERT_EQ(sheet.currentIndex(), 2);
    ASSERT_TRUE(tabs().EnableTab(2, false));
    // The selection leaves the disabled tab for tab 0 here, not for the still-enabled tab 1.
    EXPECT_EQ(sheet.currentIndex(), 0);
    ASSERT_TRUE(tabs().EnableTab(1, false));
    // EnableTab reports false both when it would disable the last enabled tab and, below, for
    // index 3, past the three tabs.
    EXPECT_FALSE(tabs().EnableTab(0, false));  // the only enabled tab
    EXPECT_TRUE(tabs().IsTabEnabled(0));
    EXPECT_EQ(sheet.currentIndex(), 0);
    EXPECT_TRUE(tabs().EnableTab(0, true));  // already enabled: nothing changes
    EXPECT_FALSE(tabs().EnableTab(3, false));
    EXPECT_TRUE(tabs().EnableTab(1, true));
    EXPECT_TRUE(tabs().EnableTab(2, true));
    test::ClickTab(&tabs(), 1);
    EXPECT_EQ(sheet.currentIndex(), 1);
}

TEST_F(SheetTest, APageThatRefusesToBeLeftKeepsTheSelection) {
    // While may_leave is false, a click, an arrow key and SelectTab all leave tab 0 selected.
    pages[0]->may_leave = false;
    test::ClickTab(&tabs(), 1);
    test::PressKey(&tabs(), Qt::Key_Right);
    tabs().SelectTab(2);
    EXPECT_EQ(sheet.currentIndex(), 0);
    pages[0]->may_leave = true;
    tabs().SelectTab(2);
    EXPECT_EQ(sheet.currentIndex(), 2);
}

TEST_F(SheetTest, EachActivationContinuesTheSharedLog) {
    EXPECT_EQ(pages[0]->activations, 1);
    // Note appends to the log shared by every page. The page activated next shows it, stored with
    // CR LF endings and displayed with plain newlines and no trailing one.
    pages[0]->Note("first page line");
    test::ClickTab(&tabs(), 1);
    EXPECT_EQ(pages[1]->activations, 1);
    EXPECT_EQ(pages[1]->LogText(), "first page line\r\n");
    EXPECT_EQ(pages[1]->LogBox()->toPlainText(), QStringLiteral("first page line"));
    pages[1]->Note("second page line");
    test::ClickTab(&tabs(), 0);
    EXPECT_EQ(pages[0]->activations, 2);
    EXPECT_EQ(pages[0]->LogBox()->toPlainText(), QStringLiteral("first page line\nsecond page line"));
}

TEST_F(SheetTest, TheLogIsCutTo4096CharactersAbove8192) {
    const std::string line(99, 'x');  // 101 characters with CR LF
    for (int i = 0; i < 81; ++i) pages[0]->Note(line);
    EXPECT_EQ(log.Text().size(), 81u * 101u);     // 8181: not yet over the limit
    // This line is also 101 characters: 95 x plus "last" plus CR LF.
    pages[0]->Note(line.substr(0, 95) + "last");  // 8282: cut to the last 4096
    EXPECT_EQ(log.Text().size(), 4096u);
    // The kept tail ends with the previous line's last x, its newline, then the new line.
    EXPECT_TRUE(pages[0]->LogBox()->toPlainText().endsWith(QStringLiteral("x\n") + QString(95, QChar('x')) + "last"));
}

TEST_F(SheetTest, DisabledTabsAreDrawnDifferently) {
    // Only tab 1's rectangle is grabbed, before and after disabling it, so any difference comes
    // from that tab's drawing.
    const QRect rect = tabs().tabRect(1);
    const QImage enabled = tabs().grab(rect).toImage();
    tabs().EnableTab(1, false);
    const QImage disabled = tabs().grab(rect).toImage();
    EXPECT_NE(enabled, disabled);
}

}  // namespace
}  // namespace hostdeck
