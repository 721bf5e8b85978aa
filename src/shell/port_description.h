// What the system knows about a serial port, for the startup dialog's list: the
// product and serial number of the USB adapter behind /dev/<name>, read from sysfs
// (e.g. "FT232R USB UART A50285BI"). Ports without a USB device above them (a
// pseudo-terminal, a built-in UART) have no description.
#pragma once

#include <string>

namespace hostdeck {

// Empty when sysfs has nothing to say about the port.
std::string PortDescription(const std::string& devicePath, const std::string& sysfsRoot = "/sys");

// The list item: "/dev/ttyUSB0 — FT232R USB UART A50285BI", or the path alone.
std::string PortListText(const std::string& devicePath, const std::string& description);

}  // namespace hostdeck
