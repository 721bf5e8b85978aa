/*
 * Helpers the tours share for clicking named buttons, saving widget grabs as PNG files and waiting
 * while the event loop keeps running.
 */
#include "app/tour_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

namespace hostdeck {

bool ClickButton(QWidget* page, const char* name) {
    // A null page, or no button with that object name, gives false.
    auto* button = page ? page->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
    if (button == nullptr) return false;
    button->click();
    return true;
}

bool SaveGrab(QWidget* widget, const QString& path) {
    // Pending events are handled first so the grab shows the widget up to date.
    QApplication::processEvents();
    return widget->grab().save(path, "PNG");
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // At the deadline the condition is checked once more, so a late success still counts.
        if (timer.elapsed() > timeoutMs) return done();
        // Events run in slices of up to 20 ms, with the condition checked between them.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void RunEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace hostdeck
