// hostdeck-cli board: runs the virtual QZ4702 board in the foreground and prints
// its port, for another program (or a second hostdeck-cli) to open.
#include <iostream>

#include "board/board_command_line.h"
#include "cli/commands.h"

namespace hostdeck::cli {

int RunBoard(const Args& args) { return board::RunBoardCommandLine(args, "hostdeck-cli board", std::cout, std::cerr); }

}  // namespace hostdeck::cli
