/*
 * Formats the playback log's lines and appends text to the log file. The three line builders only
 * build strings; each replaces a rate of 0 with 1, so the seconds division never divides by zero.
 * AppendPlaybackLog opens the file through OpenFixedName, reports an open failure through the
 * optional notifier, then writes until all the text is written or a write fails.
 */
#include "audio/playback_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/host_files.h"
#include "platform/os_files.h"
#include "platform/user_notifier.h"

namespace hostdeck {

std::string FileOpenLogLine(const std::string& path) { return "File Open: " + path + "\n"; }

std::string FileCloseLogLine(const std::string& path, std::uint32_t samples, std::uint32_t sampleRate) {
    // Example: 441000 samples at 44100 Hz gives "Length: 10s"; at rate 0 the same samples give
    // "Length: 441000s" and "Sample Rate: 1Hz".
    const std::uint32_t rate = sampleRate != 0 ? sampleRate : 1;
    return "File Close: " + path + "\nLength: " + std::to_string(samples / rate) +
           "s\nSample Rate: " + std::to_string(rate) + "Hz\n\n";
}

std::string PaddingLogLine(std::uint32_t pads, std::uint32_t samples, std::uint32_t sampleRate) {
    const std::uint32_t rate = sampleRate != 0 ? sampleRate : 1;
    return "Padding: " + std::to_string(pads) + " samples, after " + std::to_string(samples) + " output samples (" +
           std::to_string(samples / rate) + "s)\n";
}

bool AppendPlaybackLog(const std::string& text, UserNotifier* notifier, const std::string& path) {
    // A fixed name in a folder others may write to: a link planted there is refused.
    const int fd = OpenFixedName(path, FixedNameWrite::AppendText);
    if (fd < 0) {
        // Saved before any other call can overwrite errno.
        const int error = errno;
        if (notifier != nullptr)
            notifier->Notify(OpenFailureText(kPlaybackLogFileName, FixedNameFailureReason(error)), kOpenFailureCaption,
                             NoticeIcon::Error);
        return false;
    }
    // A partial write advances `done` and writes the rest; a zero or failed write ends the loop,
    // and the function still returns true, since only an open failure returns false.
    for (std::size_t done = 0; done < text.size();) {
        const auto n = ::write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

}  // namespace hostdeck
