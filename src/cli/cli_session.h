// What every hostdeck-cli command that talks to a board needs: the common options
// (--port, --baud, --simulate, --timeout, --trace-file, --pcapng), an optional
// in-process virtual board, the SerialLink, the trace file and capture, a notifier
// printing to stderr and a waiter woken per message.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "cli/analyzer/pcapng_recorder.h"
#include "cli/cli_common.h"
#include "link/receive_owner.h"
#include "platform/user_notifier.h"
#include "simulator/simulated_board.h"

namespace hostdeck {
class SerialLink;
class TraceFile;
}  // namespace hostdeck

namespace hostdeck::cli {

struct LinkOptions {
    bool quiet = false;    // -q
    bool verbose = false;  // -v
    std::string port;
    int baud = 461000;
    bool simulate = false;
    bool realtime = false;  // the virtual board plays audio and speech for their duration
    std::chrono::milliseconds timeout{2000};
    std::string traceFile;   // empty: HOSTDECK_TRACE_FILE, if set
    std::string pcapngFile;  // empty: no capture
};

// Adds --port PATH, --simulate, --realtime, --baud N, --timeout MS,
// --trace-file PATH and --pcapng PATH to a command;
// their defaults are what `options` holds.
void AddLinkOptions(CLI::App& command, LinkOptions& options);
// How the options above may be combined: an error text, or an empty string.
std::string CheckLinkOptions(const LinkOptions& options);

using simulator::SimulatedBoard;

// A virtual board (realtime: at the chip's own pace rather than faster) for
// --simulate; null with error set when it cannot start.
std::unique_ptr<SimulatedBoard> StartVirtualBoard(bool realtime, std::string& error);

// Prints every box the system would show to stderr as "hostdeck-cli: COMMAND: text",
// each distinct text once.
class StderrNotifier : public UserNotifier {
public:
    void Notify(const std::string& text, const std::string& caption, NoticeIcon icon) override;

private:
    std::mutex mutex_;
    std::set<std::string> said_;
};

// Woken once per message the link completes (serial thread), waited on by the command.
class MessageWaiter : public ReceiveOwner {
public:
    void MessageArrived() override;
    // Waits until a message has been announced since the last wait, or until the
    // deadline or the interrupt flag. Returns true when one was announced.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::uint64_t announced_ = 0;
    std::uint64_t seen_ = 0;
};

// A link to the board (real port or in-process virtual board) for one command run.
class CliSession {
public:
    CliSession();
    ~CliSession();
    // Starts the board when simulating, opens the trace file (one that cannot be
    // opened is said once and the command goes on), then the link. False after
    // printing why.
    bool Open(const LinkOptions& options);
    // The exit code of an Open that failed: 2 for a port that is none, else 1.
    int OpenExitCode() const { return open_exit_code_; }
    SerialLink& Link() { return *link_; }
    MessageWaiter& Waiter() { return waiter_; }
    StderrNotifier& Notifier() { return notifier_; }
    SimulatedBoard* Board() { return board_.get(); }

private:
    StderrNotifier notifier_;
    MessageWaiter waiter_;
    std::unique_ptr<SimulatedBoard> board_;
    std::unique_ptr<TraceFile> trace_;  // these three outlive the link that reports to them
    std::unique_ptr<analyzer::PcapngRecorder> pcapng_;
    analyzer::TrafficTee recorders_;
    std::unique_ptr<SerialLink> link_;
    int open_exit_code_ = kExitFailure;
};

// Set by SIGINT/SIGTERM while a command runs; commands stop cleanly when it is set.
bool Interrupted();
void InstallInterruptHandler();

}  // namespace hostdeck::cli
