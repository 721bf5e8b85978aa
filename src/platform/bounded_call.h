// A blocking system call that has no time-out of its own (a name lookup) run on a
// thread of its own, waited for up to a limit. A call that overruns is abandoned:
// its thread ends when the call does and hands the result to a discard function
// (which frees it); the caller goes on at once. Abandoned calls still running are
// bounded (kMostAbandonedCalls); past that a new call is refused at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace hostdeck {

inline constexpr int kMostAbandonedCalls = 8;

enum class BoundedCallResult { Done, TimedOut, Refused };

namespace bounded_call_detail {
inline std::atomic<int> abandoned{0};
}

template <typename Result>
BoundedCallResult CallWithin(std::chrono::milliseconds limit, std::function<Result()> work,
                             std::function<void(Result&)> discard, Result& result) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        bool abandoned = false;
        Result result{};
    };
    if (bounded_call_detail::abandoned.load() >= kMostAbandonedCalls) return BoundedCallResult::Refused;
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, work = std::move(work), discard = std::move(discard)] {
            Result value = work();
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->abandoned) {
                discard(value);
                bounded_call_detail::abandoned.fetch_sub(1);
                return;
            }
            shared->result = value;
            shared->done = true;
            shared->done_changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return BoundedCallResult::Refused;
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done_changed.wait_for(lock, limit, [&] { return shared->done; })) {
        shared->abandoned = true;
        bounded_call_detail::abandoned.fetch_add(1);
        return BoundedCallResult::TimedOut;
    }
    result = shared->result;
    return BoundedCallResult::Done;
}

}  // namespace hostdeck
