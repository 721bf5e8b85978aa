#include "shell/port_discovery.h"

#include "link/serial_port.h"

namespace hostdeck {

PortProbeResult ProbePortByOpening(const std::string& devicePath) {
    SerialPort port(devicePath, kProbeBaudRate);
    if (port.Open()) return {true, 0};  // closed again when port goes
    return {false, port.LastErrorNumber()};
}

}  // namespace hostdeck
