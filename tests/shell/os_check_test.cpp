/*
 * Checks OsVersionCode and OsCodeSupported. OsVersionCode turns a version record into a number,
 * and OsCodeSupported accepts only 2000, 2010 and 3000. A failed query, the other family's 4.3 and
 * NT versions after 6.0 all give 800. The other family's 4.0, 4.10 and 4.90 give 950, 980 and 999.
 * NT 3.51 gives 1351, and NT 5.1 and 5.2 both give 2010.
 */
#include "shell/os_check.h"

#include <gtest/gtest.h>

namespace hostdeck {
namespace {

TEST(OsCheck, VersionsBecomeCodesAndOnlyWindows2000ToVistaPass) {
    struct Case {
        OsVersion version;
        int code;
    };
    const Case cases[] = {
        {{false, true, false, 5, 1}, 800},  // the query failed
        {{true, false, true, 4, 0}, 950},  {{true, false, true, 4, 10}, 980},  {{true, false, true, 4, 90}, 999},
        {{true, false, true, 4, 3}, 800},  {{true, true, false, 3, 51}, 1351}, {{true, true, false, 4, 0}, 1400},
        {{true, true, false, 5, 0}, 2000}, {{true, true, false, 5, 1}, 2010},  {{true, true, false, 5, 2}, 2010},
        {{true, true, false, 6, 0}, 3000}, {{true, true, false, 6, 1}, 800},   {{true, true, false, 10, 0}, 800},
        {{true, false, false, 5, 0}, 800},  // neither family (Win32s)
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.version.major << "." << k.version.minor << " nt " << k.version.nt);
        EXPECT_EQ(OsVersionCode(k.version), k.code);
        EXPECT_EQ(OsCodeSupported(k.code), k.code == 2000 || k.code == 2010 || k.code == 3000);
    }
}

}  // namespace
}  // namespace hostdeck
