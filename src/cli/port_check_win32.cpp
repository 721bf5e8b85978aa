#include "cli/cli_common.h"
#include "cli/port_check.h"
#include "link/serial_port.h"

namespace hostdeck::cli {

// A COM name the system does not list is refused here; one another program holds is
// said by the link when it opens.
PortProblem LocalPortProblem(const std::string& path) {
    if (!PortExists(path)) return {"no such port " + path, kExitUsage};
    return {};
}

}  // namespace hostdeck::cli
