// What the screenshot tour and the check tour share: pressing a page's button by its
// object name, saving a picture of a window, and waiting on a condition with a
// deadline while Qt's events run.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace hostdeck {

// Clicks the page's button of that object name; false when there is none.
bool ClickButton(QWidget* page, const char* name);

// Lets pending events run, then saves the widget as a PNG.
bool SaveGrab(QWidget* widget, const QString& path);

// Runs Qt's events until done() holds or timeoutMs have passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Runs Qt's events for that long (the board's answers arrive meanwhile).
void RunEventsFor(int ms);

}  // namespace hostdeck
