/*
 * Starts a shell command in a forked child with its output sent to files, then lets a test poll
 * those files, signal the child and reap it, each wait bounded by a deadline. The only shared
 * state is pid_: Start sets it, WaitForExit sets it back to -1 once the child is reaped, and the
 * destructor kills and reaps any child still recorded. Running only peeks at the child, so a later
 * Wait or WaitForExit can still collect its status and memory figures.
 */
#include "support/background_command.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace hostdeck::test {

// A file that cannot be opened gives a stream buffer with nothing to copy, so the result is "".
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

BackgroundCommand::~BackgroundCommand() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool BackgroundCommand::Start(const std::string& command, const std::string& outPath, const std::string& errPath) {
    // exec: the shell becomes the program, so a signal reaches the program itself.
    const std::string line = "exec " + command + " >'" + outPath + "' 2>'" + errPath + "'";
    // The child replaces itself with sh; if execl returns, _exit(127) ends it without running the
    // parent's exit handlers or flushing its copied stdio buffers.
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return true;
}

bool BackgroundCommand::WaitForText(const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The whole file is re-read on each 10 ms round, so text written in several pieces is found
    // once it is complete.
    while (FileText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void BackgroundCommand::Interrupt(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

bool BackgroundCommand::Running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    // WNOWAIT: looked at, not reaped, so Wait still gets its status.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    // With WNOHANG and a zeroed info, si_pid stays 0 while the child has not ended; a waitid error
    // counts as not running.
    return info.si_pid == 0;
}

int BackgroundCommand::Wait(std::chrono::milliseconds limit) {
    const ExitStatus status = WaitForExit(limit);
    return status.code;
}

ExitStatus BackgroundCommand::WaitForExit(std::chrono::milliseconds limit) {
    ExitStatus result;
    if (pid_ <= 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        rusage usage{};
        pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
        // Past the deadline the child is killed and then waited for without WNOHANG, so it is
        // always reaped.
        if (done != pid_ && std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            done = ::wait4(pid_, &status, 0, &usage);
            // It may have ended by itself just before the kill.
            result.timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        }
        if (done == pid_) {
            // Reset so the destructor and later calls leave the finished process alone.
            pid_ = -1;
            if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
            result.max_rss_kib = usage.ru_maxrss;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace hostdeck::test
