/*
 * Checks how a port name maps to a COM number and to the name used for opening: numbers from 10
 * upward open through the device form, while other names give 0 and stay unchanged.
 */
#include <gtest/gtest.h>

#include "link/serial_port.h"

namespace hostdeck {
namespace {

TEST(SerialPortName, ComNumbersAndOpenedNames) {
    struct Case {
        const char* name;
        int number;
        const char* opened;
    };
    // COM123 shows that only two digits are read, so it opens as COM12; COM4x reads as 4 but keeps
    // its name.
    const Case cases[] = {
        {"COM1", 1, "COM1"},
        {"COM9", 9, "COM9"},
        {"COM10", 10, "\\\\.\\COM10"},
        {"COM23", 23, "\\\\.\\COM23"},
        {"COM123", 12, "\\\\.\\COM12"},
        {"COM4x", 4, "COM4x"},
        {"COM", 0, "COM"},
        {"COMX", 0, "COMX"},
        {"/dev/ttyUSB10", 0, "/dev/ttyUSB10"},
        {"/dev/pts/17", 0, "/dev/pts/17"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComPortNumber(c.name), c.number) << c.name;
        EXPECT_EQ(OpenedPortName(c.name), c.opened) << c.name;
    }
}

}  // namespace
}  // namespace hostdeck
