// The hostile peers the host and the virtual board must survive, one row each, with
// the limit that must hold; the end-to-end test checks the limits and the flood
// benchmark prints what each row costs beside the well-behaved row of the same run.
//
// Host rows: a HostilePeer serves rfc2217:// or socket:// on loopback and the built
// hostdeck-cli talks to it. Board rows: the built qz4702-board listens on a free port
// and a HostilePeer is its client; then a well-behaved client must be served.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/hostile_peer.h"

namespace hostdeck::test {

// Margin on every stated time limit: scheduling on a loaded machine, process start.
inline constexpr double kTimeMarginSeconds = 1.0;
// Peak resident memory (VmHWM) allowed under any flood: the host's receive queue is
// bounded at 65536 messages / 16 MiB; the board's idle figure is a few MiB.
inline constexpr double kHostMemoryBoundMib = 64;
inline constexpr double kBoardMemoryBoundMib = 128;

enum class HostEnd { Answered, Fails, Either };

struct HostCase {
    std::string name;
    bool telnet = true;        // rfc2217:// (else socket://)
    PeerScript script;         // the server's
    std::string command;       // hostdeck-cli arguments after --port URL, e.g. "send --timeout 1500 5"
    double limit_seconds = 0;  // what the command itself promises (its timeout, the negotiation's 3 s)
    HostEnd end = HostEnd::Either;
    bool flood = false;          // measured by the benchmark
    std::string must_print;      // on stdout
    std::string must_not_print;  // on stdout
};

// The well-behaved server first, then the hostile ones.
const std::vector<HostCase>& HostCases();
const HostCase& WellBehavedHost();

struct HostFigures {
    ChildRun run;
    PeerReport peer;
    // From the server's accept to the command's exit: the span its own limits cover
    // (a loaded machine may take a while to start a program; that is not the host's).
    double SecondsConnected() const;
};
// Runs the row; the command is killed at limit + waitBeyond or past killAboveMib.
HostFigures RunHostCase(const HostCase& row, std::chrono::milliseconds waitBeyond, double killAboveMib);

enum class BoardShape {
    Leaves,      // the hostile client plays its script and goes; then a good client is served
    IdleBeside,  // the hostile client stays; a good client must be served beside it within the limit
    Reopen,      // a good client closes and reopens at once, 100 times: each must be served
    Sigterm,     // SIGTERM during the script: the board ends within the limit
};

struct BoardCase {
    std::string name;
    std::string board_arguments;  // after --listen 0
    PeerScript script;            // the hostile client's
    BoardShape shape = BoardShape::Leaves;
    double limit_seconds = 1;  // good client served (or board ended) within
    bool must_drop = false;    // the board must close the hostile connection itself
    int max_report_lines = 1;  // stderr lines about the hostile client (-1: not counted)
    bool flood = false;        // measured by the benchmark
};

const std::vector<BoardCase>& BoardCases();
const BoardCase& WellBehavedBoard();
const BoardCase& WellBehavedBoardSigterm();

struct BoardFigures {
    std::string start_error;  // the board did not start
    double peak_mib = 0;
    bool memory_killed = false;
    PeerReport peer;
    double hostile_seconds = 0;  // how long the hostile client's script ran
    // Leaves/IdleBeside: the good client served after (s); Sigterm: the board ended after (s).
    std::optional<double> stop_seconds;
    std::vector<std::string> report;  // the board's stderr lines about the hostile client
    int reopened = 0, reopen_served = 0;
};
BoardFigures RunBoardCase(const BoardCase& row, std::chrono::milliseconds waitBeyond, double killAboveMib);

}  // namespace hostdeck::test
