// Reading "rfc2217://HOST:PORT" and "socket://HOST:PORT".
#include "link/port_url.h"

#include <cctype>
#include <string>

namespace hostdeck {

namespace {

struct Scheme {
    std::string_view prefix;
    PortUrlKind kind;
};
constexpr Scheme kSchemes[] = {{"rfc2217://", PortUrlKind::Rfc2217}, {"socket://", PortUrlKind::Raw}};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

const Scheme* SchemeOf(std::string_view name) {
    for (const Scheme& scheme : kSchemes) {
        if (StartsWithNoCase(name, scheme.prefix)) return &scheme;
    }
    return nullptr;
}

// Letters, digits, '.', '-' and '_' only; a colon is excluded, so an unbracketed IPv6 address is
// rejected.
bool HostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

}  // namespace

bool IsPortUrl(std::string_view name) { return SchemeOf(name) != nullptr; }

// On failure returns nullopt with error set to a sentence for the user; error is left as it was on
// success.
std::optional<PortUrl> ParsePortUrl(std::string_view name, std::string& error) {
    const Scheme* scheme = SchemeOf(name);
    if (scheme == nullptr) {
        error = "not a network port (rfc2217://HOST:PORT or socket://HOST:PORT)";
        return std::nullopt;
    }
    std::string_view rest = name.substr(scheme->prefix.size());
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

    PortUrl url;
    url.kind = scheme->kind;
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {  // [IPv6]:PORT
        const auto close = rest.find(']');
        // Needs ']' followed directly by ':'; "[::1]" alone or "[::1]x80" fails.
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            error = "an IPv6 host is written [ADDRESS]:PORT";
            return std::nullopt;
        }
        url.host = std::string(rest.substr(1, close - 1));
        portText = rest.substr(close + 2);
        for (char c : url.host) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                error = "the IPv6 host has a character that is not part of an address";
                return std::nullopt;
            }
        }
    } else {
        // The last colon splits host from port, so any earlier colon stays in the host and fails
        // the character check.
        const auto colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            error = "the port number is missing (HOST:PORT)";
            return std::nullopt;
        }
        url.host = std::string(rest.substr(0, colon));
        portText = rest.substr(colon + 1);
        for (char c : url.host) {
            if (!HostCharacter(c)) {
                error = "the host name has a character that is not allowed in one";
                return std::nullopt;
            }
        }
    }
    if (url.host.empty()) {
        error = "the host is missing (HOST:PORT)";
        return std::nullopt;
    }
    unsigned long number = 0;
    for (char c : portText) {
        // The bound is checked before each digit is added, so at most one digit past 65535
        // accumulates: "70000" ends at 70000 and fails below, "700000" fails here; leading zeros
        // pass, "080" gives 80.
        if (!std::isdigit(static_cast<unsigned char>(c)) || number > 65535) {
            error = "the port is not a number from 1 to 65535";
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    // An empty port text or 0 fails here too.
    if (portText.empty() || number < 1 || number > 65535) {
        error = "the port is not a number from 1 to 65535";
        return std::nullopt;
    }
    url.port = static_cast<std::uint16_t>(number);
    return url;
}

std::string FormatPortUrl(const PortUrl& url) {
    const std::string scheme = url.kind == PortUrlKind::Rfc2217 ? "rfc2217://" : "socket://";
    // Any host with a colon is bracketed, so an IPv6 URL formats back into the form ParsePortUrl
    // reads.
    const bool bracketed = url.host.find(':') != std::string::npos;
    return scheme + (bracketed ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

// Returns each non-blank line not starting with '#', trimmed of spaces, tabs and carriage returns,
// with its 1-based line number; blank and comment lines still count toward the numbering.
std::vector<PortListEntry> ParsePortList(std::string_view text) {
    std::vector<PortListEntry> entries;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A final newline empties text and ends the loop without adding an empty line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (line.front() == '#') continue;
        entries.push_back({std::string(line), number});
    }
    return entries;
}

}  // namespace hostdeck
