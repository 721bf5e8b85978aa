// The Download Scripts dialog as the logic sees it, recording what it was told to
// show: for tests of the logic, of the demo pages that own it, and end to end.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scripts/download_scripts_logic.h"

namespace hostdeck::test {

class FakeDownloadView : public DownloadScriptsView {
public:
    void SetControlEnabled(DownloadControl control, bool enabled) override { enabled_[control] = enabled; }
    void ShowMessageText(const std::string& text) override { shown = text; }
    void ShowListing(const std::vector<std::string>& names, int selectedIndex) override {
        listing = names;
        selected = selectedIndex;
    }
    void ShowProgress(bool visible, int done, int total) override {
        progressVisible = visible;
        if (visible) progress.emplace_back(done, total);
    }
    void StartTimer(int ms) override { timerMs = ms; }
    void KillTimer() override { timerMs = 0; }

    // A control never switched is enabled, as the dialog's are.
    bool Enabled(DownloadControl c) const {
        auto it = enabled_.find(c);
        return it == enabled_.end() || it->second;
    }

    std::map<DownloadControl, bool> enabled_;
    std::string shown;  // the "System Messages" text
    std::vector<std::string> listing;
    int selected = -2;  // -2: no listing shown yet
    bool progressVisible = false;
    std::vector<std::pair<int, int>> progress;  // (done, total) while visible
    int timerMs = 0;                            // 0: no timer pending
};

}  // namespace hostdeck::test
