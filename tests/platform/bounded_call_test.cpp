/*
 * Checks CallWithin, which runs a work function under a time limit. If the work finishes in time,
 * it writes the result and returns Done. If the work overruns, CallWithin returns TimedOut at
 * once, leaves the call running, and hands its late result to the discard callback. Once
 * kMostAbandonedCalls calls are left running, further calls are Refused until those calls end.
 */
#include "platform/bounded_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace hostdeck {
namespace {

using namespace std::chrono_literals;

// Polls pred every 2 ms and returns false once the limit passes without pred holding.
bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(BoundedCall, ACallWithinItsLimitGivesItsResult) {
    int result = 0;
    EXPECT_EQ(CallWithin<int>(
                  5s, [] { return 42; }, [](int&) {}, result),
              BoundedCallResult::Done);
    EXPECT_EQ(result, 42);
}

TEST(BoundedCall, ACallThatOverrunsIsLeftBehindAndItsResultDiscardedWhenItEnds) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    auto discarded = std::make_shared<std::atomic<int>>(0);
    // Every call blocks on the shared future until release is set, so each call that timed out
    // keeps running and counts toward the bound.
    const auto work = [released] {
        released.wait();
        return 7;
    };
    const auto discard = [discarded](int& value) { discarded->fetch_add(value); };

    int result = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(CallWithin<int>(50ms, work, discard, result), BoundedCallResult::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // Up to the bound, more calls may be left behind; past it a call is refused at once.
    for (int i = 1; i < kMostAbandonedCalls; ++i)
        ASSERT_EQ(CallWithin<int>(1ms, work, discard, result), BoundedCallResult::TimedOut);
    EXPECT_EQ(CallWithin<int>(
                  5s, [] { return 1; }, [](int&) {}, result),
              BoundedCallResult::Refused);
    release.set_value();
    // Each abandoned call returns 7 to discard, so the total reaches 7 * kMostAbandonedCalls only
    // after every one of them has ended.
    ASSERT_TRUE(Eventually([&] { return discarded->load() == 7 * kMostAbandonedCalls; }));
    // The calls left behind have ended: new ones run again.
    ASSERT_TRUE(Eventually([&] {
        // This is retried because the abandoned calls may still count toward the bound briefly
        // after their discard has run.
        return CallWithin<int>(
                   5s, [] { return 1; }, [](int&) {}, result) == BoundedCallResult::Done;
    }));
}

}  // namespace
}  // namespace hostdeck
