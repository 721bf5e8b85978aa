// The check every port named on the command line passes before anything is sent,
// for one board and many alike: it exists, is a terminal, and can be opened.
#pragma once

#include <string>

namespace hostdeck::cli {

struct PortProblem {
    std::string text;  // "/dev/null is not a serial port"; empty when the port will do
    // 2 when the command line names something that is no port (missing, not a
    // terminal), 1 when the port is there but refused (busy, no permission).
    int exitCode = 0;
};

PortProblem SerialPortProblem(const std::string& path);

}  // namespace hostdeck::cli
