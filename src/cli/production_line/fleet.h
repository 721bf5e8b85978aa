// The boards of a many-board run: one SerialLink per port (or per virtual board
// started in this process), all announcing their messages to one waiter so that a
// single thread can drive every board without blocking on any of them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "link/message_channel.h"

namespace hostdeck::cli {

// One board's link, counting the bytes it was given to send, and keeping what the
// link reported (an open failure, a hang-up) for the run to show.
class FleetBoard : public MessageChannel {
public:
    // trace and pcapng (either may be null) record every message of this board; they
    // outlive the link.
    FleetBoard(std::string port, int baud, ReceiveOwner* owner, std::unique_ptr<TraceFile> trace,
               std::unique_ptr<analyzer::PcapngRecorder> pcapng = nullptr);
    ~FleetBoard() override;

    bool Send(const std::uint8_t* bytes, std::size_t length) override;
    bool Receive(MessageBuffer buffer, std::size_t& length) override;
    void SetReceiveOwner(ReceiveOwner* owner) override;

    const std::string& Port() const { return port_; }
    bool HasLostPort() const;
    std::uint64_t BytesSent() const { return bytes_sent_; }
    // What the link reported since the last call, as "caption: text" lines.
    std::vector<std::string> TakeNotices();
    // Everything the link reported so far, joined by "; ".
    std::string AllNotices() const;
    // Records a script progress line ("*** ...") in this board's trace file.
    void TraceProgress(const std::string& line);
    // Ends the link's thread; the port is closed afterwards.
    void Close();

private:
    class Notices : public UserNotifier {
    public:
        void Notify(const std::string& text, const std::string& caption, NoticeIcon icon) override;
        std::vector<std::string> Take();
        std::string All() const;

    private:
        mutable std::mutex mutex_;
        std::vector<std::string> fresh_;
        std::vector<std::string> all_;
    };

    std::string port_;
    Notices notices_;
    std::unique_ptr<TraceFile> trace_;  // these three declared before the link that reports to them
    std::unique_ptr<analyzer::PcapngRecorder> pcapng_;
    analyzer::TrafficTee recorders_;
    std::unique_ptr<SerialLink> link_;
    std::uint64_t bytes_sent_ = 0;
};

struct FleetOptions {
    std::vector<std::string> ports;  // used when simulate is 0
    int simulate = 0;                // virtual boards to start
    bool realtime = false;
    int baud = 461000;
    std::string traceFile;   // empty: no trace; else one file per board (BoardTracePath)
    std::string pcapngFile;  // the same for the pcapng capture
};

// The trace file of board `index` (0-based) of `count`: path itself for one board,
// else the board's number before the extension ("line.trace": "line-1.trace", ...).
std::string BoardTracePath(const std::string& path, std::size_t index, std::size_t count);

class BoardFleet {
public:
    BoardFleet();
    ~BoardFleet();
    // Starts the virtual boards, then one link (and trace file) per board. False with
    // the reason in error; nothing is left running then. A trace file that cannot be
    // opened is said on stderr and that board goes on untraced.
    bool Open(const FleetOptions& options, std::string& error);
    std::size_t Size() const { return boards_.size(); }
    FleetBoard& At(std::size_t index) { return *boards_[index]; }
    std::vector<std::string> Ports() const;
    MessageWaiter& Waiter() { return waiter_; }
    // Closes every port, then stops the virtual boards.
    void Close();

private:
    MessageWaiter waiter_;
    StderrNotifier notifier_;  // says when a trace file cannot be opened or written
    std::vector<std::unique_ptr<SimulatedBoard>> simulated_;
    std::vector<std::unique_ptr<FleetBoard>> boards_;
};

// Services every active board until none is left or Ctrl-C (which interrupts each);
// between passes the thread sleeps until the earliest board deadline or a message,
// at most 100 ms. afterPass runs once after every pass (a display refresh).
template <typename Board, typename AfterPass>
void DriveBoards(std::vector<std::unique_ptr<Board>>& boards, BoardFleet& fleet, AfterPass afterPass) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const auto now = Clock::now();
        if (Interrupted()) {
            for (auto& board : boards) board->Interrupt();
            return;
        }
        auto wake = now + std::chrono::milliseconds(100);
        bool active = false;
        for (auto& board : boards) {
            if (!board->Active()) continue;
            board->Service(now);
            if (board->Active()) {
                active = true;
                wake = std::min(wake, board->Deadline());
            }
        }
        afterPass();
        if (!active) return;
        fleet.Waiter().WaitUntil(wake);
    }
}

// The trace line of a message, without its line end.
std::string TraceText(const std::uint8_t* message, std::size_t length, bool sending);

}  // namespace hostdeck::cli
