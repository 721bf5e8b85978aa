// How many rounds a race hunt runs: its short form by default, its long form when
// HOSTDECK_LONG_FORM=1 (soak runs, without a ctest time limit).
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace hostdeck::test {

inline bool LongForm() {
    const char* value = std::getenv("HOSTDECK_LONG_FORM");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

inline int Rounds(int shortForm, int longForm) { return LongForm() ? longForm : shortForm; }

// Tells a helper thread to stop and joins it when a test leaves early (a failed
// assertion), so the failure is reported instead of ending the program.
class JoinOnExit {
public:
    JoinOnExit(std::thread& thread, std::atomic<bool>& stop) : thread_(thread), stop_(stop) {}
    ~JoinOnExit() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    JoinOnExit(const JoinOnExit&) = delete;
    JoinOnExit& operator=(const JoinOnExit&) = delete;

private:
    std::thread& thread_;
    std::atomic<bool>& stop_;
};

}  // namespace hostdeck::test
