// No pseudo-terminals here: every board operation fails with the reason, and front
// ends check VirtualBoardAvailable first to word their own advice.
#include <ostream>

#include "simulator/simulated_board.h"

namespace hostdeck::simulator {

bool VirtualBoardAvailable() { return false; }

std::unique_ptr<SimulatedBoard> StartSimulatedBoard(const SimulatedBoardOptions&, std::string& error) {
    error = kVirtualBoardLinuxOnlyText;
    return nullptr;
}

int RunBoardCommandLine(const std::vector<std::string>&, const std::string& program, std::ostream&, std::ostream& err) {
    err << program << ": " << kVirtualBoardLinuxOnlyText << "\n";
    return 1;
}

bool WriteSampleMaterial(const std::string&, std::string& error) {
    error = kVirtualBoardLinuxOnlyText;
    return false;
}

}  // namespace hostdeck::simulator
