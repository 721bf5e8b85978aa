// hostdeck-cli script run FILE.isc: plays an ISC script against the board and
// prints the lines the Scripting page prints.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/message_wait.h"
#include "cli/production_line/options.h"
#include "cli/production_line/run.h"
#include "link/serial_link.h"
#include "link/terminal_text.h"
#include "scripts/script_player.h"

namespace hostdeck::cli {
namespace {

// The Scripting page's lines: progress to stdout, and the lines that end a script
// early ("*** script error at line 3: ...") as errors on stderr, in their own words.
class PrintingScriptView : public ScriptView {
public:
    void PrintLine(const std::string& text) override {
        if (IsFailureLine(text)) {
            std::fflush(stdout);
            Fail(kExitFailure, "script run: " + text.substr(4));
            return;
        }
        // Quiet: the end of the script is its result.
        if (CurrentVerbosity() == Verbosity::Quiet && text != "*** script finished") return;
        // Echo lines are the script's own bytes.
        std::printf("%s\n", EscapeControls(text).c_str());
        std::fflush(stdout);
    }

private:
    // The player's lines that end a script early or report it going wrong; its other
    // "***" lines are progress and the script's own comments.
    static bool IsFailureLine(const std::string& text) {
        static const char* const kFailures[] = {"*** script error at line",        "*** could not transmit message",
                                                "*** unexpected number of bytes",  "*** script terminated before",
                                                "*** unexpected message received", "*** attempt to resume"};
        for (const char* failure : kFailures) {
            if (text.rfind(failure, 0) == 0) return true;
        }
        return false;
    }
};

// The link as the player sees it, counting the bytes it sends (for the line time
// an Expect's deadline allows them).
class CountingChannel : public MessageChannel {
public:
    explicit CountingChannel(SerialLink& link) : link_(link) {}
    bool Send(const std::uint8_t* bytes, std::size_t length) override {
        if (!link_.Send(bytes, length)) return false;
        sent_ += length;
        return true;
    }
    bool Receive(MessageBuffer buffer, std::size_t& length) override { return link_.Receive(buffer, length); }
    void SetReceiveOwner(ReceiveOwner* owner) override { link_.SetReceiveOwner(owner); }
    std::size_t WaitingCount() const override { return link_.WaitingCount(); }
    std::uint64_t BytesSent() const { return sent_; }

private:
    SerialLink& link_;
    std::uint64_t sent_ = 0;
};

}  // namespace

std::optional<int> ReadScriptFile(const std::string& path, std::string& script) {
    const InputOutcome read = ReadWholeInputFile(path, kScriptFileLimit, script);
    if (!read.Ok()) return Fail(read.ExitCode(), "script run: " + read.Text());
    if (script.empty()) {
        return Fail(kExitFailure, "script run: " + path + ": The file is empty.  Cannot read an empty file.");
    }
    return std::nullopt;
}

namespace {

struct ScriptArgs {
    LinkOptions link;
    MultiBoardOptions multi;
    std::string file;
};

int RunScript(ScriptArgs& args) {
    const std::string& spilled = args.multi.afterSimulate;
    const std::string file = args.file.empty() ? spilled : spilled.empty() ? args.file : std::string();
    if (WantsManyBoards(args.multi)) return ScriptRunOnBoards(args.link, args.multi, file);
    ApplySingleBoard(args.multi, args.link);
    const LinkOptions& options = args.link;
    if (const auto error = CheckLinkOptions(options); !error.empty()) return Fail(kExitUsage, "script run: " + error);
    if (file.empty()) return Fail(kExitUsage, "script run: give exactly one script file");

    std::string script;
    if (const auto failed = ReadScriptFile(file, script)) return *failed;

    InstallInterruptHandler();
    CliSession session;
    if (!session.Open(options)) return session.OpenExitCode();
    SerialLink& link = session.Link();
    CountingChannel channel(link);
    PrintingScriptView view;
    ScriptPlayer player(&channel, &view);
    ExpectDeadline expect(options.timeout, options.baud);
    const auto follow = [&] {
        expect.Follow(player.IsWaitingForBytes(), player.Line(), player.BytesExpected(), channel.BytesSent(),
                      Clock::now());
    };
    player.Start(script);
    follow();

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
            follow();
            continue;
        }
        // The deadline is checked per message: a board that floods cannot hold an Expect.
        while (player.IsRunning() && !expect.Passed(Clock::now()) && player.Pump()) follow();
        if (!player.IsRunning() || player.IsPaused()) continue;
        if (expect.Passed(Clock::now()) ||
            (!session.Waiter().WaitUntil(expect.End()) && !Interrupted() && expect.Passed(Clock::now()))) {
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
    run->footer(
        "Plays an ISC script; a Pause in the script goes on by itself. Exits 0 only when\n"
        "the script ran to its end. With several boards (--port repeated, --ports-from,\n"
        "--all-ftdi, --simulate N) it plays on all of them at once and exits 0 only when\n"
        "every board finished; --timeout is then the time each Expect may take, 5000 ms\n"
        "unless given. The time counts from the start of the Expect; the line time of the\n"
        "bytes sent just before it and of those it waits for is added.");
    auto args = std::make_shared<ScriptArgs>();
    AddLinkOptions(*run, args->link);
    AddMultiBoardOptions(*run, args->multi, true);
    ShownAsRequired(run->add_option("FILE.isc", args->file, "the script")->type_name(""));
    return {run, [args] { return RunScript(*args); }};
}

}  // namespace hostdeck::cli
