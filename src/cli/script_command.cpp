// hostdeck-cli script run FILE.isc: plays an ISC script against the board and
// prints the lines the Scripting page prints.
#include <cstdio>
#include <string>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "link/serial_link.h"
#include "scripts/script_player.h"

namespace hostdeck::cli {
namespace {

class PrintingScriptView : public ScriptView {
public:
    void PrintLine(const std::string& text) override {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
};

const char* kScriptHelp =
    "usage: hostdeck-cli script run (--port PATH | --simulate) [--baud N] [--timeout MS] FILE.isc\n"
    "Plays an ISC script; a Pause in the script goes on by itself. Exits 0 only when\n"
    "the script ran to its end.\n";

}  // namespace

int RunScript(const Args& input) {
    Args args = input;
    if (args.empty() || args[0] == "--help") {
        std::printf("%s%s", kScriptHelp, LinkOptionsHelp());
        return args.empty() ? kExitUsage : kExitOk;
    }
    if (args[0] != "run") return Fail(kExitUsage, "script: the only sub-command is 'run'");
    args.erase(args.begin());
    LinkOptions options;
    if (const auto error = TakeLinkOptions(args, options); !error.empty()) return Fail(kExitUsage, "script run: " + error);
    if (args.size() != 1) return Fail(kExitUsage, "script run: give exactly one script file");

    InstallInterruptHandler();
    CliSession session;
    if (!session.Open(options)) return kExitFailure;
    SerialLink& link = session.Link();
    PrintingScriptView view;
    ScriptPlayer player(&link, &view);
    if (player.StartFile(args[0], &session.Notifier()) != ScriptStartResult::Started) return kExitFailure;

    while (player.IsRunning()) {
        if (Interrupted()) {
            player.Stop();
            break;
        }
        if (link.HasLostPort()) {
            player.Stop();
            return Fail(kExitFailure, "script run: the link lost its port");
        }
        if (player.IsPaused()) {
            player.Resume();
            continue;
        }
        while (player.IsRunning() && player.Pump()) {
        }
        if (!player.IsRunning() || player.IsPaused()) continue;
        if (!session.Waiter().WaitUntil(std::chrono::steady_clock::now() + options.timeout) && !Interrupted()) {
            // A message may have been announced before the wait began.
            if (player.Pump()) continue;
            player.Stop();
            return Fail(kExitFailure, "script run: the board did not answer within the timeout");
        }
    }
    return player.LastEnd() == ScriptEnd::Finished ? kExitOk : kExitFailure;
}

}  // namespace hostdeck::cli
