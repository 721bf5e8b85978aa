// The main sheet of a Run: a modeless top-level window whose tab strip is a
// DisableTabCtrl. The current page is activated each time it is shown and asked
// before it is left.
#pragma once

#include <QTabWidget>
#include <vector>

#include "shell/ui/disable_tab_ctrl.h"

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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnCurrentChanged(int index);

    DisableTabCtrl* tabs_;
    bool shown_ = false;
};

}  // namespace hostdeck
