// `script run` and `send` on many boards at once, driven by one thread: each board
// has its own SerialLink and (for scripts) its own ScriptPlayer doing what the
// one-board command does; a board that fails or goes quiet ends on its own while the
// others carry on. Ctrl-C stops every script through its player and closes every port.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/production_line/fleet.h"

namespace hostdeck::cli {

struct ManyBoardScript {
    FleetOptions fleet;
    std::string scriptFile;
    std::chrono::milliseconds timeout{5000};  // per Expect
    bool checkVersion = false;
    std::string report;  // empty: no report
};

// Exit code: 0 when every board finished, 1 otherwise.
int RunScriptOnBoards(const ManyBoardScript& run);

struct ManyBoardSend {
    FleetOptions fleet;
    std::uint16_t id = 0;
    std::vector<std::uint8_t> message;      // whole framed message
    std::chrono::milliseconds quiet{2000};  // listening ends after this much silence
    std::string report;
};

// Exit code: 0 when every board answered, 1 otherwise.
int SendToBoards(const ManyBoardSend& run);

}  // namespace hostdeck::cli

namespace hostdeck::cli {

struct LinkOptions;
struct MultiBoardOptions;

// The commands' way in: checks the options, resolves the ports (nothing is opened
// when one is wrong), then runs. Exit codes as above, 2 for a bad command line.
int ScriptRunOnBoards(const LinkOptions& link, const MultiBoardOptions& multi, const std::string& file);
int SendOnBoards(const LinkOptions& link, const MultiBoardOptions& multi, std::uint16_t id,
                 std::vector<std::uint8_t> message);

}  // namespace hostdeck::cli
