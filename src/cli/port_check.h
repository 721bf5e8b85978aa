// The check every port named on the command line passes before anything is sent,
// for one board and many alike: a local port exists, is a terminal, and can be
// opened; a network port (rfc2217://HOST:PORT, socket://HOST:PORT) is well formed.
// Whether its server answers is learnt when the link opens it.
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
// The local half of the check: one file per OS.
PortProblem LocalPortProblem(const std::string& path);

}  // namespace hostdeck::cli
