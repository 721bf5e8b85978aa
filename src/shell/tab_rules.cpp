/*
 * Holds the tab strip's state: the tab count, the selected index, and the disabled indices in the
 * order they were disabled. Clicks, arrow keys and programmatic requests each pass the enabled
 * test or ResolveRequest, then MayLeave, before current_ changes. SelectionChanged and
 * TabStateChanged are called only after the state has been updated, and SetTabCount changes state
 * without calling any hook.
 */
#include "shell/tab_rules.h"

#include <algorithm>
#include <cstdlib>

namespace hostdeck {

void TabRules::SetTabCount(int count) {
    count_ = std::max(count, 0);
    std::erase_if(disabled_, [&](int i) { return i >= count_; });
    if (count_ == 0) {
        current_ = -1;
    } else if (current_ < 0) {
        current_ = 0;
    } else if (current_ >= count_) {
        current_ = count_ - 1;
    }
}

bool TabRules::IsTabEnabled(int index) const { return InRange(index) && DisabledPosition(index) < 0; }

int TabRules::DisabledPosition(int index) const {
    const auto it = std::find(disabled_.begin(), disabled_.end(), index);
    return it == disabled_.end() ? -1 : static_cast<int>(it - disabled_.begin());
}

int TabRules::FindEnabledTab(int start, bool forward) const {
    if (!InRange(start)) return -1;
    for (int step = 0; step < count_; ++step) {
        // Searching backward from start 1 over four tabs visits 1, 0, 3, 2.
        const int i = forward ? (start + step) % count_ : (start - step + count_) % count_;
        if (IsTabEnabled(i)) return i;
    }
    return -1;
}

int TabRules::ResolveRequest(int index) const {
    if (!InRange(index)) return -1;
    if (IsTabEnabled(index)) return index;
    // A disabled tab: only single steps and wrap-around steps go on, to the nearest enabled
    // tab in their direction of travel.
    const int d = index - current_;
    const int ad = std::abs(d);
    // With five tabs: from current 2, a request for disabled 3 (d 1) searches forward from 3; from
    // current 4, disabled 0 (d -4, equal to current) wraps forward; from current 0, disabled 4 (d
    // 4, equal to index) searches backward; from current 1, disabled 4 (d 3) is refused.
    if (ad != 1 && ad != index && ad != current_) return -1;
    const bool forward = d == 1 || d < -1;
    return FindEnabledTab(index, forward);
}

bool TabRules::SelectTab(int index) {
    const int target = ResolveRequest(index);
    if (target < 0 || target == current_) return false;
    if (!MayLeave()) return false;
    current_ = target;
    if (host_ != nullptr) host_->SelectionChanged(target);
    return true;
}

bool TabRules::ClickTab(int indexUnderPointer) {
    if (!IsTabEnabled(indexUnderPointer) || indexUnderPointer == current_) return false;
    if (!MayLeave()) return false;
    current_ = indexUnderPointer;
    if (host_ != nullptr) host_->SelectionChanged(indexUnderPointer);
    return true;
}

bool TabRules::KeyPress(TabKey key) {
    // With nothing selected there is no neighbour to move to.
    if (count_ == 0 || current_ < 0) return false;
    const bool previous = key == TabKey::Left || key == TabKey::Up;
    const int target =
        previous ? (current_ == 0 ? count_ - 1 : current_ - 1) : (current_ == count_ - 1 ? 0 : current_ + 1);
    return SelectTab(target);
}

bool TabRules::EnableTab(int index, bool enable) {
    if (!InRange(index)) return false;
    const int position = DisabledPosition(index);
    // When the tab is already in the wanted state, the host is not called.
    if ((position < 0) == enable) return true;
    if (enable) {
        disabled_.erase(disabled_.begin() + position);
    } else {
        if (index == current_) {
            // The search begins just after the selected tab and wraps from the last tab to the
            // first, so the selection moves right where it can.
            const int start = index == count_ - 1 ? 0 : index + 1;
            const int other = FindEnabledTab(start, true);
            if (other < 0 || other == index) return false;
            // The selection must never rest on a disabled tab.
            if (!SelectTab(other)) return false;
        }
        disabled_.push_back(index);
    }
    if (host_ != nullptr) host_->TabStateChanged(index);
    return true;
}

}  // namespace hostdeck
