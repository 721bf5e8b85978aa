// What every speaking front end (both TTS pages and the command line) does with a
// text: open a sample text file and apply its "%" directives, and refuse a text
// longer than the chip's speak request takes. Texts are the Windows-1252 bytes
// that go to the chip.
// Threading: pure functions over the caller's objects; any one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tts/text_directives.h"

namespace hostdeck {

class TtsSettings;
class UserNotifier;

// Speak refuses texts of more bytes than this (the box still speaks of 1000).
inline constexpr std::size_t kMaxSpeakBytes = 999;
inline constexpr const char* kSpeakTooLongText =
    "You have exceeded the recommended limit of 1000 chars. Please reduce the text and try again";

// False, after the box, when the bytes that would go out exceed kMaxSpeakBytes.
bool WithinSpeakLimit(const std::string& bytes, UserNotifier& notifier);

struct SampleText {
    TextDirectives directives;
    std::string text;  // the file's bytes after the directive lines, unchanged
};

// The directives and text of a sample text file's bytes.
SampleText SplitSampleText(const std::string& bytes);

// Reads the file at path. On failure shows "Can't open file <shown_name>. <reason>"
// and returns nothing.
std::optional<SampleText> OpenSampleText(const std::string& path, const std::string& shown_name,
                                         UserNotifier& notifier);

// Stores the directives in the settings record; a word rate the record refuses
// shows its box and keeps the old rate.
void ApplyDirectives(const TextDirectives& directives, TtsSettings& settings, UserNotifier& notifier);

}  // namespace hostdeck
