/*
 * Tests TabRules, which keeps the tab count, the current tab and the set of disabled tabs. It
 * moves the selection on arrow keys, clicks and explicit selects, skipping disabled tabs and
 * wrapping at both ends. Before any move it asks the attached TabRulesHost whether the current
 * page may be left. After a move it reports the new selection, and it reports a repaint when a
 * tab's enabled state changes. RecordingHost stands in for that host and records every callback.
 */
#include "shell/tab_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace hostdeck {
namespace {

using ::testing::ElementsAre;

// Counts the leave questions and records each selection and repaint. Setting mayLeave to false
// makes every leave question refuse.
class RecordingHost : public TabRulesHost {
public:
    bool MayLeaveCurrentPage() override {
        ++leaveQuestions;
        return mayLeave;
    }
    void SelectionChanged(int index) override { selections.push_back(index); }
    void TabStateChanged(int index) override { repaints.push_back(index); }

    bool mayLeave = true;
    int leaveQuestions = 0;
    std::vector<int> selections;
    std::vector<int> repaints;
};

// Builds count tabs with the given tabs disabled and `current` selected.
TabRules Make(RecordingHost& host, int count, std::vector<int> disabled, int current) {
    // The tabs are set up while no host is attached, so the recorded callbacks and leave questions
    // start out empty for the test's own actions.
    TabRules rules(nullptr);
    rules.SetTabCount(count);
    rules.SelectTab(current);
    for (int i : disabled) rules.EnableTab(i, false);
    rules.SetHost(&host);
    return rules;
}

enum class Action { Left, Right, Up, Down, Click, Select };

// Shape of one parameterised case. expected is the current tab after the action; moved must be
// true exactly when expected differs from current.
struct MoveCase {
    const char* name;
    int count;
    std::vector<int> disabled;
    int current;
    Action action;
    int index;  // Click and Select
    int expected;
};

class TabMoveCases : public ::testing::TestWithParam<MoveCase> {};

// A move must report exactly one selection, of the new tab. A non-move, whether refused, blocked
// or a no-op, must report none.
TEST_P(TabMoveCases, LandsOnExpectedTab) {
    const MoveCase& c = GetParam();
    RecordingHost host;
    TabRules rules = Make(host, c.count, c.disabled, c.current);
    ASSERT_EQ(rules.Current(), c.current);
    bool moved = false;
    switch (c.action) {
        case Action::Left: moved = rules.KeyPress(TabKey::Left); break;
        case Action::Up: moved = rules.KeyPress(TabKey::Up); break;
        case Action::Right: moved = rules.KeyPress(TabKey::Right); break;
        case Action::Down: moved = rules.KeyPress(TabKey::Down); break;
        case Action::Click: moved = rules.ClickTab(c.index); break;
        case Action::Select: moved = rules.SelectTab(c.index); break;
    }
    EXPECT_EQ(rules.Current(), c.expected);
    EXPECT_EQ(moved, c.expected != c.current);
    if (moved) {
        EXPECT_THAT(host.selections, ElementsAre(c.expected));
    } else {
        EXPECT_TRUE(host.selections.empty());
    }
}

// Worked cases. With 3 tabs and tab 1 disabled, Right from 0 lands on 2. With 4 tabs and tab 3
// disabled, Left from 0 wraps to 2. When all other tabs are disabled, the selection stays put and
// the call returns false. Click index -1 means no tab is under the pointer. Selecting disabled tab
// 3 from tab 1 is refused, but from tab 0 it lands on 2. Out-of-range selects change nothing.
INSTANTIATE_TEST_SUITE_P(Moves, TabMoveCases,
                         ::testing::Values(MoveCase{"RightSkipsDisabled", 3, {1}, 0, Action::Right, 0, 2},
                                           MoveCase{"LeftSkipsDisabled", 3, {1}, 2, Action::Left, 0, 0},
                                           MoveCase{"DownIsRight", 3, {1}, 0, Action::Down, 0, 2},
                                           MoveCase{"UpIsLeft", 3, {1}, 2, Action::Up, 0, 0},
                                           MoveCase{"ClickOnDisabledDoesNothing", 3, {1}, 0, Action::Click, 1, 0},
                                           MoveCase{"ClickOnEnabled", 3, {1}, 0, Action::Click, 2, 2},
                                           MoveCase{"ClickWithNoTabUnderPointer", 3, {}, 0, Action::Click, -1, 0},
                                           MoveCase{"ClickOnCurrent", 3, {}, 1, Action::Click, 1, 1},
                                           MoveCase{"LeftFromFirstWraps", 4, {}, 0, Action::Left, 0, 3},
                                           MoveCase{"RightFromLastWraps", 4, {}, 3, Action::Right, 0, 0},
                                           MoveCase{"LeftWrapSkipsDisabledLast", 4, {3}, 0, Action::Left, 0, 2},
                                           MoveCase{"RightWrapsPastDisabledLast", 4, {3}, 2, Action::Right, 0, 0},
                                           MoveCase{"RightFromLastSkipsDisabledFirst", 4, {0}, 3, Action::Right, 0, 1},
                                           MoveCase{"RightSkipsSeveral", 5, {2, 3}, 1, Action::Right, 0, 4},
                                           MoveCase{"AllOthersDisabled", 4, {0, 2, 3}, 1, Action::Right, 0, 1},
                                           MoveCase{"SingleTab", 1, {}, 0, Action::Left, 0, 0},
                                           MoveCase{"SelectEnabledFarTab", 5, {}, 1, Action::Select, 4, 4},
                                           MoveCase{"SelectDisabledFarTabRefused", 5, {3}, 1, Action::Select, 3, 1},
                                           MoveCase{"SelectDisabledFromFirstGoesBack", 5, {3}, 0, Action::Select, 3, 2},
                                           MoveCase{"SelectOutOfRange", 3, {}, 0, Action::Select, 3, 0},
                                           MoveCase{"SelectNegative", 3, {}, 1, Action::Select, -1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusing page blocks clicks, keys and selects alike. Each attempt asks the host once, so three
// attempts make three questions.
TEST(TabRules, RefusingPageKeepsSelectionForClicksKeysAndSelect) {
    RecordingHost host;
    TabRules rules = Make(host, 3, {}, 0);
    host.mayLeave = false;
    EXPECT_FALSE(rules.ClickTab(1));
    EXPECT_FALSE(rules.KeyPress(TabKey::Right));
    EXPECT_FALSE(rules.SelectTab(2));
    EXPECT_EQ(rules.Current(), 0);
    EXPECT_EQ(host.leaveQuestions, 3);
    EXPECT_TRUE(host.selections.empty());
}

// Disabling the current tab moves the selection forward to the next enabled tab, wrapping if
// needed: from 2 to 0, or from 1 to 2. The host sees that selection and a repaint of the disabled
// tab.
TEST(TabRules, DisablingSelectedTabMovesSelectionForward) {
    RecordingHost host;
    TabRules rules = Make(host, 3, {}, 2);
    EXPECT_TRUE(rules.EnableTab(2, false));
    EXPECT_EQ(rules.Current(), 0);
    EXPECT_FALSE(rules.IsTabEnabled(2));
    EXPECT_THAT(host.selections, ElementsAre(0));
    EXPECT_THAT(host.repaints, ElementsAre(2));

    TabRules middle = Make(host, 3, {}, 1);
    EXPECT_TRUE(middle.EnableTab(1, false));
    EXPECT_EQ(middle.Current(), 2);
}

// At least one tab always stays enabled. Trying to disable the last one returns false and repaints
// nothing.
TEST(TabRules, LastEnabledTabCannotBeDisabled) {
    RecordingHost host;
    TabRules rules = Make(host, 3, {0, 2}, 1);
    EXPECT_FALSE(rules.EnableTab(1, false));
    EXPECT_TRUE(rules.IsTabEnabled(1));
    EXPECT_EQ(rules.Current(), 1);
    EXPECT_TRUE(host.repaints.empty());

    TabRules single = Make(host, 1, {}, 0);
    EXPECT_FALSE(single.EnableTab(0, false));
}

// Disabling the current tab requires leaving its page, so a refusing page keeps the tab enabled
// and selected.
TEST(TabRules, DisablingSelectedTabOfARefusingPageIsRefused) {
    RecordingHost host;
    TabRules rules = Make(host, 3, {}, 1);
    host.mayLeave = false;
    EXPECT_FALSE(rules.EnableTab(1, false));
    EXPECT_TRUE(rules.IsTabEnabled(1));
    EXPECT_EQ(rules.Current(), 1);
}

// Re-enabling a tab that is already enabled succeeds without a repaint. Indexes outside the tab
// range return false.
TEST(TabRules, EnableTabBookkeeping) {
    RecordingHost host;
    TabRules rules = Make(host, 4, {}, 1);
    EXPECT_TRUE(rules.EnableTab(2, true));  // already enabled: nothing changes
    EXPECT_TRUE(host.repaints.empty());
    EXPECT_FALSE(rules.EnableTab(4, false));
    EXPECT_FALSE(rules.EnableTab(-1, true));

    // A busy page locks the user onto itself, then lets go.
    for (int i : {3, 0, 2}) EXPECT_TRUE(rules.EnableTab(i, false));
    // DisabledTabs keeps the order tabs were disabled in, and DisabledPosition gives a tab's place
    // in that list: tab 0 is at 1, and an enabled tab gives -1. Disabling an already disabled tab
    // still returns true.
    EXPECT_THAT(rules.DisabledTabs(), ElementsAre(3, 0, 2));
    EXPECT_EQ(rules.DisabledPosition(0), 1);
    EXPECT_EQ(rules.DisabledPosition(1), -1);
    EXPECT_TRUE(rules.EnableTab(3, false));
    EXPECT_FALSE(rules.KeyPress(TabKey::Left));
    EXPECT_FALSE(rules.ClickTab(0));
    EXPECT_EQ(rules.Current(), 1);
    for (int i : {0, 2, 3}) EXPECT_TRUE(rules.EnableTab(i, true));
    EXPECT_TRUE(rules.DisabledTabs().empty());
    EXPECT_TRUE(rules.KeyPress(TabKey::Left));
    EXPECT_EQ(rules.Current(), 0);
}

// A TabRules with no tabs has current -1 and ignores keys. Setting the count to 2 selects tab 0.
TEST(TabRules, IsTabEnabledOutOfRange) {
    TabRules rules;
    EXPECT_FALSE(rules.IsTabEnabled(0));
    EXPECT_EQ(rules.Current(), -1);
    EXPECT_FALSE(rules.KeyPress(TabKey::Right));
    rules.SetTabCount(2);
    EXPECT_EQ(rules.Current(), 0);
    EXPECT_TRUE(rules.IsTabEnabled(1));
    EXPECT_FALSE(rules.IsTabEnabled(2));
    EXPECT_FALSE(rules.IsTabEnabled(-1));
}

// Shrinking from 4 tabs to 2 moves the current tab from 3 to 1 and drops the disabled mark of tab
// 2, which no longer exists.
TEST(TabRules, ShrinkingForgetsVanishedTabs) {
    RecordingHost host;
    TabRules rules = Make(host, 4, {2}, 3);
    rules.SetTabCount(2);
    EXPECT_EQ(rules.Current(), 1);
    EXPECT_TRUE(rules.DisabledTabs().empty());
}

// With 5 tabs and tabs 0 and 3 disabled, searching from 0 backwards wraps to 4. A start index past
// the end gives -1.
TEST(TabRules, SearchForEnabledTab) {
    RecordingHost host;
    TabRules rules = Make(host, 5, {0, 3}, 1);
    EXPECT_EQ(rules.FindEnabledTab(3, true), 4);
    EXPECT_EQ(rules.FindEnabledTab(3, false), 2);
    EXPECT_EQ(rules.FindEnabledTab(0, false), 4);
    EXPECT_EQ(rules.FindEnabledTab(0, true), 1);
    EXPECT_EQ(rules.FindEnabledTab(5, true), -1);
}

}  // namespace
}  // namespace hostdeck
