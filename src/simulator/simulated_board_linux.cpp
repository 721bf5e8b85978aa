/*
 * Linux side of the simulated-board interface, where each entry point forwards to the board
 * library. StartSimulatedBoard wraps a board::VirtualBoard in an InProcessBoard, so callers see
 * only the SimulatedBoard interface and never the board's own headers.
 */
#include "board/chip/sample_material.h"
#include "board/line/command_line.h"
#include "board/virtual_board.h"
#include "simulator/simulated_board.h"

namespace hostdeck::simulator {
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

bool VirtualBoardAvailable() { return true; }

std::unique_ptr<SimulatedBoard> StartSimulatedBoard(const SimulatedBoardOptions& options, std::string& error) {
    // An audible board starts from the library's audible preset; realtime then forces time_scale
    // to 1.0 over whatever that preset set.
    board::BoardOptions boardOptions = options.audible ? board::AudibleBoardOptions() : board::BoardOptions{};
    if (options.realtime) boardOptions.time_scale = 1.0;
    auto board = std::make_unique<InProcessBoard>(boardOptions);
    // A board that fails to start is destroyed here, error holds the library's reason, and the
    // caller gets null.
    if (!board->Start(error)) return nullptr;
    return board;
}

int RunBoardCommandLine(const std::vector<std::string>& arguments, const std::string& program, std::ostream& out,
                        std::ostream& err) {
    return board::RunCommandLine(arguments, program, out, err);
}

bool WriteSampleMaterial(const std::string& directory, std::string& error) {
    return board::WriteSampleMaterial(directory, error);
}

}  // namespace hostdeck::simulator
