/*
 * Runs CheckOperatingSystem on the host and compares it with a verdict computed here: NT with
 * major version 5, or 6.0. When that verdict fails, exactly one notice must carry
 * kUnsupportedOsText under kApplicationTitle; otherwise there must be none.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "shell/os_check.h"
#include "support/recording_notifier.h"

namespace hostdeck {
namespace {

// The check asks the system this program runs on and says at most one thing.
TEST(OsCheckWin32, TheRunningSystemIsToldAtMostOnceWithTheTitleAsCaption) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExA(&info));
#pragma GCC diagnostic pop
    const bool nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    const bool supported = nt && (info.dwMajorVersion == 5 || (info.dwMajorVersion == 6 && info.dwMinorVersion == 0));
    test::RecordingNotifier notifier;
    CheckOperatingSystem(notifier);
    const auto notices = notifier.Notices();
    ASSERT_EQ(notices.size(), supported ? 0u : 1u);
    if (!supported) {
        EXPECT_EQ(notices[0].text, kUnsupportedOsText);
        EXPECT_EQ(notices[0].caption, kApplicationTitle);
    }
}

}  // namespace
}  // namespace hostdeck
