// hostdeck-cli speak: configures the chip's TTS engine and has it speak a text,
// printing the trace lines the TTS page prints.
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "chip/request_builder.h"
#include "chip/tts_settings.h"
#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/message_wait.h"
#include "link/serial_link.h"
#include "link/windows1252.h"
#include "protocol/catalogue.h"
#include "protocol/message_ids.h"
#include "tts/speak_text.h"

namespace hostdeck::cli {
namespace {

// What the command line asks for. An unset optional leaves the setting from the defaults or the
// file's directives in place. haveText tells an empty TEXT apart from no TEXT, which text alone
// cannot.
struct SpeakRequest {
    std::optional<std::uint8_t> language, voice, parser;
    std::optional<int> rate;
    std::string file;
    std::string text;
    bool haveText = false;
};

// Held by a shared_ptr that the run lambda captures, so the references the option callbacks
// capture at parse time stay valid until RunSpeak.
struct SpeakArgs {
    LinkOptions link;
    SpeakRequest request;
};

// A table name (French, Wendy, KORVA_Parser) or a number up to max, as a
// transform that leaves the number for the option to read.
// "Paul, Wendy, ... or 0 to 9": every name the table has, for a name it has not.
std::string ValidNames(const char* (*name)(int), unsigned max) {
    std::string names;
    for (unsigned key = 0; key <= max; ++key) {
        const std::string text = name(static_cast<int>(key));
        if (text.rfind("***", 0) != 0) names += text + ", ";  // a key without a name is given by number
    }
    return names + "or 0 to " + std::to_string(max);
}

CLI::Validator TableSelection(bool (*lookup)(std::string_view, std::uint8_t&), const char* (*name)(int), unsigned max,
                              const std::string& what) {
    return CLI::Validator(
        [lookup, name, max, what](std::string& value) {
            std::uint8_t key = 0;
            // A table name wins: its key replaces the text, so the unsigned option parses a plain
            // number.
            if (lookup(value, key)) {
                value = std::to_string(key);
                return std::string();
            }
            // A copy is normalised, so the error message can still quote what the user typed.
            std::string number = value;
            DecimalOrHex()(number);
            // CLI::Range returns an empty string when in range; anything else becomes a UsageError
            // that lists the valid names instead of Range's own message.
            if (!CLI::Range(0u, max)(number).empty())
                throw UsageError("unknown " + what + " '" + value + "'; one of " + ValidNames(name, max));
            value = number;
            return std::string();
        },
        "");
}

void AddSelection(CLI::App& command, const std::string& name, std::optional<std::uint8_t>& into,
                  bool (*lookup)(std::string_view, std::uint8_t&), const char* (*names)(int), unsigned max,
                  const std::string& help) {
    // The placeholder is the upper-cased first letter of the name, so "language" shows as
    // --language L.
    command
        .add_option_function<unsigned>(
            "--" + name, [&into](unsigned value) { into = static_cast<std::uint8_t>(value); }, help)
        ->type_name(std::string(1, static_cast<char>(std::toupper(name[0]))))
        ->transform(TableSelection(lookup, names, max, name));
}

// Reads the file's directives into settings and its text into request.text; the
// exit code when it cannot be read.
std::optional<int> LoadTextFile(SpeakRequest& request, TtsSettings& settings, UserNotifier& notifier) {
    std::string bytes;
    // The read is bounded by kTextFileLimit; on failure the read's own exit code and text are
    // returned.
    const InputOutcome read = ReadWholeInputFile(request.file, kTextFileLimit, bytes);
    if (!read.Ok()) return Fail(read.ExitCode(), "speak: " + read.Text());
    const SampleText sample = SplitSampleText(bytes);
    // Directives go into settings before RunSpeak applies the options, so options given on the
    // command line override them.
    ApplyDirectives(sample.directives, settings, notifier);
    request.text = sample.text;
    return std::nullopt;
}

}  // namespace

int RunSpeak(SpeakArgs& args) {
    const LinkOptions& options = args.link;
    if (const auto error = CheckLinkOptions(options); !error.empty()) return Fail(kExitUsage, "speak: " + error);
    SpeakRequest& request = args.request;
    // Exactly one source is allowed. Both given or neither given make haveText equal to "a file is
    // named", so both cases fail this one test.
    if (request.haveText == !request.file.empty()) return Fail(kExitUsage, "speak: give either a TEXT or --file F");
    // Only command-line text is converted from UTF-8; text from a file is sent as its raw bytes.
    if (request.haveText) request.text = Utf8ToWindows1252(request.text);

    StderrNotifier notifier;
    // The TTS pages' defaults: 11 kHz (the first entry of their sample-rate list) and 200 words a minute.
    TtsSettings settings;
    settings.SetSampleRateSelection(0);
    settings.SetWordRate(200, notifier);
    if (!request.file.empty()) {
        if (const auto failed = LoadTextFile(request, settings, notifier)) return *failed;
    }
    // Applied after the defaults and the file's directives, so each choice given here wins.
    if (request.language) settings.SetLanguage(*request.language);
    if (request.voice) settings.SetVoice(*request.voice);
    if (request.parser) settings.SetParser(*request.parser);
    if (request.rate) settings.SetWordRate(*request.rate, notifier);
    // Checked before the link is opened, so a text over the limit never opens the port.
    if (!WithinSpeakLimit(request.text, notifier)) return kExitFailure;

    // Installed before the session opens, so Ctrl-C during any later wait is seen by
    // Interrupted().
    InstallInterruptHandler();
    CliSession session;
    if (!session.Open(options)) return session.OpenExitCode();
    RequestBuilder builder;
    // One buffer serves the config, speak and stop requests; each request is built into it just
    // before it is sent.
    std::uint8_t message[MaxMessageBytes] = {};

    builder.BuildTtsConfig(settings, message);
    if (!SendTraced(session, message)) return Fail(kExitFailure, "speak: the link refused the request");
    // The speak request is sent only after the configuration is answered within the timeout.
    const auto config = WaitForMessage(session, ISC_TTS_CONFIG_RESP, options.timeout);
    if (!config) return Fail(kExitFailure, "speak: no answer to the TTS configuration");
    // The trace line above gives the board's reason.
    if (ResponseStatus(*config) != 0) return Fail(kExitFailure, "speak: the board refused the TTS configuration");

    builder.BuildTtsSpeak(request.text, message);
    if (!SendTraced(session, message)) return Fail(kExitFailure, "speak: the link refused the request");
    const auto spoken = WaitForMessage(session, ISC_TTS_SPEAK_RESP, options.timeout);
    if (!spoken) return Fail(kExitFailure, "speak: no answer to the speak request");
    if (ResponseStatus(*spoken) != 0) return Fail(kExitFailure, "speak: the board refused the speak request");

    // Acknowledged: follow the speech to its end; Ctrl-C stops the chip first.
    if (!WaitForMessage(session, ISC_TTS_FINISHED_IND, options.timeout) && Interrupted()) {
        // Stop is sent only when the wait ended without the finished indication and an interrupt
        // was seen. A plain timeout after the acknowledgement still exits 0.
        builder.BuildTtsStop(0, message);
        // The result of this send is not checked; the exit code is 0 either way.
        SendTraced(session, message);
    }
    return kExitOk;
}

Command AddSpeakCommand(CLI::App& cli) {
    auto* command = cli.add_subcommand("speak", "configure the TTS engine, then have it speak a text");
    command->footer(
        "Sends the TTS configuration, then the text, and prints what the board answers until\n"
        "the speech has finished. A file's \"%\" directives set language, voice, parser and\n"
        "rate; options given here win. L, V and P are table names (French, Wendy,\n"
        "KORVA_Parser) or numbers. TEXT is UTF-8; a file is sent as its Windows-1252 bytes.\n"
        "Exits 0 when the chip acknowledged the speech.");
    // The run lambda captures this shared_ptr; the option callbacks hold references into it.
    auto args = std::make_shared<SpeakArgs>();
    SpeakRequest& request = args->request;
    AddLinkOptions(*command, args->link);
    // Each max bounds the numbers the transform accepts: 4 for language, 9 for voice, 1 for
    // parser.
    AddSelection(*command, "language", request.language, LanguageKey, LanguageName, 4,
                 "speech language: a name (US_English, French) or 0 to 4");
    AddSelection(*command, "voice", request.voice, VoiceKey, VoiceName, 9,
                 "speaker voice: a name (Paul, Wendy) or 0 to 9");
    AddSelection(*command, "parser", request.parser, ParserKey, ParserName, 1,
                 "text parser: a name (KORVA_Parser) or 0 to 1");
    // Rate goes through DecimalOrHex and then a 1..65535 check whose failure prints the fixed
    // message.
    command
        ->add_option_function<unsigned>(
            "--rate", [&request](unsigned rate) { request.rate = static_cast<int>(rate); },
            "words per minute, above zero")
        ->type_name("N")
        ->transform(DecimalOrHex())
        ->check(Checked(CLI::Range(1u, 65535u),
                        [](const std::string&) { return "--rate needs words per minute from 1 to 65535"; }));
    command->add_option("--file", request.file, "a text file, \"%\" directives first")->type_name("F");
    // The positional TEXT sets haveText in its callback, so RunSpeak can tell that it was given at
    // all.
    command
        ->add_option_function<std::string>(
            "TEXT",
            [&request](const std::string& text) {
                request.text = text;
                request.haveText = true;
            },
            "the text to speak")
        ->type_name("");
    return {command, [args] { return RunSpeak(*args); }};
}

}  // namespace hostdeck::cli
