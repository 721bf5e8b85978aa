// Helpers of the ui tests: waiting with a deadline while Qt events run, and
// closing message boxes that a test lets the notifier show.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace hostdeck::test {

// Runs the event loop until done() or the timeout; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return done();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// While alive, accepts every QMessageBox that appears, after telling `seen` its text.
class AutoCloseBoxes {
public:
    explicit AutoCloseBoxes(std::function<void(const QString&)> seen) : seen_(std::move(seen)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box != nullptr && box->isVisible()) {
                    seen_(box->text());
                    box->accept();
                }
            }
        });
        timer_.start();
    }

private:
    std::function<void(const QString&)> seen_;
    QTimer timer_;
};

}  // namespace hostdeck::test

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>

namespace hostdeck::test {

inline void ClickTab(QTabBar* bar, int index) {
    const QPoint pos = bar->tabRect(index).center();
    QMouseEvent press(QEvent::MouseButtonPress, pos, bar->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, bar->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
}

inline void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

}  // namespace hostdeck::test
