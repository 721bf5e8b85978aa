// A port name as --port, the GUI's port box or HOSTDECK_TEST_PORT give it, and the
// same bytes as a --ports-from list.
//
// Input: any bytes. Checks: ParsePortUrl either gives a host and a port from 1 to 65535
// or says what is wrong; a name that parses, written back by FormatPortUrl, parses to
// the same kind, host and port, and writing that back gives the same text. The port list
// gives what a plain reference (getline, trim, skip blanks and '#') gives, in order with
// rising line numbers, none empty, padded, spanning lines or a comment; the list
// joined back one port a line reads the same; every entry goes through the URL checks.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link/port_url.h"

namespace {

using namespace hostdeck;

void CheckUrl(const std::string& name) {
    std::string error;
    const auto url = ParsePortUrl(name, error);
    if (!url) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    FUZZ_CHECK(IsPortUrl(name));
    FUZZ_CHECK(!url->host.empty());
    FUZZ_CHECK(url->port >= 1);
    const std::string written = FormatPortUrl(*url);
    std::string again;
    const auto reread = ParsePortUrl(written, again);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(*reread == *url);
    FUZZ_CHECK(FormatPortUrl(*reread) == written);
}

std::vector<PortListEntry> ReferenceList(const std::string& text) {
    std::vector<PortListEntry> entries;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const std::string port = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (port[0] == '#') continue;
        entries.push_back({port, number});
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckUrl(text);

    const std::vector<PortListEntry> entries = ParsePortList(text);
    FUZZ_CHECK(entries == ReferenceList(text));
    std::string joined;
    int previous = 0;
    for (const PortListEntry& entry : entries) {
        FUZZ_CHECK(!entry.port.empty());
        FUZZ_CHECK(entry.port.find('\n') == std::string::npos);
        FUZZ_CHECK(entry.port.front() != '#');
        for (const char edge : {entry.port.front(), entry.port.back()})
            FUZZ_CHECK(edge != ' ' && edge != '\t' && edge != '\r');
        FUZZ_CHECK(entry.line > previous);
        previous = entry.line;
        joined += entry.port + "\n";
        CheckUrl(entry.port);
    }
    const std::vector<PortListEntry> again = ParsePortList(joined);
    FUZZ_CHECK(again.size() == entries.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        FUZZ_CHECK(again[i].port == entries[i].port);
        FUZZ_CHECK(again[i].line == static_cast<int>(i) + 1);
    }
    return 0;
}
