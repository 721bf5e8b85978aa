/*
 * Tab bar whose selection is decided entirely by TabRules: mouse presses and arrow keys go to
 * rules_, which asks MayLeaveCurrentPage before leaving a page, calls SelectionChanged to move
 * Qt's current index, and calls TabStateChanged to repaint a tab whose enabled state changed. The
 * rules' tab count follows the bar on every insert and remove. Painting is done by hand so
 * disabled tabs appear greyed and embossed.
 */
#include "ui_kit/disable_tab_ctrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace hostdeck {

DisableTabCtrl::DisableTabCtrl(QWidget* parent) : QTabBar(parent), rules_(this) {
    setFocusPolicy(Qt::StrongFocus);
    // Strong focus lets the bar take arrow keys from clicks and Tab alike.
    setUsesScrollButtons(true);
}

void DisableTabCtrl::tabInserted(int index) {
    QTabBar::tabInserted(index);
    // Counting after the base call gives the bar's new count; without this the rules would check
    // indexes against a stale count.
    rules_.SetTabCount(count());
}

void DisableTabCtrl::tabRemoved(int index) {
    QTabBar::tabRemoved(index);
    rules_.SetTabCount(count());
}

bool DisableTabCtrl::IsTabEnabled(int index) const { return rules_.IsTabEnabled(index); }

bool DisableTabCtrl::EnableTab(int index, bool enable) { return rules_.EnableTab(index, enable); }

void DisableTabCtrl::SelectTab(int index) { rules_.SelectTab(index); }

// With no callback set, leaving is always allowed.
bool DisableTabCtrl::MayLeaveCurrentPage() { return !may_leave_ || may_leave_(); }

void DisableTabCtrl::SelectionChanged(int index) {
    // The rules have moved the selection: the strip and the sheet follow.
    if (index != currentIndex()) QTabBar::setCurrentIndex(index);
}

void DisableTabCtrl::TabStateChanged(int index) { update(tabRect(index)); }

void DisableTabCtrl::mousePressEvent(QMouseEvent* event) {
    // Other buttons are ignored so the press goes on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // tabAt gives -1 for a press between tabs; that index is handed to the rules as it is.
    rules_.ClickTab(tabAt(event->position().toPoint()));
    event->accept();
}

// Dragging and releasing must not move the selection behind the rules' back.
void DisableTabCtrl::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void DisableTabCtrl::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void DisableTabCtrl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left: rules_.KeyPress(TabKey::Left); break;
        case Qt::Key_Up: rules_.KeyPress(TabKey::Up); break;
        case Qt::Key_Right: rules_.KeyPress(TabKey::Right); break;
        case Qt::Key_Down: rules_.KeyPress(TabKey::Down); break;
        default:
            // No other key moves the selection: no tab lies under the pointer.
            event->ignore();
            return;
    }
    event->accept();
}

// Ignored, so wheel scrolling never changes the tab and goes on to the parent.
void DisableTabCtrl::wheelEvent(QWheelEvent* event) { event->ignore(); }

void DisableTabCtrl::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    const int selected = currentIndex();
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        const bool enabled = IsTabEnabled(i);
        const QString text = option.text;
        // Text and icon are removed so the style draws only the tab shape; both are drawn below by
        // hand.
        option.text.clear();
        option.icon = QIcon();
        if (!enabled) option.state &= ~QStyle::State_Enabled;
        painter.drawControl(QStyle::CE_TabBarTabShape, option);

        // Selected tabs indent 7 pixels; the others 4 and sit 2 lower.
        QRect content = option.rect;
        if (i == selected) {
            content.adjust(7, 0, 0, 0);
        } else {
            content.adjust(4, 2, 0, 0);
        }
        const QIcon icon = tabIcon(i);
        if (!icon.isNull()) {
            const QSize size = iconSize();
            // Icons are centred vertically, e.g. content height 24 and icon 16 give an offset of
            // 4, plus 3 on the selected tab.
            const int top = content.top() + (content.height() - size.height()) / 2 + (i == selected ? 3 : 0);
            icon.paint(&painter, QRect(QPoint(content.left(), top), size), Qt::AlignCenter,
                       enabled ? QIcon::Normal : QIcon::Disabled);
            // Text starts 2 pixels after the icon.
            content.adjust(size.width() + 2, 0, 0, 0);
        }
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        const QPalette& pal = palette();
        if (enabled) {
            painter.setPen(pal.color(QPalette::Active, QPalette::ButtonText));
            painter.drawText(content, flags, text);
        } else {
            // Embossed: a light copy one pixel right and down, then grey on top.
            painter.setPen(pal.color(QPalette::Active, QPalette::Light));
            painter.drawText(content.translated(1, 1), flags, text);
            painter.setPen(pal.color(QPalette::Disabled, QPalette::ButtonText));
            painter.drawText(content, flags, text);
        }
    }
}

}  // namespace hostdeck
