// A receive owner that counts "message arrived" notices and wakes the test thread,
// as a page's event would; and a bounded poll for conditions the serial thread
// brings about asynchronously.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "link/receive_owner.h"

namespace hostdeck::test {

class WakingOwner : public ReceiveOwner {
public:
    void MessageArrived() override {
        std::lock_guard lock(mutex_);
        ++arrivals_;
        cv_.notify_all();
    }
    // True once `count` notices have arrived in all; false after `timeout`.
    bool WaitFor(std::uint64_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return arrivals_ >= count; });
    }
    // Waits for a notice beyond `seen`; returns the count then (or at the time-out).
    std::uint64_t WaitBeyond(std::uint64_t seen, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return arrivals_ > seen; });
        return arrivals_;
    }
    // True when a notice arrived since the last call; false after `timeout`.
    bool WaitForMore(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const bool more = cv_.wait_for(lock, timeout, [&] { return arrivals_ > seen_; });
        seen_ = arrivals_;
        return more;
    }
    std::uint64_t Arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t arrivals_ = 0;
    std::uint64_t seen_ = 0;
};

// Polls pred until it holds (true) or the time is up (false).
template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace hostdeck::test
