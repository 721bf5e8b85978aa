// Finds the serial ports of the board's FTDI USB-serial adapters. Linux, through sysfs
// (port_discovery_linux.cpp): every /sys/class/tty/<name> whose device lies under a USB
// device with the wanted vendor id gives the port /dev/<name> (e.g. /dev/ttyUSB0).
// Windows, through the registry (port_discovery_win32.cpp): the COM ports the FTDI
// driver numbered (FTDIBUS devices' "PortName") that the system lists as serial
// ports (HARDWARE\DEVICEMAP\SERIALCOMM values naming "VCP"), in that list's order.
//
// Threading: any one thread at a time (the startup dialog calls it on the UI thread).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hostdeck {

struct PortDiscoveryOptions {
    std::string sysfsRoot = "/sys";  // tests point this at a fake tree (Linux)
    std::string devRoot = "/dev";
    std::string vendorId = "0403";  // FTDI (Linux)
    // Opens a found port and closes it again; ports for which it returns false are left out
    // silently (in use by another program, no permission). Empty: every found port is kept.
    std::function<bool(const std::string& devicePath)> probe;
};

enum class PortDiscoveryStatus {
    Found,              // at least one adapter; ports holds those the probe could open
    NoPortInformation,  // <sysfsRoot>/class/tty (Windows: the registry keys) cannot be read
    NoPort,             // no adapter with the vendor id
};

struct PortDiscoveryResult {
    PortDiscoveryStatus status = PortDiscoveryStatus::NoPort;
    std::vector<std::string> ports;  // device paths sorted by tty name (Windows: COM names)
};

PortDiscoveryResult DiscoverFtdiPorts(const PortDiscoveryOptions& options);

inline constexpr int kProbeBaudRate = 115200;

// The default probe: opens the device as the link would, as a serial port at
// kProbeBaudRate held exclusively, then closes it. A port another program holds,
// one without permission and a device that is not a serial port fail it.
bool ProbePortByOpening(const std::string& devicePath);

}  // namespace hostdeck
