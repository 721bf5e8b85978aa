// One QApplication for the whole ui test binary (gtest_main runs the tests), and
// the tests of the small Qt pieces every page stands on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#include "qt_application_environment.h"
#include "ui_kit/event_receive_owner.h"
#include "ui_kit/qt_user_notifier.h"
#include "ui_kit/windows1252.h"
#include "ui_test_support.h"

namespace hostdeck {
namespace {

char kProgramName[] = "hostdeck_ui_tests";
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment(kProgramName));

TEST(Windows1252, HighRangeDiffersFromLatin1AndRoundTrips) {
    // 0x80 is the euro sign, 0x9F Y with diaeresis; 0xE9 is é as in Latin-1.
    const std::string bytes = "\x80\x8A\x96\x9F\xE9\xDF";
    const QString text = FromWindows1252(bytes);
    EXPECT_EQ(text, QString::fromUtf8("\u20AC\u0160\u2013\u0178\u00E9\u00DF"));
    EXPECT_EQ(ToWindows1252(text), bytes);
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(ToWindows1252(FromWindows1252(all)), all);
}

TEST(Windows1252, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(ToWindows1252(QString::fromUtf8("a\u4E2Db\u0100")), "a?b?");
}

TEST(QtUserNotifier, RecordsFromAnyThreadWithoutShowing) {
    QtUserNotifier notifier;
    notifier.SetRecording(true);
    notifier.Notify("one", "Error Message", NoticeIcon::Error);
    std::thread other([&] { notifier.Notify("two", kApplicationTitle, NoticeIcon::None); });
    other.join();
    const auto notices = notifier.Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text, "one");
    EXPECT_EQ(notices[0].caption, "Error Message");
    EXPECT_EQ(notices[1].text, "two");
}

TEST(EventReceiveOwner, PostsEventOfType1124ToItsTarget) {
    struct Target : QObject {
        int seen = 0;
        bool event(QEvent* e) override {
            if (e->type() == 1124) ++seen;
            return QObject::event(e);
        }
    } target;
    EventReceiveOwner owner(&target);
    std::thread serial([&] {
        owner.MessageArrived();
        owner.MessageArrived();
    });
    serial.join();
    ASSERT_TRUE(test::WaitUntil([&] { return target.seen == 2; }));
}

}  // namespace
}  // namespace hostdeck
