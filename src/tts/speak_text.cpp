/*
 * Front-end helpers for speaking. They check a text's size against kMaxSpeakBytes and warn through
 * the notifier when it is too long. They read a sample text file whole in binary mode, split its
 * leading "%" directives from the text with ReadTextDirectives, and copy directives into a
 * TtsSettings record.
 */
#include "tts/speak_text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "chip/tts_settings.h"
#include "platform/host_files.h"
#include "platform/system_error_text.h"
#include "platform/user_notifier.h"

namespace hostdeck {

bool WithinSpeakLimit(const std::string& bytes, UserNotifier& notifier) {
    if (bytes.size() <= kMaxSpeakBytes) return true;
    notifier.Notify(kSpeakTooLongText, kApplicationTitle, NoticeIcon::Warning);
    return false;
}

std::optional<SampleText> OpenSampleText(const std::string& path, const std::string& shown_name,
                                         UserNotifier& notifier) {
    // errno is zeroed so that a value left by an earlier call is not reported; if errno is still
    // zero after the open fails, the box says "unknown error".
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        const int error = errno;
        const std::string reason = error != 0 ? RuntimeErrorText(error) : "unknown error";
        notifier.Notify(OpenFailureText(shown_name, reason), kOpenFailureCaption, NoticeIcon::Error);
        return std::nullopt;
    }
    // Binary mode and istreambuf_iterator keep every byte, line ends included, exactly as the chip
    // will receive them.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return SplitSampleText(bytes);
}

SampleText SplitSampleText(const std::string& bytes) {
    SampleText sample;
    // start is the offset just past the last directive line; for a file of directives only it
    // equals bytes.size(), so the text is empty.
    const std::size_t start = ReadTextDirectives(bytes, sample.directives);
    sample.text = bytes.substr(start);
    return sample;
}

void ApplyDirectives(const TextDirectives& directives, TtsSettings& settings, UserNotifier& notifier) {
    settings.SetLanguage(directives.language);
    settings.SetVoice(directives.voice);
    settings.SetParser(directives.parser);
    // The word rate goes last and alone takes the notifier, because the record may refuse it, show
    // a box and keep its old rate.
    settings.SetWordRate(directives.word_rate, notifier);
}

}  // namespace hostdeck
