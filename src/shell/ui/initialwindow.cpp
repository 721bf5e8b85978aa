/*
 * Builds the Run's tab sheet, a tab widget whose DisableTabCtrl strip asks the current page's
 * MayLeave before a switch. Once the sheet has been shown, it activates whichever page becomes
 * current. A status line, fed by a polled source, stays pinned beneath the page stack. AddPage and
 * each relayout event re-place the status line, so the base class's layout does not cover it.
 * ShowSheet comes after the pages are added; until then tab changes activate nothing.
 */
#include "shell/ui/initialwindow.h"

#include <QKeyEvent>
#include <QStackedWidget>
#include <QTimer>

#include "shell/startup_logic.h"
#include "ui_kit/page_base.h"

namespace hostdeck {

namespace {
constexpr int kStatusRefreshMs = 500;
}

initialwindow::initialwindow(QWidget* parent)
    : QTabWidget(parent), tabs_(new DisableTabCtrl(this)), status_(new QLabel(this)) {
    status_->setObjectName("statusLine");
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->hide();
    setTabBar(tabs_);
    setWindowTitle(QString::fromLatin1(kStartupCaption));
    // A widget that is not a PageBase never blocks leaving; otherwise the page decides.
    tabs_->SetMayLeave([this] {
        auto* page = qobject_cast<PageBase*>(currentWidget());
        return page == nullptr || page->MayLeave();
    });
    connect(this, &QTabWidget::currentChanged, this, &initialwindow::OnCurrentChanged);
}

void initialwindow::AddPage(PageBase* page) {
    addTab(page, page->Caption());
    PlaceStatusLine();
}

void initialwindow::SetStatusSource(std::function<LinkStatus()> source) {
    status_source_ = std::move(source);
    status_->show();
    RefreshStatus();
    // The timer is parented to the sheet, so it is deleted with it. RefreshStatus has already run
    // once, so the line is not blank for the first half second.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &initialwindow::RefreshStatus);
    timer->start(kStatusRefreshMs);
    PlaceStatusLine();
}

void initialwindow::RefreshStatus() {
    if (!status_source_) return;
    const QString text = QString::fromStdString(status_line_.Update(status_source_()));
    // The text is set only on change, so ticks with an unchanged status cause no repaint.
    if (status_->text() != text) status_->setText(text);
}

bool initialwindow::event(QEvent* event) {
    // The base class lays out its page stack first, and the status line is then cut out of that
    // layout; otherwise the next relayout would spread the stack back over the line.
    const bool handled = QTabWidget::event(event);
    switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::StyleChange: PlaceStatusLine(); break;
        default: break;
    }
    return handled;
}

// The tab widget lays its page stack over the whole pane; the status line takes
// the bottom of it. Idempotent, so it can follow every relayout of the base class.
void initialwindow::PlaceStatusLine() {
    // The line stays hidden until SetStatusSource; without a source the stack keeps the whole
    // pane.
    if (status_->isHidden()) return;
    auto* stack = findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (stack == nullptr) return;
    const int lineHeight = status_->sizeHint().height();
    QRect pages = stack->geometry();
    // Example: height 600 and a 20-pixel line give bottom 576, so the stack ends at 576 and the
    // line spans 578 to 598, inset 4 pixels on each side.
    const int bottom = height() - lineHeight - 4;
    if (pages.bottom() > bottom) {
        pages.setBottom(bottom);
        stack->setGeometry(pages);
    }
    status_->setGeometry(pages.left() + 4, bottom + 2, pages.width() - 8, lineHeight);
    status_->raise();
}

PageBase* initialwindow::Page(int index) const { return qobject_cast<PageBase*>(widget(index)); }

void initialwindow::ShowSheet() {
    // Set first, so the switch to tab 0 and later tab changes activate their page. The explicit
    // Activate after show covers the case where tab 0 was already current and no currentChanged
    // fires.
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
            case Qt::Key_PageDown: event->ignore(); return;
            default: break;
        }
    }
    QTabWidget::keyPressEvent(event);
}

}  // namespace hostdeck
