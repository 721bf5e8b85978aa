/*
 * Checks at run time whether the simulator's virtual board is available. If it is, starting a
 * board and running the foreground command line are both handed to the simulator. If not, both
 * refuse with kNoVirtualBoardText.
 */
#include "cli/simulated_board.h"

#include <iostream>

#include "cli/cli_common.h"

namespace hostdeck::cli {

std::unique_ptr<SimulatedBoard> StartSimulatedBoard(bool realtime, std::string& error) {
    if (!simulator::VirtualBoardAvailable()) {
        error = kNoVirtualBoardText;
        return nullptr;
    }
    // Only the realtime flag comes from the caller; a board started here is always silent.
    return simulator::StartSimulatedBoard({.realtime = realtime, .audible = false}, error);
}

int RunBoardCommandLine(const std::vector<std::string>& arguments, const std::string& program) {
    if (!simulator::VirtualBoardAvailable()) {
        std::cerr << program << ": " << kNoVirtualBoardText << "\n";
        return kExitFailure;
    }
    return simulator::RunBoardCommandLine(arguments, program, std::cout, std::cerr);
}

}  // namespace hostdeck::cli
