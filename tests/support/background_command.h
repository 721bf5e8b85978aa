// A built program run in the background while the test drives something else (a
// monitor listening while a host talks): its stdout and stderr go to files the test
// reads as they grow. Every wait is bounded.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>

namespace hostdeck::test {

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

private:
    pid_t pid_ = -1;
};

// A file's whole text ("" when it cannot be read).
std::string FileText(const std::string& path);

}  // namespace hostdeck::test
