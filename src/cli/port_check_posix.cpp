#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/port_check.h"
#include "link/serial_port.h"

namespace hostdeck::cli {

std::string SerialPortProblem(const std::string& path) {
    if (!PortExists(path)) return "no such port " + path;
    // Non-blocking: a modem line without carrier must not hold the check up.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "can't open " + path + ": " + PortOpenFailureText(errno);
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    if (!terminal) return path + " is not a serial port";
    return {};
}

}  // namespace hostdeck::cli
