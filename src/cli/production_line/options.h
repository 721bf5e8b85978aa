// The options with which `script run` and `send` drive many boards at once: --port
// repeatable, --ports-from FILE, --all-ftdi, --simulate=N, --report FILE.json and
// --check-version. Without them the commands keep their one-board behaviour.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_session.h"

namespace hostdeck::cli {

// The most boards one run drives (ports named by --port, --ports-from and --all-ftdi
// together, or --simulate N): each takes a serial thread and, traced, a writer
// thread; more is refused before any board starts.
inline constexpr int kMostBoards = 256;

struct MultiBoardOptions {
    std::vector<std::string> ports;  // every --port, in order
    std::string portsFrom;           // one port per line; blank lines and '#' comments skipped
    bool allFtdi = false;
    int simulate = 0;  // virtual boards to start: --simulate counts 1, --simulate=N counts N
    // script run: what followed --simulate when it was not a count (the script file).
    std::string afterSimulate;
    std::string report;
    bool checkVersion = false;
    CLI::Option* timeoutOption = nullptr;  // tells whether --timeout was given
};

// Replaces the one-port --port and the --simulate flag AddLinkOptions gave `command`
// by their many-board forms and adds --ports-from, --all-ftdi and --report (and
// --check-version when `script` is true).
void AddMultiBoardOptions(CLI::App& command, MultiBoardOptions& multi, bool script);

// True when the command line asks for the many-board run: more than one port or
// virtual board, a port list, discovery, a report or a version check.
bool WantsManyBoards(const MultiBoardOptions& multi);

// Fills the one-board LinkOptions from a command line that names at most one board.
void ApplySingleBoard(const MultiBoardOptions& multi, LinkOptions& link);

// The ports the many-board run talks to, checked before anything is opened.
struct PortList {
    std::vector<std::string> ports;  // empty when virtual boards are asked for
    std::string error;               // set when the run must not start
    int exitCode = 0;                // kExitUsage, kExitFailure or kExitInterrupted with error
};
PortList ResolvePorts(const MultiBoardOptions& multi, const LinkOptions& link);

// The time a board has to answer: --timeout when given, else `fallback`.
std::chrono::milliseconds AnswerTimeout(const MultiBoardOptions& multi, const LinkOptions& link,
                                        std::chrono::milliseconds fallback);

}  // namespace hostdeck::cli
