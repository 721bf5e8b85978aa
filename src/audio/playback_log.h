// The playback log: lines about each streamed host file appended to
// "log_file.txt" in the current directory.
// Threading: user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

namespace hostdeck {

class UserNotifier;

inline constexpr const char* kPlaybackLogFileName = "log_file.txt";

// "File Open: <path>\n"
std::string FileOpenLogLine(const std::string& path);
// "File Close: <path>\nLength: <samples / rate>s\nSample Rate: <rate>Hz\n\n";
// a rate of 0 (unknown) is written as 1.
std::string FileCloseLogLine(const std::string& path, std::uint32_t samples, std::uint32_t sampleRate);
// "Padding: <pads> samples, after <samples> output samples (<samples / rate>s)\n";
// a rate of 0 counts as 1.
std::string PaddingLogLine(std::uint32_t pads, std::uint32_t samples, std::uint32_t sampleRate);

// Appends text to the log file at `path` (created when missing; a symbolic link,
// pipe or device there is refused, not written through). When it cannot be
// opened, shows "Can't open file log_file.txt. <reason>" titled "Error Message"
// through `notifier` (when given) and returns false.
bool AppendPlaybackLog(const std::string& text, UserNotifier* notifier, const std::string& path = kPlaybackLogFileName);

}  // namespace hostdeck
