// The version the system reports to this program (GetVersionExA).
#include <windows.h>

#include "shell/os_check.h"

namespace hostdeck {

void CheckOperatingSystem(UserNotifier& notifier) {
    // dwOSVersionInfoSize must be set before the call, since GetVersionExA uses it to know which
    // structure it was given.
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    OsVersion version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // When the call fails, known is false and the code becomes 800, whatever the zero-initialised
    // fields copied below hold.
    version.known = GetVersionExA(&info) != 0;
#pragma GCC diagnostic pop
    version.nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    version.windows95 = info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    // Only codes 2000, 2010 and 3000 pass; anything else, a failed query included, brings the
    // notice.
    if (!OsCodeSupported(OsVersionCode(version)))
        notifier.Notify(kUnsupportedOsText, kApplicationTitle, NoticeIcon::None);
}

}  // namespace hostdeck
