#include <cerrno>
#include <cstring>

#include "platform/system_error_text.h"

namespace hostdeck {

std::string SystemErrorText(int error) {
    char buffer[256];
    // GNU strerror_r returns the text (which may not be in buffer).
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(error);
}

std::string RuntimeErrorText(int error) { return SystemErrorText(error); }

int OutOfHandlesError() { return EMFILE; }

}  // namespace hostdeck
