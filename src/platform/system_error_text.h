// Error numbers become the system's text in one place, defined by the platform
// backend (system_error_text_posix.cpp, system_error_text_win32.cpp).
#pragma once

#include <string>

namespace hostdeck {

// An error number of the operating system's own calls: errno on POSIX, a
// GetLastError() code on Windows (FormatMessageA).
std::string SystemErrorText(int error);
// An errno value of the C and C++ runtime (files opened through the standard
// library). The same numbers as SystemErrorText on POSIX; on Windows the runtime
// keeps its own numbering beside the system's.
std::string RuntimeErrorText(int error);
// The system's error number for "no more handles" (EMFILE; ERROR_TOO_MANY_OPEN_FILES).
int OutOfHandlesError();

}  // namespace hostdeck
