// A box raised on another thread is shown on the GUI thread. Linux only: under Wine,
// on Qt's offscreen platform, the box never becomes visible to close it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <atomic>
#include <thread>

#include "ui_kit/qt_user_notifier.h"
#include "ui_test_support.h"

namespace hostdeck {
namespace {

TEST(QtUserNotifier, ShowsBoxesOfOtherThreadsOnTheGuiThread) {
    QtUserNotifier notifier;
    std::atomic<bool> shownOnGuiThread{false};
    std::atomic<bool> shown{false};
    // Close each box as soon as it appears, noting the thread it was shown on.
    test::AutoCloseBoxes closer([&](const QString& text) {
        shown = text == "from serial thread";
        shownOnGuiThread = QThread::currentThread() == qApp->thread();
    });
    std::thread serial([&] { notifier.Notify("from serial thread", kApplicationTitle, NoticeIcon::Error); });
    serial.join();
    ASSERT_TRUE(test::WaitUntil([&] { return shown.load(); }));
    EXPECT_TRUE(shownOnGuiThread.load());
}

}  // namespace
}  // namespace hostdeck
