// The virtual QZ4702 board started inside hostdeck-cli (--simulate, the board
// subcommand), through the front ends' shared board seam. A build without the
// virtual board (Windows) refuses with kNoVirtualBoardText.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simulator/simulated_board.h"

namespace hostdeck::cli {

inline constexpr const char* kNoVirtualBoardText =
    "the virtual board runs on Linux only (it needs a pseudo-terminal); give the board's port with --port COMn, "
    "or run hostdeck-cli --simulate on Linux or WSL";

using simulator::SimulatedBoard;

// Starts a board (realtime: at the chip's own pace rather than faster); null with
// error set when it cannot start.
std::unique_ptr<SimulatedBoard> StartSimulatedBoard(bool realtime, std::string& error);

// Runs the board in the foreground with qz4702-board's command line; the exit code.
int RunBoardCommandLine(const std::vector<std::string>& arguments, const std::string& program);

}  // namespace hostdeck::cli
