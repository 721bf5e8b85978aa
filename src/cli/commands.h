// Entry points of the hostdeck-cli commands (arguments after the command name).
#pragma once

#include "cli/cli_common.h"

namespace hostdeck::cli {

int RunDecode(const Args& args);

}  // namespace hostdeck::cli
