#include <gtest/gtest.h>

#include "link/port_url.h"

namespace hostdeck {
namespace {

TEST(PortUrl, WellFormedNamesGiveTheirParts) {
    struct Case {
        const char* name;
        PortUrl url;
    };
    // Schemes match in any letter case, a trailing slash is allowed, and a bracketed IPv6 host is
    // stored without its brackets.
    const Case cases[] = {
        {"rfc2217://127.0.0.1:4000", {PortUrlKind::Rfc2217, "127.0.0.1", 4000}},
        {"socket://boardhost:1", {PortUrlKind::Raw, "boardhost", 1}},
        {"RFC2217://Bench-3.lab.example:65535/", {PortUrlKind::Rfc2217, "Bench-3.lab.example", 65535}},
        {"socket://[::1]:7000", {PortUrlKind::Raw, "::1", 7000}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto url = ParsePortUrl(c.name, error);
        ASSERT_TRUE(url.has_value()) << c.name << ": " << error;
        EXPECT_EQ(*url, c.url) << c.name;
        EXPECT_TRUE(IsPortUrl(c.name)) << c.name;
    }
}

TEST(PortUrl, MalformedNamesSayWhatIsWrong) {
    struct Case {
        const char* name;
        const char* error;
    };
    // A twenty-digit port, an empty port and one with a letter all get the same range text as 0 or
    // 65536.
    const Case cases[] = {
        {"rfc2217://boardhost", "the port number is missing (HOST:PORT)"},
        {"socket://:4000", "the host is missing (HOST:PORT)"},
        {"socket://host:0", "the port is not a number from 1 to 65535"},
        {"socket://host:65536", "the port is not a number from 1 to 65535"},
        {"socket://host:99999999999999999999", "the port is not a number from 1 to 65535"},
        {"socket://host:4x", "the port is not a number from 1 to 65535"},
        {"socket://host:", "the port is not a number from 1 to 65535"},
        {"rfc2217://a b:4000", "the host name has a character that is not allowed in one"},
        {"rfc2217://host/x:4000", "the host name has a character that is not allowed in one"},
        {"socket://[::1:4000", "an IPv6 host is written [ADDRESS]:PORT"},
        {"socket://[zz]:4000", "the IPv6 host has a character that is not part of an address"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParsePortUrl(c.name, error).has_value()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(IsPortUrl(c.name)) << c.name;
    }
}

TEST(PortUrl, LocalPortsAreNotUrls) {
    // A single slash or another scheme makes a name that is not a URL and does not parse as one.
    for (const char* name : {"COM3", "/dev/ttyUSB0", "/dev/pts/4", "", "socket:/x:1", "tcp://host:1"}) {
        EXPECT_FALSE(IsPortUrl(name)) << name;
        std::string error;
        EXPECT_FALSE(ParsePortUrl(name, error).has_value()) << name;
    }
}

TEST(PortUrl, AUrlWrittenBackReadsTheSame) {
    for (const char* name :
         {"rfc2217://127.0.0.1:4000", "SOCKET://Bench-3:01/", "socket://[fd00::7]:4001", "rfc2217://[1.2.3.4]:7"}) {
        std::string error;
        const auto url = ParsePortUrl(name, error);
        ASSERT_TRUE(url.has_value()) << name;
        const auto again = ParsePortUrl(FormatPortUrl(*url), error);
        ASSERT_TRUE(again.has_value()) << FormatPortUrl(*url);
        EXPECT_EQ(*again, *url) << name;
    }
    // Formatting puts the brackets back around an IPv6 host.
    EXPECT_EQ(FormatPortUrl({PortUrlKind::Raw, "fd00::7", 4001}), "socket://[fd00::7]:4001");
}

TEST(PortUrl, APortListGivesOnePortALineWithItsLineNumber) {
    const std::string text = "# bench 3\n/dev/ttyUSB0\r\n  rfc2217://10.0.0.2:4000 \t\n\n \r\n#socket://x:1\nCOM3";
    const std::vector<PortListEntry> expected{{"/dev/ttyUSB0", 2}, {"rfc2217://10.0.0.2:4000", 3}, {"COM3", 7}};
    EXPECT_EQ(ParsePortList(text), expected);
    EXPECT_TRUE(ParsePortList("").empty());
    EXPECT_TRUE(ParsePortList("\n\n#\n").empty());
}

}  // namespace
}  // namespace hostdeck
