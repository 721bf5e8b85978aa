/*
 * Turns Windows system error codes and C runtime errno values into text, trimming the trailing
 * line break FormatMessageA leaves, and falls back to "Unknown error N" when the system has no
 * text.
 */
#include <windows.h>

#include <cstring>

#include "platform/system_error_text.h"

namespace hostdeck {

std::string SystemErrorText(int error) {
    char buffer[512];
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(error),
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    // FormatMessageA returns 0 when it finds no text, so an unknown code yields an empty string
    // and the fallback below.
    std::string text(buffer, length);
    // The system's texts end with a line break (and often a full stop before it).
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return "Unknown error " + std::to_string(error);
    return text;
}

int OutOfHandlesError() { return ERROR_TOO_MANY_OPEN_FILES; }

std::string RuntimeErrorText(int error) {
    char buffer[256];
    if (strerror_s(buffer, sizeof buffer, error) != 0) return "Unknown error " + std::to_string(error);
    return buffer;
}

}  // namespace hostdeck
