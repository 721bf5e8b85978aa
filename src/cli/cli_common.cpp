/*
 * Holds the helpers the commands share: CLI11 transforms and checks for number options, a
 * hex-bytes parser, a registry of positionals the usage line shows without brackets, and
 * process-wide state (verbosity, the running command's name) behind the error printers Fail and
 * SayError.
 */
#include "cli/cli_common.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <string_view>

#include "link/terminal_text.h"

namespace hostdeck::cli {
namespace {

// Returns 0..15 for a hex digit in either case, -1 for anything else.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string StripHexPrefix(const std::string& text) {
    // Needs more than two characters, so a bare "0x" stays whole and then fails on its 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    return text;
}

}  // namespace

CLI::Validator DecimalOrHex() {
    return CLI::Validator(
        [](std::string& value) {
            // Strips leading zeros only when a digit follows them: "010" becomes "10", while
            // "0x14" and "0" stay as they are; the empty return tells CLI11 the value passed.
            const auto first = value.find_first_not_of('0');
            if (first != 0 && first != std::string::npos && std::isdigit(static_cast<unsigned char>(value[first])))
                value.erase(0, first);
            return std::string();
        },
        "");
}

CLI::Validator Checked(const CLI::Validator& check, std::function<std::string(const std::string&)> text) {
    return CLI::Validator(
        [check, text](std::string& value) {
            // The check runs on a copy so that a check that transforms its input cannot change the
            // option's value.
            std::string copy = value;
            if (!check(copy).empty()) throw UsageError(text(value));
            return std::string();
        },
        "");
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(const Args& args) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& arg : args) {
        std::string digits;
        // The prefix and the separators space, colon and comma are removed per argument, and each
        // argument must then hold an even count of digits: "0x0a:0b" gives 0x0a, 0x0b, while "0a0"
        // fails. No arguments at all give an empty vector, not nullopt.
        for (char c : StripHexPrefix(arg)) {
            if (c != ' ' && c != ':' && c != ',') digits += c;
        }
        if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
        for (std::size_t k = 0; k < digits.size(); k += 2) {
            const int high = HexDigit(digits[k]);
            const int low = HexDigit(digits[k + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
    }
    return bytes;
}

namespace {
// Keyed by option pointer; entries stay for the whole run.
std::set<const CLI::Option*>& RequiredPositionals() {
    static std::set<const CLI::Option*> options;
    return options;
}
}  // namespace

CLI::Option* ShownAsRequired(CLI::Option* positional) {
    RequiredPositionals().insert(positional);
    return positional;
}

bool IsShownAsRequired(const CLI::Option* positional) { return RequiredPositionals().count(positional) > 0; }

std::string UsageFormatter::make_usage(const CLI::App* app, std::string name) const {
    std::string usage = CLI::Formatter::make_usage(app, std::move(name));
    for (const CLI::Option* option : app->get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        if (!IsShownAsRequired(option)) continue;
        const std::string shown = option->get_name();
        // The first occurrence of each form is unwrapped, e.g. "[FILE...]" becomes "FILE...".
        for (const std::string& bracketed : {"[" + shown + "]", "[" + shown + "...]"}) {
            const auto at = usage.find(bracketed);
            if (at != std::string::npos) usage.replace(at, bracketed.size(), bracketed.substr(1, bracketed.size() - 2));
        }
    }
    return usage;
}

int Fail(int code, const std::string& text) {
    // Errors quote paths, script lines and the board's texts: no control reaches the terminal.
    std::string_view shown(text);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
    std::fprintf(stderr, "hostdeck-cli: %s\n", EscapeControls(shown).c_str());
    std::fflush(stderr);
    return code;
}

namespace {
std::string& CommandNameStore() {
    static std::string name;
    return name;
}
Verbosity gVerbosity = Verbosity::Normal;
}  // namespace

void SetVerbosity(Verbosity verbosity) { gVerbosity = verbosity; }
Verbosity CurrentVerbosity() { return gVerbosity; }

void SetCommandName(const std::string& name) { CommandNameStore() = name; }
const std::string& CommandName() { return CommandNameStore(); }

void SayError(const std::string& text) {
    Fail(kExitFailure, (CommandName().empty() ? "" : CommandName() + ": ") + text);
}

}  // namespace hostdeck::cli
