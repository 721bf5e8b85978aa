#include "shell/ui/initialwindow.h"

#include <QKeyEvent>

#include "shell/startup_logic.h"
#include "shell/ui/page_base.h"

namespace hostdeck {

initialwindow::initialwindow(QWidget* parent) : QTabWidget(parent), tabs_(new DisableTabCtrl(this)) {
    setTabBar(tabs_);
    setWindowTitle(QString::fromLatin1(kStartupCaption));
    tabs_->SetMayLeave([this] {
        auto* page = qobject_cast<PageBase*>(currentWidget());
        return page == nullptr || page->MayLeave();
    });
    connect(this, &QTabWidget::currentChanged, this, &initialwindow::OnCurrentChanged);
}

void initialwindow::AddPage(PageBase* page) { addTab(page, page->Caption()); }

PageBase* initialwindow::Page(int index) const { return qobject_cast<PageBase*>(widget(index)); }

void initialwindow::ShowSheet() {
    shown_ = true;
    tabs_->SelectTab(0);
    show();
    if (auto* page = Page(currentIndex())) page->Activate();
}

void initialwindow::OnCurrentChanged(int index) {
    if (!shown_) return;
    if (auto* page = Page(index)) page->Activate();
}

void initialwindow::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Tab and Ctrl+PageUp/Down would switch pages around the tab strip's rules.
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                event->ignore();
                return;
            default:
                break;
        }
    }
    QTabWidget::keyPressEvent(event);
}

}  // namespace hostdeck
