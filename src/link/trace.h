// Decoded trace lines of the messages a page sends and receives, and the shared
// "System Messages" text that follows the user from page to page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hostdeck {

// A log text longer than this is cut to its last kLogKeepChars characters.
inline constexpr std::size_t kLogTriggerChars = 8192;
inline constexpr std::size_t kLogKeepChars = 4096;

// Appends one line for the message (whole message, header included, `length` bytes
// available) to log, then applies the length limit. Fields beyond `length` read as 0.
bool FormatTraceLine(const std::uint8_t* message, std::size_t length, std::string& log, bool sending);

// Appends a page notice (already ending with its line end) and applies the limit.
void AppendLogText(std::string& log, const std::string& text);

// One per Run: the current text of the "System Messages" box. UI thread only.
class SharedMessageLog {
public:
    const std::string& Text() const { return text_; }
    void Store(const std::string& text) { text_ = text; }

private:
    std::string text_;
};

}  // namespace hostdeck
