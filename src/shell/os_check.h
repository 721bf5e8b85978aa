// The operating-system check at start-up: the system's version becomes a code, and a
// system outside the supported ones is told so once; the program carries on either
// way. Windows reads the version (os_check_win32.cpp); elsewhere there is no check.
//
// Threading: UI thread (the notifier is the startup dialog's).
#pragma once

#include "platform/user_notifier.h"

namespace hostdeck {

// What the version query gave.
struct OsVersion {
    bool known = false;  // the query succeeded
    bool nt = false;     // NT family (else the 95 family, when windows95 is set)
    bool windows95 = false;
    unsigned major = 0;
    unsigned minor = 0;
};

// 800 for an unknown or unrecognised system; 950, 980, 999 for the 95 family (minor
// 0, 10, 90); 1351, 1400 for NT 3 and 4; 2000 / 2010 for NT 5.0 / 5.x; 3000 for 6.0.
int OsVersionCode(const OsVersion& version);
// Codes that pass silently: 2000, 2010, 3000.
bool OsCodeSupported(int code);

inline constexpr const char* kUnsupportedOsText =
    "User operating system is officially unsupported. It is recommended to use an operating system as "
    "recommended in the Evaluation Kit Release Notes.";

// Tells notifier (caption the program's title) when the system is unsupported.
void CheckOperatingSystem(UserNotifier& notifier);

}  // namespace hostdeck
