// The virtual QZ4702 board as the front ends start it in-process (hostdeck and
// hostdeck-cli --simulate, hostdeck-cli board, hostdeck --samples). The board lives
// on a pseudo-terminal, so only the Linux build has one (simulated_board_linux.cpp);
// the Windows build (simulated_board_win32.cpp) starts none and says why.
//
// Front ends see this header only: the board's own headers stay out of their reach.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace hostdeck::simulator {

// Why a build without the virtual board cannot start one.
inline constexpr const char* kVirtualBoardLinuxOnlyText =
    "the virtual board runs on Linux only (it needs a pseudo-terminal)";

// Whether this build can run the virtual board; front ends refuse their board options
// before starting anything when it cannot.
bool VirtualBoardAvailable();

struct SimulatedBoardOptions {
    // At the chip's own pace rather than as fast as it can answer.
    bool realtime = false;
    // Heard through the default sound device when there is one (silent otherwise).
    bool audible = false;
};

class SimulatedBoard {
public:
    virtual ~SimulatedBoard() = default;
    // The port the host opens to reach the board.
    virtual std::string PortPath() const = 0;
    // Ends the board's thread and closes its line; safe to call twice.
    virtual void Stop() = 0;
};

// A running board, or null with error set when it cannot start.
std::unique_ptr<SimulatedBoard> StartSimulatedBoard(const SimulatedBoardOptions& options, std::string& error);

// Runs the board in the foreground with qz4702-board's command line; the exit code.
int RunBoardCommandLine(const std::vector<std::string>& arguments, const std::string& program, std::ostream& out,
                        std::ostream& err);

// Writes the board's sample scripts, texts, speaker definitions and init file into
// directory; false with error set otherwise.
bool WriteSampleMaterial(const std::string& directory, std::string& error);

}  // namespace hostdeck::simulator
