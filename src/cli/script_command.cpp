// hostdeck-cli script run FILE.isc: plays an ISC script against the board and
// prints the lines the Scripting page prints.
#include <cstdio>
#include <memory>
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

struct ScriptArgs {
    LinkOptions link;
    std::string file;
};

int RunScript(const ScriptArgs& args) {
    const LinkOptions& options = args.link;
    if (const auto error = CheckLinkOptions(options); !error.empty()) return Fail(kExitUsage, "script run: " + error);
    if (args.file.empty()) return Fail(kExitUsage, "script run: give exactly one script file");

    InstallInterruptHandler();
    CliSession session;
    if (!session.Open(options)) return kExitFailure;
    SerialLink& link = session.Link();
    PrintingScriptView view;
    ScriptPlayer player(&link, &view);
    if (player.StartFile(args.file, &session.Notifier()) != ScriptStartResult::Started) return kExitFailure;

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

}  // namespace

Command AddScriptCommand(CLI::App& cli) {
    auto* script = cli.add_subcommand("script", "play ISC scripts (script run --help)");
    script->require_subcommand(1);
    auto* run = script->add_subcommand("run", "play an ISC script");
    run->footer("Plays an ISC script; a Pause in the script goes on by itself. Exits 0 only when\n"
                "the script ran to its end.");
    auto args = std::make_shared<ScriptArgs>();
    AddLinkOptions(*run, args->link);
    run->add_option("FILE.isc", args->file, "the script")->type_name("");
    return {run, [args] { return RunScript(*args); }};
}

}  // namespace hostdeck::cli
