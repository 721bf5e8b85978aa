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

// What opening a found port showed.
struct PortProbeResult {
    bool opened = false;
    int error = 0;  // why it did not open: errno (Windows: the system's error code)
};

struct PortDiscoveryOptions {
    std::string sysfsRoot = "/sys";  // tests point this at a fake tree (Linux)
    std::string devRoot = "/dev";
    std::string vendorId = "0403";  // FTDI (Linux)
    // Opens a found port and closes it again; ports it cannot open are left out (in use by
    // another program, no permission). Empty: every found port is kept.
    std::function<PortProbeResult(const std::string& devicePath)> probe;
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

// Probes every adapter found (the production line plays on all of them); the startup
// dialog, which lists one, discovers without a probe and probes that one alone.
PortDiscoveryResult DiscoverFtdiPorts(const PortDiscoveryOptions& options);

inline constexpr int kProbeBaudRate = 115200;

// The default probe: opens the device as the link would, as a serial port at
// kProbeBaudRate held exclusively, then closes it. A port another program holds,
// one without permission and a device that is not a serial port fail it. Opening
// drops DTR and RTS and leaves the adapter at kProbeBaudRate, which disturbs a
// device on it: probe only the ports that are to be used.
PortProbeResult ProbePortByOpening(const std::string& devicePath);

}  // namespace hostdeck
