#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/system_error_text.h"

namespace hostdeck {
namespace {

// FormatMessageA's own text for a code, as the system gives it (with its line end).
std::string RawSystemText(DWORD code) {
    char buffer[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    return std::string(buffer, length);
}

TEST(SystemErrorTextWin32, SystemTextsWithoutTheirLineEnd) {
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER, ERROR_TOO_MANY_OPEN_FILES}) {
        SCOPED_TRACE(code);
        const std::string raw = RawSystemText(code);
        ASSERT_FALSE(raw.empty());
        const std::string text = SystemErrorText(static_cast<int>(code));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(raw.compare(0, text.size(), text), 0) << raw;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), ' ');
    }
}

TEST(SystemErrorTextWin32, CodesTheSystemHasNoTextForAreNamedByNumber) {
    const DWORD unassigned = 0x2000BEEF;
    ASSERT_TRUE(RawSystemText(unassigned).empty());
    EXPECT_EQ(SystemErrorText(static_cast<int>(unassigned)), "Unknown error " + std::to_string(unassigned));
}

TEST(SystemErrorTextWin32, OutOfHandlesIsTheSystemsNumberAndRuntimeNumbersKeepTheirOwnTexts) {
    EXPECT_EQ(OutOfHandlesError(), ERROR_TOO_MANY_OPEN_FILES);
    // The runtime's errno numbering is not the system's: ENOENT is 2 in both, EACCES
    // (13) is ERROR_INVALID_DATA to the system.
    EXPECT_EQ(RuntimeErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(RuntimeErrorText(EACCES), "Permission denied");
    EXPECT_NE(RuntimeErrorText(EACCES), SystemErrorText(EACCES));
}

}  // namespace
}  // namespace hostdeck
