#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/cli_common.h"
#include "cli/port_check.h"
#include "link/serial_port.h"

namespace hostdeck::cli {

PortProblem LocalPortProblem(const std::string& path) {
    if (!PortExists(path)) return {"no such port " + path, kExitUsage};
    // Non-blocking: a modem line without carrier must not hold the check up.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {"can't open " + path + ": " + PortOpenFailureText(errno), kExitFailure};
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    if (!terminal) return {path + " is not a serial port", kExitUsage};
    return {};
}

}  // namespace hostdeck::cli
