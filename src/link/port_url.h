// Ports served over the network, named as the scripting tools of the field name
// them: "rfc2217://HOST:PORT" (Telnet with COM-port control, the server sets the
// line as the client asks) and "socket://HOST:PORT" (a raw TCP byte stream, the
// line set on the server's side). Every other name is a local port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostdeck {

enum class PortUrlKind { Rfc2217, Raw };

struct PortUrl {
    PortUrlKind kind = PortUrlKind::Raw;
    std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
    std::uint16_t port = 0;
    bool operator==(const PortUrl&) const = default;
};

// Whether name is written as a network port ("rfc2217://" or "socket://", any case),
// well formed or not: such a name is never opened as a device path.
bool IsPortUrl(std::string_view name);

// The parts of a network port name; nullopt with error set (what is wrong with it)
// when the name is not a well-formed one.
std::optional<PortUrl> ParsePortUrl(std::string_view name, std::string& error);

// The name of url, as ParsePortUrl reads it back: an IPv6 host in brackets.
std::string FormatPortUrl(const PortUrl& url);

// A port list as --ports-from reads it: one port a line (a device path or a network
// port), spaces, tabs and a carriage return around it dropped, blank lines and lines
// that start with '#' skipped. Each port with its line number (from 1).
struct PortListEntry {
    std::string port;
    int line = 0;
    bool operator==(const PortListEntry&) const = default;
};
std::vector<PortListEntry> ParsePortList(std::string_view text);

}  // namespace hostdeck
