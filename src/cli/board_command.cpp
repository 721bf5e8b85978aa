// hostdeck-cli board: runs the virtual QZ4702 board in the foreground and prints
// its port, for another program (or a second hostdeck-cli) to open.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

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
                const std::vector<std::string> args = command->remaining();
                const int code = simulator::RunBoardCommandLine(args, program, std::cout, std::cerr);
                // A board in the foreground ends only on SIGINT or SIGTERM (or a failure):
                // its clean end is an interrupted command, 130 as for every other one.
                const bool oneShot = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
                    return arg == "--help" || arg == "-h" || arg == "--make-samples" || arg == "--version";
                });
                return code == kExitOk && !oneShot ? static_cast<int>(kExitInterrupted) : code;
            }};
}

}  // namespace hostdeck::cli
