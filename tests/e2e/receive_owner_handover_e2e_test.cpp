// Pages come and go (Run, Exit, tab changes) while the board keeps indicating: the
// link is handed from owner to owner and each replaced owner is destroyed at once.
// No notice may reach an owner after the hand-over returned. Run under TSan and
// ASan as well: owners' counters are plain ints, and destroyed owners are freed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "board/virtual_board.h"
#include "link/receive_owner.h"
#include "link/serial_link.h"
#include "protocol/isc_message.h"
#include "support/board_under_test.h"
#include "support/recording_notifier.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;

class ShortLivedOwner : public ReceiveOwner {
public:
    explicit ShortLivedOwner(std::atomic<int>& lateCalls) : late_calls_(lateCalls) {}
    void MessageArrived() override {
        if (retired) late_calls_.fetch_add(1);
        ++arrivals;
    }
    bool retired = false;
    int arrivals = 0;

private:
    std::atomic<int>& late_calls_;
};

TEST(ReceiveOwnerHandOverE2E, OwnersDestroyedWhileTheBoardFloodsIndications) {
    HOSTDECK_SKIP_ON_REAL_BOARD();  // the flood is injected into the virtual board
    board::VirtualBoard board;
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;
    test::RecordingNotifier notifier;
    test::WakingOwner fallback;
    SerialLink link(&fallback, board.PortPath(), 922000, notifier);

    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop.load()) board.InjectGpioEvent(3, 0x5A);
    });

    std::atomic<int> lateCalls{0};
    long long arrivals = 0;
    std::uint8_t buffer[MaxMessageBytes];
    std::size_t length = 0;
    // For a fixed time, not a count: as many hand-overs as the machine makes meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    int rounds = 0;
    for (; std::chrono::steady_clock::now() < deadline; ++rounds) {
        auto owner = std::make_unique<ShortLivedOwner>(lateCalls);
        link.SetReceiveOwner(owner.get());
        for (int i = 0; i < rounds % 4; ++i) std::this_thread::yield();
        link.SetReceiveOwner(rounds % 2 == 0 ? &fallback : nullptr);  // as a page's destructor does
        owner->retired = true;
        arrivals += owner->arrivals;
        while (link.Receive(buffer, length)) {}
    }
    stop.store(true);
    flood.join();
    link.Stop();
    board.Stop();
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_GT(arrivals, 0) << "over " << rounds << " hand-overs";
    EXPECT_TRUE(notifier.Texts().empty());
}

}  // namespace
}  // namespace hostdeck
