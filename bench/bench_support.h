// Pieces the benchmarks share: a notifier that prints, an owner that wakes a waiter,
// and the CPU time of this process's threads (told apart by when they appear, read
// from /proc/self/task/<tid>/schedstat) so host and board threads are measured apart.
#pragma once

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "link/receive_owner.h"
#include "platform/user_notifier.h"

namespace hostdeck::bench {

class PrintingNotifier : public UserNotifier {
public:
    void Notify(const std::string& text, const std::string& caption, NoticeIcon) override {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    }
};

// Wakes Wait on the next arrival (or after the timeout) and forgets the count.
class Arrivals : public ReceiveOwner {
public:
    void MessageArrived() override {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        cv_.notify_one();
    }
    void Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [this] { return count_ > 0; });
        count_ = 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

inline std::set<int> Tasks() {
    std::set<int> tids;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') tids.insert(std::atoi(e->d_name));
        ::closedir(d);
    }
    return tids;
}

// Threads started since `before` was taken.
inline std::set<int> NewTasks(const std::set<int>& before) {
    std::set<int> out;
    for (int t : Tasks())
        if (!before.count(t)) out.insert(t);
    return out;
}

inline double ThreadCpu(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return ns / 1e9;
}

inline double ThreadsCpu(const std::set<int>& tids) {
    double sum = 0;
    for (int t : tids) sum += ThreadCpu(t);
    return sum;
}

}  // namespace hostdeck::bench
