// The check every port named on the command line passes before anything is sent,
// for one board and many alike: it exists, can be opened, and is a terminal.
#pragma once

#include <string>

namespace hostdeck::cli {

// Why path cannot be a board's port ("/dev/null is not a serial port"), or an
// empty string when it can.
std::string SerialPortProblem(const std::string& path);

}  // namespace hostdeck::cli
