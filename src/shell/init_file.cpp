/*
 * Reads the init file with POSIX calls, splits the text into lines and applies each "key value"
 * line to InitFileSettings. ReadInitFile only gathers the bytes and reports open or read failures
 * before handing the text to ParseInitFile. Each line passes through NextToken and LeadingInteger
 * inside ApplyLine. A bad line only sets a flag, so every other line is still applied and at most
 * one warning is shown after the last line.
 */
#include "shell/init_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "platform/host_files.h"
#include "platform/os_files.h"

namespace hostdeck {
namespace {

// Leading-digits conversion: optional sign, decimal digits; the rest of the token is
// ignored. No digits, or a value beyond int, is not a number.
std::optional<int> LeadingInteger(std::string_view token) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    const std::size_t digits = i;
    long long value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        // The bound INT_MAX + 1 lets "-2147483648" through and stops growth long before long long
        // could overflow; "99999999999" returns nullopt once the running value passes it.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    // No digit after the optional sign, as in "-" or "x1", means no number.
    if (i == digits) return std::nullopt;
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

// Skips leading spaces, then returns the run up to the next space and leaves pos on that space; an
// empty view means the line has no more tokens.
std::string_view NextToken(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    return line.substr(start, pos - start);
}

// Applies one line; false when the line is not understood.
bool ApplyLine(std::string_view line, InitFileSettings& s) {
    std::size_t pos = 0;
    const std::string_view key = NextToken(line, pos);
    // Only a lone "#" token marks a comment; "#note" is taken as an unknown key and brings the
    // warning.
    if (key.empty() || key == "#") return true;
    int* intField = nullptr;
    bool* boolField = nullptr;
    if (key == "target_device" || key == "target_mode" || key == "sequencer_delay_ms") {
        intField = key == "target_device" ? &s.target_device
                   : key == "target_mode" ? &s.target_mode
                                          : &s.sequencer_delay_ms;
    } else if (key == "alt_close") {
        boolField = &s.alt_close;
    } else if (key == "descramble") {
        boolField = &s.descramble;
    } else {
        return false;
    }
    const std::optional<int> value = LeadingInteger(NextToken(line, pos));
    if (!value) return false;
    if (boolField != nullptr) {
        *boolField = *value != 0;
    } else if (intField == &s.target_device) {
        // Out-of-range values fall back: target_device 7 becomes 0 and target_mode 5 becomes 2,
        // while sequencer_delay_ms takes any int, negatives included.
        s.target_device = (*value >= 0 && *value <= 6) ? *value : 0;
    } else if (intField == &s.target_mode) {
        s.target_mode = (*value >= 0 && *value <= 2) ? *value : 2;
    } else {
        *intField = *value;
    }
    return true;
}

}  // namespace

InitFileStatus ParseInitFile(std::string_view text, InitFileSettings& settings, UserNotifier* notifier,
                             const std::string& name) {
    bool error = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // text mode: CR LF ends a line
        if (!ApplyLine(line, settings)) error = true;
        // end + 1 steps past the newline; after a last line without a newline it passes the size
        // and ends the loop, and a trailing newline adds no empty line.
        start = end + 1;
    }
    if (!error) return InitFileStatus::Read;
    if (notifier != nullptr)
        notifier->Notify("Warning: error while parsing " + name + " ", "Error Message", NoticeIcon::Warning);
    return InitFileStatus::Warnings;
}

InitFileStatus ReadInitFile(InitFileSettings& settings, UserNotifier* notifier, const std::string& path) {
    std::string text;
    int error = 0;
    const int fd = OpenForReading(path);
    if (fd < 0) {
        error = errno;
    } else {
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            error = errno;
        } else if (S_ISDIR(info.st_mode)) {
            error = EISDIR;
        } else {
            char chunk[4096];
            for (;;) {
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                // An interrupted read is retried; n == 0 is end of file, and a negative n records
                // errno and stops.
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) error = errno;
                if (n <= 0) break;
                text.append(chunk, static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
    }
    // Any failure (open, fstat, a directory or a read) leaves settings untouched and returns
    // OpenFailed without parsing the partial text.
    if (error != 0) {
        if (notifier != nullptr)
            notifier->Notify(InitFileOpenFailureText(path, error), kOpenFailureCaption, NoticeIcon::Error);
        return InitFileStatus::OpenFailed;
    }
    return ParseInitFile(text, settings, notifier, path);
}

}  // namespace hostdeck
