// The virtual board's command line, shared by qz4702-board and `hostdeck-cli board`.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace hostdeck::board {

// Parses the options (arguments after the program or command name), then runs the
// board in the foreground until SIGINT or SIGTERM, or writes the sample material.
// `program` names the command in usage and error texts. Returns the exit code.
int RunCommandLine(const std::vector<std::string>& args, const std::string& program, std::ostream& out,
                   std::ostream& err);

}  // namespace hostdeck::board
