/*
 * The Windows build of the board seam: both entry points refuse at once, setting or printing
 * kNoVirtualBoardText and ignoring every other argument.
 */
#include <iostream>

#include "cli/cli_common.h"
#include "cli/simulated_board.h"

namespace hostdeck::cli {

std::unique_ptr<SimulatedBoard> StartSimulatedBoard(bool, std::string& error) {
    error = kNoVirtualBoardText;
    return nullptr;
}

int RunBoardCommandLine(const std::vector<std::string>&, const std::string& program) {
    std::cerr << program << ": " << kNoVirtualBoardText << "\n";
    return kExitFailure;
}

}  // namespace hostdeck::cli
