#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/event_flag.h"

namespace hostdeck {
namespace {

bool Signalled(const EventFlag& flag) { return WaitForSingleObject(flag.Handle(), 0) == WAIT_OBJECT_0; }

TEST(EventFlagWin32, ManualResetEventThatOnlyTheWaiterClears) {
    EventFlag flag;
    ASSERT_TRUE(flag.Valid());
    EXPECT_FALSE(Signalled(flag));

    flag.Set();
    flag.Set();
    EXPECT_TRUE(flag.IsSet());
    // Manual reset: a wait does not clear it.
    EXPECT_TRUE(Signalled(flag));
    EXPECT_TRUE(Signalled(flag));

    ASSERT_TRUE(flag.Consume());
    EXPECT_FALSE(flag.IsSet());
    EXPECT_FALSE(Signalled(flag));
    ASSERT_TRUE(flag.Consume());  // nothing to clear
}

TEST(EventFlagWin32, ResetLeavesAtMostASpuriousWakeAndNeverLosesTheNextSet) {
    EventFlag flag;
    flag.Set();
    flag.Reset();
    EXPECT_FALSE(flag.IsSet());
    ASSERT_TRUE(flag.Consume());
    EXPECT_FALSE(Signalled(flag));

    // A Set after the waiter consumed signals again.
    flag.Set();
    EXPECT_TRUE(Signalled(flag));
    // Set, Reset, Set while still signalled: the handle stays signalled and the flag set.
    flag.Reset();
    flag.Set();
    EXPECT_TRUE(flag.IsSet());
    EXPECT_TRUE(Signalled(flag));
}

TEST(EventFlagWin32, SetFromAnotherThreadWakesAWaiter) {
    EventFlag flag;
    std::thread setter([&] {
        Sleep(50);
        flag.Set();
    });
    EXPECT_EQ(WaitForSingleObject(flag.Handle(), 5000), WAIT_OBJECT_0);
    setter.join();
    EXPECT_TRUE(flag.Consume());
}

}  // namespace
}  // namespace hostdeck
