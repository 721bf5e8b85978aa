/*
 * Validates and reads speaker definition files. Open resets the object, measures the file and
 * reads its 24-byte header. It then checks marker, version and parameter count in turn and records
 * the data length. ReadData later reads exactly that many bytes from after the header, so it
 * depends on a successful Open. Header check failures show their own warning and leave
 * FailureReason empty, while open, size and length failures only fill it. Two listing helpers find
 * *.spd files and the playlist text files.
 */
#include "tts/speaker_definition_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "chip/request_builder.h"
#include "platform/host_files.h"
#include "platform/system_error_text.h"
#include "platform/user_notifier.h"
#include "protocol/isc_message.h"

namespace hostdeck {

SpeakerDefinitionFile::SpeakerDefinitionFile(UserNotifier& notifier, std::uint32_t supportedVersion)
    : notifier_(notifier), supported_version_(supportedVersion) {}

bool SpeakerDefinitionFile::Open(const std::string& name) {
    // Closing first lets one object be reopened; the old reason and length are dropped so a failed
    // Open never leaves stale values behind.
    Close();
    reason_.clear();
    data_length_ = 0;
    errno = 0;
    file_.open(name, std::ios::binary);
    if (!file_.is_open()) {
        // If errno is still zero after a failed open, a fixed description is used instead.
        reason_ = errno != 0 ? RuntimeErrorText(errno) : "the file could not be opened";
        return false;
    }
    // The size comes from seeking to the end; the stream is put back at the start before the
    // header is read.
    file_.seekg(0, std::ios::end);
    const std::streamoff size = file_.tellg();
    file_.seekg(0, std::ios::beg);
    std::uint8_t header[kSpdefHeaderBytes] = {};
    if (size < static_cast<std::streamoff>(kSpdefHeaderBytes) ||
        !file_.read(reinterpret_cast<char*>(header), kSpdefHeaderBytes)) {
        reason_ = "the file is shorter than a speaker definition header (24 bytes)";
        Close();
        return false;
    }
    // The marker is at offset 0, the version at 4 and the parameter count at 20; bytes 8 to 19 are
    // not checked.
    if (ReadU32(header) != SPDEF_FILE_HEADER_MARKER) {
        notifier_.Notify(kSpdefBadMarkerText, kApplicationTitle, NoticeIcon::Warning);
        Close();
        return false;
    }
    if (ReadU32(header + 4) != supported_version_) {
        notifier_.Notify(kSpdefBadVersionText, kApplicationTitle, NoticeIcon::Warning);
        Close();
        return false;
    }
    if (ReadU32(header + 20) != kSpdefParameterCount) {
        notifier_.Notify(kSpdefBadCountText, kApplicationTitle, NoticeIcon::Warning);
        Close();
        return false;
    }
    // size is at least 24 here, so the subtraction cannot wrap; for example, a 340-byte file gives
    // 316 bytes of parameter data.
    const auto length = static_cast<std::size_t>(size) - kSpdefHeaderBytes;
    if (length > kMaxSpeakerDefinitionBytes) {
        reason_ = "its parameter data (" + std::to_string(length) + " bytes) is longer than the " +
                  std::to_string(kMaxSpeakerDefinitionBytes) + " bytes one request can carry";
        Close();
        return false;
    }
    data_length_ = length;
    return true;
}

bool SpeakerDefinitionFile::ReadData(std::vector<std::uint8_t>& data) {
    data.clear();
    if (!file_.is_open()) return false;
    // clear drops any eof or fail bits left by the header read or an earlier ReadData, which would
    // otherwise make seekg and read fail. Seeking to byte 24 makes every call reread the same
    // data.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(kSpdefHeaderBytes), std::ios::beg);
    data.resize(data_length_);
    // A file that holds only a header yields an empty vector and true.
    if (data_length_ > 0 &&
        !file_.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data_length_))) {
        data.clear();
        return false;
    }
    return true;
}

void SpeakerDefinitionFile::Close() {
    if (file_.is_open()) file_.close();
    // The state flags are cleared even when no file was open, so the next open starts clean.
    file_.clear();
}

std::vector<std::string> ListSpeakerDefinitionFiles(const std::string& directory) {
    return ListMatchingFiles(directory, "*.spd");
}

std::vector<std::string> ListSampleTextFiles(const std::string& directory) {
    // Sample texts are looked up in a playlist subdirectory, not beside the speaker files.
    return ListMatchingFiles((std::filesystem::path(directory) / "playlist").string(), "*.txt");
}

}  // namespace hostdeck
