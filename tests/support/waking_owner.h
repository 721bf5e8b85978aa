// A receive owner that wakes the test thread when the link has a message, as a
// page's event would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "link/receive_owner.h"

namespace hostdeck::test {

class WakingOwner : public ReceiveOwner {
public:
    void MessageArrived() override {
        std::lock_guard lock(mutex_);
        ++arrivals_;
        cv_.notify_all();
    }
    // Returns once a message arrived since the last wait, or after `timeout`.
    void WaitForMore(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const int seen = seen_;
        cv_.wait_for(lock, timeout, [&] { return arrivals_ > seen; });
        seen_ = arrivals_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int arrivals_ = 0;
    int seen_ = 0;
};

}  // namespace hostdeck::test
