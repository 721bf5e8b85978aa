// Listings of the current directory and the "Can't open file" text.
#include "platform/host_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/demo_test_support.h"

namespace hostdeck {
namespace {

using ::testing::ElementsAre;

TEST(HostFiles, NameOrderIgnoresCaseAsNtfsDoes) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"alpha", "Bravo", true}, {"Bravo", "alpha", false},
        {"b", "B", false},                                // same name but for case: byte order, so the order is total
        {"B", "b", true},         {"abc", "ABCD", true},  // a prefix comes first
        {"a_b", "ab", false},                             // NTFS compares capitals: '_' (0x5F) after 'B' (0x42)
        {"a1", "a_", true},       {"same", "same", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LessIgnoringCase(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(HostFiles, ListingIsSortedAndHoldsOnlyMatchingFiles) {
    test::ScratchDir dir;
    for (const char* name : {"charlie.isc", "Bravo.ISC", "alpha.isc", "delta.isc.bak", "echo.txt"})
        dir.Write(name, "x");
    dir.Write("folder.isc/inner", "x");  // a folder is never listed
    EXPECT_THAT(ListMatchingFiles(dir.Path(), "*.isc"), ElementsAre("alpha.isc", "Bravo.ISC", "charlie.isc"));
    EXPECT_TRUE(ListMatchingFiles(dir.Path() + "/missing", "*").empty());
}

TEST(HostFiles, CantOpenFileTexts) {
    EXPECT_EQ(OpenFailureText("x.isc", ENOENT), "Can't open file x.isc. No such file or directory");
    EXPECT_EQ(OpenFailureText("v.spd", "the file is too short"), "Can't open file v.spd. the file is too short");
    EXPECT_STREQ(kOpenFailureCaption, "Error Message");
}

}  // namespace
}  // namespace hostdeck
