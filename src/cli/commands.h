// Entry points of the hostdeck-cli commands (arguments after the command name).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/cli_common.h"

namespace hostdeck::cli {

int RunDecode(const Args& args);
int RunSend(const Args& args);
int RunScript(const Args& args);
int RunSpeak(const Args& args);
int RunProbe(const Args& args);
int RunPlay(const Args& args);
int RunBoard(const Args& args);

// Prints the trace line of one message (without its CR) to stdout.
void PrintTrace(const std::uint8_t* message, std::size_t length, bool sending);

}  // namespace hostdeck::cli
