// A built program run in the background while the test drives something else (a
// monitor listening while a host talks): its stdout and stderr go to files the test
// reads as they grow. Every wait is bounded.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>

namespace hostdeck::test {

// How a command ended.
struct ExitStatus {
    int code = -1;           // the exit code; -1 when it did not exit by itself
    int signal = 0;          // the signal that ended it (SIGKILL when killed at the limit)
    bool timed_out = false;  // still running at the limit, then killed
    long max_rss_kib = 0;    // its peak resident memory (ru_maxrss)
};

class BackgroundCommand {
public:
    BackgroundCommand() = default;
    ~BackgroundCommand();  // kills a command still running
    BackgroundCommand(const BackgroundCommand&) = delete;
    BackgroundCommand& operator=(const BackgroundCommand&) = delete;

    // Runs `command` through the shell; stdout to outPath, stderr to errPath.
    bool Start(const std::string& command, const std::string& outPath, const std::string& errPath);
    // Waits until the file holds text (true) or the time is up (false).
    static bool WaitForText(const std::string& path, const std::string& text, std::chrono::milliseconds limit);
    // Sends SIGINT, as Ctrl-C would (or another signal: SIGTERM, as a service manager would).
    void Interrupt(int signal = SIGINT);
    // Waits for the exit: its code, or -1 when it did not end in time (then killed) or died of a signal.
    int Wait(std::chrono::milliseconds limit);
    // The same wait, telling an exit, a signal and the limit apart, with the peak memory.
    ExitStatus WaitForExit(std::chrono::milliseconds limit);
    // The program's process id while it runs (the shell execs it); -1 once waited for.
    pid_t Pid() const { return pid_; }
    // Whether it is still running (an ended one stays to be waited for).
    bool Running() const;

private:
    pid_t pid_ = -1;
};

// A file's whole text ("" when it cannot be read).
std::string FileText(const std::string& path);

}  // namespace hostdeck::test
