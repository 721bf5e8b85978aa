#include "audio/playback_log.h"

#include <cerrno>
#include <cstdio>

#include "platform/host_files.h"
#include "platform/user_notifier.h"

namespace hostdeck {

std::string FileOpenLogLine(const std::string& path) { return "File Open: " + path + "\n"; }

std::string FileCloseLogLine(const std::string& path, std::uint32_t samples, std::uint32_t sampleRate) {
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
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) {
        const int error = errno;
        if (notifier != nullptr)
            notifier->Notify(OpenFailureText(kPlaybackLogFileName, error), kOpenFailureCaption, NoticeIcon::Error);
        return false;
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return true;
}

}  // namespace hostdeck
