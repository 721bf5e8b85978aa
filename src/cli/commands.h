// The hostdeck-cli commands: each adds itself, with its options, to the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli_common.h"

namespace hostdeck::cli {

Command AddDecodeCommand(CLI::App& cli);
Command AddSendCommand(CLI::App& cli);
Command AddScriptCommand(CLI::App& cli);
Command AddSpeakCommand(CLI::App& cli);
Command AddProbeCommand(CLI::App& cli);
Command AddPlayCommand(CLI::App& cli);
Command AddBoardCommand(CLI::App& cli);
Command AddMonitorCommand(CLI::App& cli);

// Reads the script file of `script run` (one board or many) whole. The exit code,
// after saying why, when it cannot be played: unreadable, too large or empty.
std::optional<int> ReadScriptFile(const std::string& path, std::string& script);

// Prints the trace line of one message (without its CR) to stdout.
void PrintTrace(const std::uint8_t* message, std::size_t length, bool sending);

}  // namespace hostdeck::cli
