// hostdeck-cli: the command-line front end of Hostdeck, for automation.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/cli_session.h"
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

CLI::App* SubcommandNamed(CLI::App& app, const std::string& name) {
    for (CLI::App* command : app.get_subcommands({})) {
        if (command->check_name(name)) return command;
    }
    return nullptr;
}

bool IsCommand(CLI::App& cli, const std::string& name) { return SubcommandNamed(cli, name) != nullptr; }

// Edits (insertions, deletions, substitutions) that turn a into b.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The command's long option closest to a mistyped one, when it is close enough to
// be what was meant.
std::string ClosestOption(const CLI::App& command, const std::string& typed) {
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, typed.size() / 3) + 1;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            const std::size_t distance = EditDistance(typed, "--" + name);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = "--" + name;
            }
        }
    }
    return best;
}

// A long option the command does not have, said as one before the parse could take
// its value for a positional ("unknown option --prot; did you mean --port?").
std::optional<int> UnknownLongOption(CLI::App& cli, int argc, char** argv) {
    CLI::App* command = &cli;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg.rfind("--", 0) != 0) {
            CLI::App* sub = SubcommandNamed(*command, arg);
            if (sub == nullptr) continue;
            command = sub;
            path += (path.empty() ? "" : " ") + arg;
            if (command->get_name() == "board") return std::nullopt;  // parses its own options
            continue;
        }
        const std::string name = arg.substr(0, arg.find('='));
        // Left to the parse: the top level's own, and a command that needs a
        // subcommand first ("script --simulate": the only subcommand is run).
        if (command == &cli || command->get_require_subcommand_min() > 0) continue;
        if (command->get_option_no_throw(name) != nullptr) continue;
        std::string text = (path.empty() ? "" : path + ": ") + "unknown option " + name;
        if (const std::string close = ClosestOption(*command, name); !close.empty())
            text += "; did you mean " + close + "?";
        else
            text += " (hostdeck-cli " + path + " --help lists them)";
        return Fail(kExitUsage, text);
    }
    return std::nullopt;
}

// "hostdeck-cli help [COMMAND [SUBCOMMAND]]": the same as COMMAND --help.
std::vector<std::string> HelpAsFlag(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (argc >= 2 && args[1] == "help") {
        args.erase(args.begin() + 1);
        args.push_back("--help");
    }
    return args;
}

}  // namespace
}  // namespace hostdeck::cli

int main(int argc, char** argv) {
    using namespace hostdeck::cli;
    CLI::App cli("Hostdeck's command-line front end: talks to a QZ4702 board (or a virtual one).", "hostdeck-cli");
    auto formatter = std::make_shared<UsageFormatter>();
    formatter->label("Usage", "usage");
    cli.formatter(formatter);  // before the commands, which take it over
    cli.footer("hostdeck-cli COMMAND --help (or hostdeck-cli help COMMAND) shows a command's options.");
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
    const std::vector<std::string> args = HelpAsFlag(argc, argv);
    std::vector<char*> pointers;
    for (const std::string& arg : args) pointers.push_back(const_cast<char*>(arg.c_str()));
    argc = static_cast<int>(pointers.size());
    argv = pointers.data();
    const std::string first = argv[1];
    if (first.empty() || (first[0] != '-' && !IsCommand(cli, first)))
        return Fail(kExitUsage, "unknown command '" + first + "' (hostdeck-cli --help lists them)");
    if (const auto refused = UnknownLongOption(cli, argc, argv)) return *refused;
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return cli.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return cli.exit(version);
    } catch (const CLI::ParseError& error) {
        return UsageFailure(cli, *formatter, error);
    }
    std::string path;
    ReachedCommand(cli, path);
    SetCommandName(path);
    for (const Command& command : commands) {
        if (!command.parsed_when->parsed()) continue;
        const int code = command.run();
        // One rule for every command: stopped by Ctrl-C or SIGTERM is 130, whatever
        // the command had reached by then.
        return Interrupted() ? static_cast<int>(kExitInterrupted) : code;
    }
    std::cout << cli.help();
    return kExitUsage;
}
