// hostdeck-cli board: runs the virtual QZ4702 board in the foreground and prints
// its port, for another program (or a second hostdeck-cli) to open.
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "simulator/simulated_board.h"

namespace hostdeck::cli {

Command AddBoardCommand(CLI::App& cli) {
    auto* command = cli.add_subcommand("board", "run the virtual board, print its port (board --help: its options)");
    // The board's options are the ones qz4702-board takes, --help included: its own
    // command line reads them.
    command->prefix_command();
    command->set_help_flag();
    return {command, [command] {
                const std::string program = "hostdeck-cli board";
                if (!simulator::VirtualBoardAvailable())
                    return Fail(kExitFailure, std::string("board: ") + kNoVirtualBoardText);
                return simulator::RunBoardCommandLine(command->remaining(), program, std::cout, std::cerr);
            }};
}

}  // namespace hostdeck::cli
