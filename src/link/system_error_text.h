// OS error numbers become the system's text in one function, defined by the
// platform backend (serial_port_posix.cpp here).
#pragma once

#include <string>

namespace hostdeck {

std::string SystemErrorText(int error);

}  // namespace hostdeck
