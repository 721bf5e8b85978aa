/*
 * Turns an OsVersion into one code, 800 standing for any unrecognised system, and tells which
 * codes pass without a notice.
 */
#include "shell/os_check.h"

namespace hostdeck {

namespace {
constexpr int kUnknownOs = 800;
}  // namespace

int OsVersionCode(const OsVersion& version) {
    if (!version.known) return kUnknownOs;
    if (version.windows95) {
        switch (version.minor) {
            case 0: return 950;
            case 10: return 980;
            case 90: return 999;
            default: return kUnknownOs;
        }
    }
    if (!version.nt) return kUnknownOs;
    switch (version.major) {
        case 3: return 1351;
        case 4: return 1400;
        // NT 5.0 gives 2000 and any other 5.x gives 2010; NT 6 beyond 6.0, and NT 7 or later, fall
        // to 800 and count as unsupported.
        case 5: return version.minor == 0 ? 2000 : 2010;
        case 6: return version.minor == 0 ? 3000 : kUnknownOs;
        default: return kUnknownOs;
    }
}

bool OsCodeSupported(int code) { return code == 2000 || code == 2010 || code == 3000; }

}  // namespace hostdeck
