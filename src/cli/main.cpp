// hostdeck-cli: the command-line front end of Hostdeck, for automation.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "hostdeck_version.h"

namespace hostdeck::cli {
namespace {

// The deepest (sub)command the parse reached, and its name as typed ("script run").
const CLI::App* ReachedCommand(const CLI::App& cli, std::string& path) {
    const CLI::App* reached = &cli;
    for (;;) {
        const auto parsed = reached->get_subcommands();
        if (parsed.empty()) return reached;
        reached = parsed.front();
        path += (path.empty() ? "" : " ") + reached->get_name();
    }
}

// Prints why the command line was refused, in the command's name, and its usage line.
int UsageFailure(const CLI::App& cli, const CLI::Formatter& formatter, const CLI::ParseError& error) {
    std::string path;
    const CLI::App* command = ReachedCommand(cli, path);
    if (path == "script") return Fail(kExitUsage, "script: the only sub-command is 'run'");
    Fail(kExitUsage, (path.empty() ? "" : path + ": ") + error.what());
    // Our own texts say what to give; CLI11's generic ones get the usage line.
    if (dynamic_cast<const UsageError*>(&error) == nullptr)
        std::cerr << formatter.make_usage(command, cli.get_name() + (path.empty() ? "" : " " + path));
    return kExitUsage;
}

bool IsCommand(const CLI::App& cli, const std::string& name) {
    for (const CLI::App* command : cli.get_subcommands({})) {
        if (command->check_name(name)) return true;
    }
    return false;
}

}  // namespace
}  // namespace hostdeck::cli

int main(int argc, char** argv) {
    using namespace hostdeck::cli;
    CLI::App cli("Hostdeck's command-line front end: talks to a QZ4702 board (or a virtual one).", "hostdeck-cli");
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->label("Usage", "usage");
    cli.formatter(formatter);  // before the commands, which take it over
    cli.footer("hostdeck-cli COMMAND --help shows a command's options.");
    cli.require_subcommand(0, 1);
    cli.set_version_flag("--version", std::string("hostdeck-cli ") + hostdeck::kVersion, "print the version and exit");
    const std::vector<Command> commands = {
        AddDecodeCommand(cli), AddSendCommand(cli), AddScriptCommand(cli), AddSpeakCommand(cli),
        AddProbeCommand(cli),  AddPlayCommand(cli), AddBoardCommand(cli),  AddMonitorCommand(cli),
    };

    if (argc < 2) {
        std::cout << cli.help();
        return kExitUsage;
    }
    const std::string first = argv[1];
    if (first.empty() || (first[0] != '-' && !IsCommand(cli, first)))
        return Fail(kExitUsage, "unknown command '" + first + "' (hostdeck-cli --help lists them)");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return cli.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return cli.exit(version);
    } catch (const CLI::ParseError& error) {
        return UsageFailure(cli, *formatter, error);
    }
    for (const Command& command : commands) {
        if (command.parsed_when->parsed()) return command.run();
    }
    std::cout << cli.help();
    return kExitUsage;
}
