// Shared pieces of the hostdeck-cli commands: argument parsing and exit codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostdeck::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,  // the command ran and the board or a file said no
    kExitUsage = 2,    // bad command line
};

using Args = std::vector<std::string>;

// One command: name, one-line synopsis, and its entry point (arguments after the name).
struct Command {
    const char* name;
    const char* synopsis;
    int (*run)(const Args& args);
};

// "0x1f", "1F", "1f" -> one byte; nullopt for anything else.
std::optional<std::uint8_t> ParseHexByte(const std::string& text);
// Decimal ("20") or 0x-prefixed hexadecimal ("0x14") unsigned number up to max.
std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long max);
// Hex bytes given one per argument or run together ("0a0b", "0a 0b"); nullopt on a bad digit.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const Args& args, std::size_t first);

// Prints "hostdeck-cli: <text>" to stderr and returns code.
int Fail(int code, const std::string& text);

}  // namespace hostdeck::cli
