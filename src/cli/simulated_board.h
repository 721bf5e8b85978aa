// The virtual QZ4702 board started inside hostdeck-cli (--simulate, the board
// subcommand). It lives on a pseudo-terminal, so only the Linux build has one
// (simulated_board_linux.cpp); elsewhere starting one fails with kNoVirtualBoardText.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace hostdeck::cli {

inline constexpr const char* kNoVirtualBoardText =
    "the virtual board runs on Linux only (it needs a pseudo-terminal); give the board's port with --port COMn, "
    "or run hostdeck-cli --simulate on Linux or WSL";

class SimulatedBoard {
public:
    virtual ~SimulatedBoard() = default;
    // The port the host opens to reach the board.
    virtual std::string PortPath() const = 0;
    virtual void Stop() = 0;
};

// Starts a board (realtime: at the chip's own pace rather than faster); null with
// error set when it cannot start.
std::unique_ptr<SimulatedBoard> StartSimulatedBoard(bool realtime, std::string& error);

// Runs the board in the foreground with qz4702-board's command line; the exit code.
int RunBoardCommandLine(const std::vector<std::string>& arguments, const std::string& program);

}  // namespace hostdeck::cli
