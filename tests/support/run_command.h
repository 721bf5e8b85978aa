// Runs a shell command line (the project's own executables, ffmpeg, ffprobe) and
// captures what it printed.
#pragma once

#include <string>

namespace hostdeck::test {

struct CommandResult {
    int exitCode = -1;  // -1 when it could not run or did not exit (killed at its time limit)
    std::string out;    // stdout, and stderr interleaved as printed unless StdoutOnly
};

// Merged: stderr joins stdout in `out`. StdoutOnly: stderr is left to the test's own.
enum class CommandOutput { Merged, StdoutOnly };

// Runs `command` through the shell with a time limit (seconds), in workDir when one
// is given.
CommandResult RunCommand(const std::string& command, int timeoutSeconds = 60, const std::string& workDir = {},
                         CommandOutput output = CommandOutput::Merged);

// Path of an executable built under src/ (e.g. "hostdeck-cli").
std::string BuiltTool(const std::string& name);

}  // namespace hostdeck::test
