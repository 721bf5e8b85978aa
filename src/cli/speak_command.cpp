// hostdeck-cli speak: configures the chip's TTS engine and has it speak a text,
// printing the trace lines the TTS page prints.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/message_wait.h"
#include "link/catalogue.h"
#include "link/message_ids.h"
#include "link/request_builder.h"
#include "link/serial_link.h"
#include "tts/speak_text.h"
#include "tts/tts_settings.h"
#include "tts/windows1252.h"

namespace hostdeck::cli {
namespace {

const char* kSpeakHelp =
    "usage: hostdeck-cli speak (--port PATH | --simulate) [--language L] [--voice V]\n"
    "                          [--parser P] [--rate N] (TEXT | --file F)\n"
    "Sends the TTS configuration, then the text, and prints what the board answers until\n"
    "the speech has finished. A file's \"%\" directives set language, voice, parser and\n"
    "rate; options given here win. L, V and P are table names (French, Wendy,\n"
    "KORVA_Parser) or numbers. TEXT is UTF-8; a file is sent as its Windows-1252 bytes.\n"
    "Exits 0 when the chip acknowledged the speech.\n";

// A table name or a number up to max.
bool ParseSelection(const std::string& text, bool (*lookup)(std::string_view, std::uint8_t&), unsigned long max,
                    std::uint8_t& value) {
    if (lookup(text, value)) return true;
    const auto number = ParseNumber(text, max);
    if (!number) return false;
    value = static_cast<std::uint8_t>(*number);
    return true;
}

struct SpeakRequest {
    std::optional<std::uint8_t> language, voice, parser;
    std::optional<int> rate;
    std::string file;
    std::string text;
    bool haveText = false;
};

std::string ParseSpeakArgs(Args& args, SpeakRequest& request) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        std::uint8_t value = 0;
        if (a == "--language" || a == "--voice" || a == "--parser") {
            if (!hasValue) return a + " needs a value";
            const std::string& v = args[++i];
            if (a == "--language") {
                if (!ParseSelection(v, LanguageKey, 4, value)) return "unknown language '" + v + "'";
                request.language = value;
            } else if (a == "--voice") {
                if (!ParseSelection(v, VoiceKey, 9, value)) return "unknown voice '" + v + "'";
                request.voice = value;
            } else {
                if (!ParseSelection(v, ParserKey, 1, value)) return "unknown parser '" + v + "'";
                request.parser = value;
            }
        } else if (a == "--rate") {
            const auto rate = hasValue ? ParseNumber(args[i + 1], 65535) : std::nullopt;
            if (!rate || *rate == 0) return "--rate needs words per minute above zero";
            request.rate = static_cast<int>(*rate);
            ++i;
        } else if (a == "--file") {
            if (!hasValue) return "--file needs a path";
            request.file = args[++i];
        } else if (!request.haveText && (a.empty() || a[0] != '-')) {
            request.text = Utf8ToWindows1252(a);
            request.haveText = true;
        } else {
            return "unexpected argument '" + a + "'";
        }
    }
    if (request.haveText == !request.file.empty()) return "give either a TEXT or --file F";
    return {};
}

// Reads the file's directives into settings and its text into request.text.
bool LoadTextFile(SpeakRequest& request, TtsSettings& settings, UserNotifier& notifier) {
    const auto sample = OpenSampleText(request.file, request.file, notifier);
    if (!sample) return false;
    ApplyDirectives(sample->directives, settings, notifier);
    request.text = sample->text;
    return true;
}

}  // namespace

int RunSpeak(const Args& input) {
    Args args = input;
    if (!args.empty() && args[0] == "--help") {
        std::printf("%s%s", kSpeakHelp, LinkOptionsHelp());
        return kExitOk;
    }
    LinkOptions options;
    if (const auto error = TakeLinkOptions(args, options); !error.empty()) return Fail(kExitUsage, "speak: " + error);
    SpeakRequest request;
    if (const auto error = ParseSpeakArgs(args, request); !error.empty()) return Fail(kExitUsage, "speak: " + error);

    StderrNotifier notifier;
    TtsSettings settings;
    settings.SetWordRate(200, notifier);
    if (!request.file.empty() && !LoadTextFile(request, settings, notifier)) return kExitFailure;
    if (request.language) settings.SetLanguage(*request.language);
    if (request.voice) settings.SetVoice(*request.voice);
    if (request.parser) settings.SetParser(*request.parser);
    if (request.rate) settings.SetWordRate(*request.rate, notifier);
    if (!WithinSpeakLimit(request.text, notifier)) return kExitFailure;

    InstallInterruptHandler();
    CliSession session;
    if (!session.Open(options)) return kExitFailure;
    RequestBuilder builder;
    std::uint8_t message[MaxMessageBytes] = {};

    builder.BuildTtsConfig(settings, message);
    if (!SendTraced(session, message)) return Fail(kExitFailure, "speak: the link refused the request");
    const auto config = WaitForMessage(session, ISC_TTS_CONFIG_RESP, options.timeout);
    if (!config) return Fail(kExitFailure, "speak: no answer to the TTS configuration");
    if (ResponseStatus(*config) != 0) return kExitFailure;

    builder.BuildTtsSpeak(request.text, message);
    if (!SendTraced(session, message)) return Fail(kExitFailure, "speak: the link refused the request");
    const auto spoken = WaitForMessage(session, ISC_TTS_SPEAK_RESP, options.timeout);
    if (!spoken) return Fail(kExitFailure, "speak: no answer to the speak request");
    if (ResponseStatus(*spoken) != 0) return kExitFailure;

    // Acknowledged: follow the speech to its end; Ctrl-C stops the chip first.
    if (!WaitForMessage(session, ISC_TTS_FINISHED_IND, options.timeout) && Interrupted()) {
        builder.BuildTtsStop(0, message);
        SendTraced(session, message);
    }
    return kExitOk;
}

}  // namespace hostdeck::cli
