#include "shell/port_discovery.h"

#include "link/serial_port.h"

namespace hostdeck {

bool ProbePortByOpening(const std::string& devicePath) {
    SerialPort port(devicePath, kProbeBaudRate);
    return port.Open();  // closed again when port goes
}

}  // namespace hostdeck
