// hostdeck-cli: the command-line front end of Hostdeck, for automation.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "hostdeck_version.h"

namespace hostdeck::cli {
namespace {

const Command kCommands[] = {
    {"decode", "decode HEX...                      print the trace line of one message", RunDecode},
    {"send", "send (--port PATH | --simulate) ID [HEX...]  send one message, print the answers", RunSend},
    {"script", "script run (--port PATH | --simulate) FILE.isc   play an ISC script", RunScript},
    {"speak", "speak (--port PATH | --simulate) [--language L] [--voice V] [--rate N] (TEXT | --file F)", RunSpeak},
    {"probe", "probe FILE                         classify a file; MP4 probe fields", RunProbe},
    {"play", "play (--port PATH | --simulate) FILE...   stream files to the chip's decoders", RunPlay},
    {"board", "board [--realtime] [--attach TTY] ...   run the virtual board, print its port", RunBoard},
};

void PrintHelp() {
    std::printf("usage: hostdeck-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& c : kCommands) std::printf("  %s\n", c.synopsis);
    std::printf("\nhostdeck-cli COMMAND --help shows a command's options.\n");
}

}  // namespace
}  // namespace hostdeck::cli

int main(int argc, char** argv) {
    using namespace hostdeck::cli;
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintHelp();
        return argc < 2 ? kExitUsage : kExitOk;
    }
    const std::string name = argv[1];
    if (name == "--version") return std::printf("hostdeck-cli %s\n", hostdeck::kVersion) < 0 ? kExitFailure : kExitOk;
    Args args(argv + 2, argv + argc);
    for (const auto& c : kCommands) {
        if (name == c.name) return c.run(args);
    }
    return Fail(kExitUsage, "unknown command '" + name + "' (hostdeck-cli --help lists them)");
}
