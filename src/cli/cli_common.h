// Shared pieces of the hostdeck-cli commands: exit codes, how a command joins the
// command line, and option checks that keep each command's own wording.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hostdeck::cli {

// Why --simulate and the board subcommand fail in a build without the virtual board
// (Windows), and what to do instead.
inline constexpr const char* kNoVirtualBoardText =
    "the virtual board runs on Linux only (it needs a pseudo-terminal); give the board's port with --port COMn, "
    "or run hostdeck-cli --simulate on Linux or WSL";

enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,        // the command ran and the board or a file said no
    kExitUsage = 2,          // bad command line
    kExitInterrupted = 130,  // stopped by Ctrl-C or SIGTERM, whatever the command, as a shell reports a SIGINT
};

using Args = std::vector<std::string>;

// A command added to the command line: the (sub)command whose presence runs it, and
// what runs once its options are parsed (returns the exit code).
struct Command {
    CLI::App* parsed_when = nullptr;
    std::function<int()> run;
};

// A bad command line in the command's own words; printed as
// "hostdeck-cli: COMMAND: text", exit 2.
class UsageError : public CLI::ParseError {
public:
    explicit UsageError(std::string text) : CLI::ParseError("UsageError", std::move(text), kExitUsage) {}
};

// Transform for number options: decimal ("20") or 0x-prefixed hexadecimal ("0x14").
// CLI11 reads numbers with base 0, where a leading zero would make "010" octal.
CLI::Validator DecimalOrHex();
// `check` (a CLI11 validator) reporting its failure as a UsageError with
// text(value) instead of CLI11's generic wording.
CLI::Validator Checked(const CLI::Validator& check, std::function<std::string(const std::string&)> text);

// A positional the command checks itself (so CLI11 sees it as optional) but that
// must be given: the usage line shows it without brackets.
CLI::Option* ShownAsRequired(CLI::Option* positional);
bool IsShownAsRequired(const CLI::Option* positional);

// The usage line as the commands are used: positionals they need shown bare.
class UsageFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string name) const override;
};

// Hex bytes given one per argument or run together ("0a0b", "0a 0b", "0x0a");
// nullopt on a bad digit or an odd count.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const Args& args);

// How much the board-talking commands print (-q, -v): Quiet keeps the result (the
// answers, the summary) and the errors; Verbose adds the bytes of every message.
enum class Verbosity { Quiet, Normal, Verbose };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// Prints "hostdeck-cli: <text>" to stderr and returns code. Every error of every
// command goes through here, as "hostdeck-cli: COMMAND: what: why". Line ends at the
// end of text are dropped, control characters within it shown as \xHH.
int Fail(int code, const std::string& text);

// The command being run, as typed ("send", "script run"), for texts that do not
// know it (the link's and the trace file's notices); empty before one is parsed.
void SetCommandName(const std::string& name);
const std::string& CommandName();
// "hostdeck-cli: COMMAND: text" on stderr, the command's name from SetCommandName.
void SayError(const std::string& text);

}  // namespace hostdeck::cli
