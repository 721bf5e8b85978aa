// Runs a command line of the project's own executables and captures what it printed.
#pragma once

#include <string>

namespace hostdeck::test {

struct CommandResult {
    int exitCode = -1;
    std::string out;  // stdout and stderr, interleaved as printed
};

// Runs `command` through the shell with a time limit (seconds), in workDir when one
// is given; output merged.
CommandResult RunCommand(const std::string& command, int timeoutSeconds = 60, const std::string& workDir = {});

// Path of an executable built under src/ (e.g. "hostdeck-cli").
std::string BuiltTool(const std::string& name);

}  // namespace hostdeck::test
