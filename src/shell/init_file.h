// "init_file.inf": a few tuning values for a board, read once when the program starts.
//
// Format: lines of "key value"; the key is the first token, the value the second, tokens
// separated by spaces only (a tab belongs to its token). The value is a signed decimal
// integer read from its leading digits ("0x10" is 0). A line whose first token is "#" is a
// comment; blank lines are ignored; further tokens are ignored; the last occurrence of a key
// wins. Unknown keys, and known keys without a number, bring one warning after the whole
// file has been read; the other lines still apply.
//
// Threading: UI thread only (called while the startup dialog initialises).
#pragma once

#include <string>
#include <string_view>

#include "platform/user_notifier.h"

namespace hostdeck {

inline constexpr const char* kInitFileName = "init_file.inf";

struct InitFileSettings {
    int target_device = 0;       // 0..6; stored only
    int target_mode = 0;         // 0 Evaluation, 1 Demo, 2 Reflash: the mode preselected at start
    bool alt_close = true;       // end a host-streamed file with an empty data chunk
    bool descramble = false;     // ask the chip to descramble streamed file data
    int sequencer_delay_ms = 0;  // stored only
};

enum class InitFileStatus {
    Read,        // every line understood
    OpenFailed,  // "Can't open file <path>. <reason>" shown; settings unchanged
    Warnings,    // "Warning: error while parsing <path> " shown; known keys applied
};

// Reads the file at path (normally kInitFileName in the current directory) into settings;
// fields of keys that do not occur keep their values. Boxes go to notifier (may be null),
// caption "Error Message", and name the file as `path` is written.
InitFileStatus ReadInitFile(InitFileSettings& settings, UserNotifier* notifier,
                            const std::string& path = kInitFileName);

// The same for a file already in memory; `name` is the file name the warning shows.
InitFileStatus ParseInitFile(std::string_view text, InitFileSettings& settings, UserNotifier* notifier,
                             const std::string& name = kInitFileName);

}  // namespace hostdeck
