// The main sheet of a Run: a modeless top-level window whose tab strip is a
// DisableTabCtrl. The current page is activated each time it is shown and asked
// before it is left.
#pragma once

#include <QLabel>
#include <QTabWidget>
#include <functional>
#include <vector>

#include "shell/link_status.h"

#include "ui_kit/disable_tab_ctrl.h"

namespace hostdeck {

class PageBase;

class initialwindow : public QTabWidget {
    Q_OBJECT
public:
    explicit initialwindow(QWidget* parent = nullptr);

    DisableTabCtrl& TabCtrl() { return *tabs_; }
    void AddPage(PageBase* page);
    PageBase* Page(int index) const;
    int PageCount() const { return count(); }
    // Shows the sheet modeless with its first page active.
    void ShowSheet();
    // The status line under the pages reads the link through source, now and twice a second.
    void SetStatusSource(std::function<LinkStatus()> source);
    QLabel* StatusLine() const { return status_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void OnCurrentChanged(int index);
    void RefreshStatus();
    void PlaceStatusLine();

    DisableTabCtrl* tabs_;
    bool shown_ = false;
    QLabel* status_;
    std::function<LinkStatus()> status_source_;
    LinkStatusLine status_line_;
};

}  // namespace hostdeck
