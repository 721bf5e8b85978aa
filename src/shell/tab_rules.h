// Selection rules of the main sheet's tab strip (DisableTabCtrl), without a screen.
//
// The strip can disable tabs: a disabled tab cannot be chosen by mouse or keys, arrow keys
// skip it in their direction of travel (wrapping at both ends), and the page being left is
// asked first and may refuse. A page busy with the chip disables the other tabs to keep the
// user on itself, and enables them again when its work ends. The widget forwards clicks,
// arrow keys and programmatic selections here and renders what the host hooks say.
//
// Threading: UI thread only.
#pragma once

#include <vector>

namespace hostdeck {

// What the rules ask of the sheet and its tab strip widget.
class TabRulesHost {
public:
    virtual ~TabRulesHost() = default;
    // May the current page be left? A page refuses (false) when its validation fails.
    virtual bool MayLeaveCurrentPage() { return true; }
    // The selection moved to index: show that tab's page, as after a click.
    virtual void SelectionChanged(int index) { (void)index; }
    // The enabled state of a tab changed: repaint it (disabled tabs are drawn greyed).
    virtual void TabStateChanged(int index) { (void)index; }
};

enum class TabKey { Left, Up, Right, Down };

class TabRules {
public:
    // host may be null: every page may then be left, and nothing is told of changes.
    explicit TabRules(TabRulesHost* host = nullptr) : host_(host) {}
    void SetHost(TabRulesHost* host) { host_ = host; }

    // Sets the number of tabs. Disabled indices beyond the new count are forgotten; the
    // selection becomes the first tab when there was none, and is clamped into range.
    // No hook is called.
    void SetTabCount(int count);
    int Count() const { return count_; }
    // Selected tab; -1 when there are no tabs.
    int Current() const { return current_; }

    // False outside 0..Count()-1 and for disabled tabs.
    bool IsTabEnabled(int index) const;
    // Position of index in the list of disabled tabs (in the order they were disabled), or -1.
    int DisabledPosition(int index) const;
    const std::vector<int>& DisabledTabs() const { return disabled_; }

    // Enables or disables one tab. False for an index out of range, and when disabling the
    // selected tab finds no other enabled tab to move to (or that page may not be left):
    // nothing changes then. True when the tab already is in the wanted state.
    bool EnableTab(int index, bool enable);

    // Selects a tab as if the user had chosen it: asks the current page, then moves and calls
    // SelectionChanged. A disabled tab is refused unless the request is a single or a
    // wrap-around step, which then lands on the nearest enabled tab in its direction.
    // False when nothing moved.
    bool SelectTab(int index);

    // A mouse press on the tab strip; indexUnderPointer is -1 when no tab lies under it.
    // Allowed only for an enabled tab whose selection the current page lets go.
    bool ClickTab(int indexUnderPointer);

    // An arrow key while the strip has focus: Left/Up to the previous tab (from the first,
    // the last), Right/Down to the next (from the last, the first), skipping disabled tabs.
    bool KeyPress(TabKey key);

    // First enabled tab searching from start: forward start..count-1 then 0..start-1;
    // backward start..0 then count-1..start+1. -1 when none.
    int FindEnabledTab(int start, bool forward) const;

    // The tab a request for index would select, or -1 when it is refused.
    int ResolveRequest(int index) const;

private:
    bool InRange(int index) const { return index >= 0 && index < count_; }
    bool MayLeave() const { return host_ == nullptr || host_->MayLeaveCurrentPage(); }

    TabRulesHost* host_;
    int count_ = 0;
    int current_ = -1;
    std::vector<int> disabled_;
};

}  // namespace hostdeck
