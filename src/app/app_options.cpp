/*
 * Turns the command line into AppOptions and an AppCommand, and prints the usage text. One table
 * of option names, value names and help texts drives both: ParseAppOptions registers each entry
 * with QCommandLineParser, and PrintAppUsage formats each entry into an aligned help line, so an
 * entry added to the table is both accepted and listed. Values are read only after parsing
 * succeeds, and the rules between options are checked last.
 */
#include "app/app_options.h"

#include <QCommandLineParser>
#include <algorithm>
#include <array>

namespace hostdeck {
namespace {

// One option: its long name without dashes, the name of its value, and its help text; an entry
// with a value name takes an argument when parsed.
struct OptionText {
    const char* name;
    const char* value;  // nullptr: a flag
    const char* help;   // continuation lines start with '\n'
};

// One table gives the parser its options and the usage its lines.
constexpr std::array kOptions{
    OptionText{"simulate", nullptr, "start the virtual QZ4702 board and list its port"},
    OptionText{"simulate-fast", nullptr, "the same, the board answering at full speed"},
    OptionText{"samples", nullptr,
               "write sample scripts, texts, speaker definitions and audio\n"
               "files here"},
    OptionText{"screenshot-dir", "DIR", "save a PNG of the startup dialog and of every page, then exit"},
    OptionText{"trace-file", "PATH",
               "append every message sent and received to PATH\n"
               "(default: $HOSTDECK_TRACE_FILE, if set)"},
    OptionText{"port", "PORT",
               "list PORT in the startup dialog before the discovered ports\n"
               "(a device, or rfc2217://HOST:PORT or socket://HOST:PORT)"},
    OptionText{"check-tour", "DIR",
               "run through the pages on --check-port as a user would, one line\n"
               "per step and a PNG of each page into DIR; exit 0 if all passed"},
    OptionText{"check-port", "PORT", "the port the check tour picks from the startup dialog's list"},
    OptionText{"check-mp3", "FILE", "the tagged MP3 the check tour streams (current directory)"},
    OptionText{"check-script", "FILE", "the script the check tour plays (current directory)"},
    OptionText{"version", nullptr, "print the version and exit"},
};

// Help texts start at this column, and continuation lines are indented to it as well.
constexpr int kHelpColumn = 24;

}  // namespace

// Writes the fixed synopsis, then one line per table entry, in table order.
void PrintAppUsage(std::FILE* out) {
    std::fputs(
        "usage: hostdeck [--simulate | --simulate-fast] [--samples] [--screenshot-dir DIR]\n"
        "                [--trace-file PATH] [--port PORT] [--version]\n"
        "       hostdeck --check-tour DIR --check-port PORT --check-mp3 FILE --check-script FILE\n",
        out);
    for (const OptionText& option : kOptions) {
        std::string head = std::string("  --") + option.name;
        if (option.value != nullptr) head += std::string(" ") + option.value;
        // Pads the head to the help column, always leaving at least one space after it: "  --port
        // PORT" is 13 characters and is padded to 24, while a head of 30 characters would grow to
        // 31 and its help would start there.
        head.resize(std::max<std::size_t>(head.size() + 1, kHelpColumn), ' ');
        std::string text = head;
        // Copies the help character by character; after each newline it adds 24 spaces, so
        // continuation lines line up under the first line's help.
        for (const char* c = option.help; *c != '\0'; ++c) {
            text += *c;
            if (*c == '\n') text += std::string(kHelpColumn, ' ');
        }
        std::fprintf(out, "%s\n", text.c_str());
    }
}

// Returns Refuse with error set, ShowVersion, ShowHelp, or Run with options filled; options is
// written only after the version and help checks, so it is left untouched when parsing fails or
// either of those is returned.
AppCommand ParseAppOptions(const QStringList& arguments, AppOptions& options, std::string& error) {
    QCommandLineParser parser;
    // Lets a single dash start a long option, so "-simulate" is read as "--simulate" and not as a
    // cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionText& option : kOptions) {
        QCommandLineOption parsed(QString::fromLatin1(option.name));
        if (option.value != nullptr) parsed.setValueName(QString::fromLatin1(option.value));
        parser.addOption(parsed);
    }
    // Help is registered apart from the table, with -h as its short form, so it has no line in the
    // usage list.
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    // Parsing fails on an unknown option or on a missing value; the parser's own message becomes
    // the error.
    if (!parser.parse(arguments)) {
        error = parser.errorText().toStdString();
        return AppCommand::Refuse;
    }
    // The GUI takes no positional arguments; only the first one is named in the error.
    if (!parser.positionalArguments().isEmpty()) {
        error = "unknown argument '" + parser.positionalArguments().front().toStdString() + "'";
        return AppCommand::Refuse;
    }
    // Version wins over help when both are given, and either wins over every other option,
    // including the check-tour rules below.
    if (parser.isSet(QStringLiteral("version"))) return AppCommand::ShowVersion;
    if (parser.isSet(QStringLiteral("help"))) return AppCommand::ShowHelp;
    // Either simulate flag turns the board on; realtime is false only when --simulate-fast is
    // given, so "--simulate --simulate-fast" runs at full speed.
    options.simulate = parser.isSet(QStringLiteral("simulate")) || parser.isSet(QStringLiteral("simulate-fast"));
    options.realtime = !parser.isSet(QStringLiteral("simulate-fast"));
    options.samples = parser.isSet(QStringLiteral("samples"));
    // value() gives an empty string for an option that was not given, so empty means "not set" for
    // each of these fields.
    options.screenshot_dir = parser.value(QStringLiteral("screenshot-dir"));
    options.trace_file = parser.value(QStringLiteral("trace-file")).toStdString();
    options.port = parser.value(QStringLiteral("port"));
    options.check_dir = parser.value(QStringLiteral("check-tour"));
    options.check_port = parser.value(QStringLiteral("check-port"));
    options.check_mp3 = parser.value(QStringLiteral("check-mp3"));
    options.check_script = parser.value(QStringLiteral("check-script"));
    // A check tour needs all three companion options; the companions given without --check-tour
    // are read but not refused.
    if (!options.check_dir.isEmpty() &&
        (options.check_port.isEmpty() || options.check_mp3.isEmpty() || options.check_script.isEmpty())) {
        error = "--check-tour needs --check-port, --check-mp3 and --check-script";
        return AppCommand::Refuse;
    }
    if (!options.check_dir.isEmpty() && !options.screenshot_dir.isEmpty()) {
        error = "--check-tour and --screenshot-dir are two tours: give one";
        return AppCommand::Refuse;
    }
    return AppCommand::Run;
}

}  // namespace hostdeck
