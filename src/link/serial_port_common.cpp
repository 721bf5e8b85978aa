// The parts of SerialPort every platform shares: port names, failure texts and the rate check.
#include <cstdio>

#include "link/serial_port.h"

namespace hostdeck {

int ComPortNumber(const std::string& name) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0 || !digit(name[3])) return 0;
    int number = name[3] - '0';
    if (name.size() > 4 && digit(name[4])) number = 10 * number + (name[4] - '0');
    return number;
}

std::string OpenedPortName(const std::string& name) {
    // Names that are not COM ports give 0 here, so they also fall under the below-10 case and pass
    // through unchanged.
    const int number = ComPortNumber(name);
    if (number < 10) return name;
    char device[32];
    std::snprintf(device, sizeof device, "\\\\.\\COM%d", number);
    return device;
}

void SerialPort::Fail(int error) {
    last_errno_ = error;
    last_error_ = SystemErrorText(error);
}

// Unlike Fail, keeps the open-specific text, which on POSIX adds the permission hint.
void SerialPort::FailOpen(int error) {
    last_errno_ = error;
    last_error_ = PortOpenFailureText(error);
}

bool LineRateAccepted(int requested, int reported) {
    if (requested <= 0 || reported <= 0) return false;
    // Both the difference and the product are in long long, so neither can overflow int near
    // INT_MAX.
    const long long difference = static_cast<long long>(reported) - requested;
    // For example, 922000 requested and 923077 reported give 1077 * 100 = 107700 ≤ 2766000, so the
    // rate is accepted.
    return (difference < 0 ? -difference : difference) * 100 <= static_cast<long long>(requested) * 3;
}

}  // namespace hostdeck
