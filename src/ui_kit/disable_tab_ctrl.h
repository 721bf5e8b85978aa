// The sheet's tab strip that can disable tabs. Disabled tabs are drawn greyed and
// embossed and cannot be reached by mouse, keys or SelectTab; arrow keys wrap and
// skip them; before leaving the current page the page is asked. The selection
// rules themselves live in the core TabRules.
#pragma once

#include <QTabBar>
#include <functional>

#include "shell/tab_rules.h"

namespace hostdeck {

class DisableTabCtrl : public QTabBar, private TabRulesHost {
    Q_OBJECT
public:
    explicit DisableTabCtrl(QWidget* parent = nullptr);

    bool IsTabEnabled(int index) const;
    // False when the index is out of range or when disabling would leave no
    // enabled tab; disabling the selected tab first moves the selection.
    bool EnableTab(int index, bool enable);
    // Selects a tab as if the user had chosen it (subject to every rule).
    void SelectTab(int index);

    // Asked before the current page is left (the sheet answers for its page).
    void SetMayLeave(std::function<bool()> mayLeave) { may_leave_ = std::move(mayLeave); }
    const TabRules& Rules() const { return rules_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    // TabRulesHost
    bool MayLeaveCurrentPage() override;
    void SelectionChanged(int index) override;
    void TabStateChanged(int index) override;

    TabRules rules_;
    std::function<bool()> may_leave_;
};

}  // namespace hostdeck
