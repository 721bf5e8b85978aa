/*
 * Runs a command line through popen under coreutils timeout with SIGKILL, collecting its standard
 * output until end of file; the exit code comes from pclose.
 */
#include "support/run_command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace hostdeck::test {

CommandResult RunCommand(const std::string& command, int timeoutSeconds, const std::string& workDir,
                         CommandOutput output) {
    CommandResult result;
    std::string line = "timeout -s KILL " + std::to_string(timeoutSeconds) + " " + command;
    if (output == CommandOutput::Merged) line += " 2>&1";
    // The cd is joined with &&, so the command runs only when the folder could be entered.
    if (!workDir.empty()) line = "cd '" + workDir + "' && " + line;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> chunk;
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.out.append(chunk.data(), n);
    const int status = pclose(pipe);
    // -1 when pclose fails or the shell did not exit normally.
    result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string BuiltTool(const std::string& name) { return std::string(HOSTDECK_BINARY_DIR) + "/src/" + name; }

}  // namespace hostdeck::test
