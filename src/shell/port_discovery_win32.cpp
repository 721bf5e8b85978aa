// Port discovery through the registry: the COM numbers the FTDI driver gave its
// devices (each FTDIBUS device's "PortName"), matched against the serial ports the
// system lists under HARDWARE\DEVICEMAP\SERIALCOMM whose value name says "VCP".
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "shell/port_discovery.h"

namespace hostdeck {
namespace {

constexpr const char* kFtdiBusKey = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\";
constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// The driver's list held this many numbers, starting again at the front when full.
constexpr std::size_t kMostFtdiPorts = 256;

class RegistryKey {
public:
    explicit RegistryKey(const std::string& path) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~RegistryKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    bool IsOpen() const { return key_ != nullptr; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A text value's data (REG_SZ), or nothing.
bool ReadText(HKEY key, const char* name, std::string& text) {
    char data[256];
    DWORD type = 0;
    DWORD size = sizeof data - 1;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ) return false;
    data[size] = '\0';
    text = data;
    return true;
}

// The FTDI driver's COM numbers, or false when its keys cannot be read.
bool FtdiPortNumbers(std::vector<int>& numbers) {
    RegistryKey bus(kFtdiBusKey);
    if (!bus.IsOpen()) return false;
    std::size_t next = 0;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        const LONG status = RegEnumKeyExA(bus.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or nothing more to be read
        RegistryKey parameters(std::string(kFtdiBusKey) + name + "\\0000\\Device Parameters");
        if (!parameters.IsOpen()) return false;
        std::string portName;
        if (!ReadText(parameters.Get(), "PortName", portName)) continue;
        const int number = ComPortNumber(portName);
        if (numbers.size() < kMostFtdiPorts) {
            numbers.push_back(number);
        } else {
            numbers[next] = number;
        }
        next = (next + 1) % kMostFtdiPorts;
    }
    return true;
}

}  // namespace

PortDiscoveryResult DiscoverFtdiPorts(const PortDiscoveryOptions& options) {
    PortDiscoveryResult result;
    std::vector<int> ftdi;
    if (!FtdiPortNumbers(ftdi)) {
        result.status = PortDiscoveryStatus::NoPortInformation;
        return result;
    }
    RegistryKey serial(kSerialCommKey);
    if (!serial.IsOpen()) {
        result.status = PortDiscoveryStatus::NoPortInformation;
        return result;
    }
    std::vector<std::string> found;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameLength = sizeof name;
        char data[256];
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        const LONG status = RegEnumValueA(serial.Get(), index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataLength);
        if (status != ERROR_SUCCESS) break;
        if (type != REG_SZ || std::string(name, nameLength).find("VCP") == std::string::npos) continue;
        data[dataLength] = '\0';
        const std::string port(data);
        const int number = ComPortNumber(port);
        if (number != 0 && std::find(ftdi.begin(), ftdi.end(), number) != ftdi.end()) found.push_back(port);
    }
    if (found.empty()) {
        result.status = PortDiscoveryStatus::NoPort;
        return result;
    }
    result.status = PortDiscoveryStatus::Found;
    for (const std::string& port : found)
        if (!options.probe || options.probe(port).opened) result.ports.push_back(port);
    return result;
}

}  // namespace hostdeck
