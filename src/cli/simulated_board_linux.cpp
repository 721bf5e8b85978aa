/*
 * The Linux build of the board seam wraps a board::VirtualBoard in a SimulatedBoard, so callers
 * see only PortPath and Stop. The foreground command line goes straight to the board library.
 */
#include <iostream>

#include "board/board_command_line.h"
#include "board/virtual_board.h"
#include "cli/simulated_board.h"

namespace hostdeck::cli {
namespace {

class InProcessBoard : public SimulatedBoard {
public:
    explicit InProcessBoard(const board::BoardOptions& options) : board_(options) {}
    bool Start(std::string& error) { return board_.Start(&error); }
    std::string PortPath() const override { return board_.PortPath(); }
    void Stop() override { board_.Stop(); }

private:
    board::VirtualBoard board_;
};

}  // namespace

std::unique_ptr<SimulatedBoard> StartSimulatedBoard(bool realtime, std::string& error) {
    board::BoardOptions options;
    // Only realtime sets time_scale to 1.0; otherwise BoardOptions keeps its own default scale.
    if (realtime) options.time_scale = 1.0;
    auto board = std::make_unique<InProcessBoard>(options);
    // A board that fails to start is destroyed here; the caller gets null with error filled.
    if (!board->Start(error)) return nullptr;
    return board;
}

int RunBoardCommandLine(const std::vector<std::string>& arguments, const std::string& program) {
    return board::RunBoardCommandLine(arguments, program, std::cout, std::cerr);
}

}  // namespace hostdeck::cli
