// Handing the receive queue to another owner while the serial side keeps completing
// messages: once SetReceiveOwner returns, the old owner is never called again and
// may be destroyed. Owners' counters are plain ints on purpose: ThreadSanitizer
// sees any call that is not ordered before the hand-over, AddressSanitizer any call
// that reaches a destroyed owner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "link/message_queue.h"
#include "link/receive_owner.h"
#include "protocol/isc_message.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;

class RetiringOwner : public ReceiveOwner {
public:
    RetiringOwner(ReceiveQueue& queue, std::atomic<int>& lateCalls) : queue_(queue), late_calls_(lateCalls) {}
    void MessageArrived() override {
        if (retired) late_calls_.fetch_add(1);
        ++arrivals;
        // Takes what waits from inside the notice, as a handler that does not post would;
        // all of it, so messages completed while no owner was set do not pile up to the
        // queue's bound (beyond which nothing more would be announced).
        std::uint8_t buffer[MaxMessageBytes];
        std::size_t length = 0;
        while (queue_.Take(buffer, length)) {}
    }
    bool retired = false;  // written only after the hand-over; plain on purpose
    int arrivals = 0;

private:
    ReceiveQueue& queue_;
    std::atomic<int>& late_calls_;
};

// Feeds blocks of small messages to the queue until stopped, as the serial thread does.
class Feeder {
public:
    explicit Feeder(ReceiveQueue& queue)
        : thread_([this, &queue] {
              std::vector<std::uint8_t> block;
              for (int i = 0; i < 8; ++i) {
                  std::uint8_t m[6] = {6, 0, 0x34, 0x12, static_cast<std::uint8_t>(i), 0};
                  block.insert(block.end(), m, m + sizeof m);
              }
              while (!stop_.load()) {
                  queue.PutBytes(block.data(), block.size());
                  puts_.fetch_add(1);
              }
          }) {}
    ~Feeder() {
        stop_.store(true);
        thread_.join();
    }
    std::uint64_t Puts() const { return puts_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> puts_{0};
    std::thread thread_;
};

TEST(ReceiveOwnerHandOver, ReplacedOwnersAreNeverCalledAgainAndCanBeDestroyedAtOnce) {
    ReceiveQueue queue;
    std::atomic<int> lateCalls{0};
    // Owned from the first message: a queue filled before any owner would announce no more.
    auto current = std::make_unique<RetiringOwner>(queue, lateCalls);
    queue.SetReceiveOwner(current.get());
    Feeder feeder(queue);
    ASSERT_TRUE(test::Eventually([&] { return feeder.Puts() > 10; }));

    long long arrivals = 0;
    for (int round = 0; round < 3000; ++round) {
        auto next = std::make_unique<RetiringOwner>(queue, lateCalls);
        if (round % 100 == 0) std::this_thread::sleep_for(1ms);  // let notices reach this owner
        queue.SetReceiveOwner(round % 7 == 0 ? nullptr : next.get());
        current->retired = true;
        arrivals += current->arrivals;
        std::this_thread::yield();  // a late call would land now, or on freed memory below
        current = std::move(next);
        if (round % 7 == 0) queue.SetReceiveOwner(current.get());
    }
    queue.SetReceiveOwner(nullptr);
    arrivals += current->arrivals;
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_GT(arrivals, 0);
}

// An owner that replaces itself from inside its own notice (the owner lock is held
// by that very call) must not deadlock; the next notice goes to the replacement.
TEST(ReceiveOwnerHandOver, OwnerMayReplaceItselfFromInsideItsNotice) {
    struct State {
        ReceiveQueue queue;
        test::WakingOwner second;
        struct Handing : ReceiveOwner {
            State* state = nullptr;
            int arrivals = 0;
            void MessageArrived() override {
                ++arrivals;
                state->queue.SetReceiveOwner(&state->second);
            }
        } first;
        std::atomic<bool> done{false};
    };
    // Leaked on purpose if the put never returns: the stuck thread still uses it.
    auto* state = new State;
    state->first.state = state;
    state->queue.SetReceiveOwner(&state->first);
    std::thread([state] {
        const std::uint8_t two[8] = {4, 0, 1, 0, 4, 0, 2, 0};
        state->queue.PutBytes(two, sizeof two);
        state->done.store(true);
    }).detach();
    ASSERT_TRUE(test::Eventually([&] { return state->done.load(); })) << "SetReceiveOwner inside a notice deadlocked";
    EXPECT_EQ(state->first.arrivals, 1);
    EXPECT_EQ(state->second.Arrivals(), 1u);
    EXPECT_EQ(state->queue.Owner(), &state->second);
    delete state;
}

}  // namespace
}  // namespace hostdeck
