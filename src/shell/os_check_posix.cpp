#include "shell/os_check.h"

namespace hostdeck {

// No counterpart of the Windows version check: every system this builds for is supported.
void CheckOperatingSystem(UserNotifier&) {}

}  // namespace hostdeck
