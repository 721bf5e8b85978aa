// A network port is checked as a name only: it is no device, and a server that
// does not answer is the open's failure, said as the link says it.
#include "cli/port_check.h"

#include "cli/cli_common.h"
#include "link/port_url.h"

namespace hostdeck::cli {

PortProblem SerialPortProblem(const std::string& path) {
    if (!IsPortUrl(path)) return LocalPortProblem(path);
    std::string error;
    if (!ParsePortUrl(path, error)) return {"bad network port " + path + ": " + error, kExitUsage};
    return {};
}

}  // namespace hostdeck::cli
