// Speaker definition files (*.spd): a 24-byte header (marker, version, three
// uninterpreted words, parameter count) followed by the parameter data that goes
// to the chip unchanged. Open checks the header and shows the first failing
// check's message; the caller reports an open failure with FailureReason().
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace hostdeck {

class UserNotifier;

inline constexpr std::uint32_t SPDEF_FILE_HEADER_MARKER = 0x5DEF5DEF;
inline constexpr std::uint32_t kSupportedSpdefVersion = 1;
inline constexpr std::uint32_t kSpdefParameterCount = 158;
inline constexpr std::size_t kSpdefHeaderBytes = 24;

inline constexpr const char* kSpdefBadMarkerText =
    "The user has requested that an invalid speaker definition (.spd) file be opened.  File header does "
    "not include SPDEF_FILE_HEADER_MARKER.";
inline constexpr const char* kSpdefBadVersionText =
    "The version of the .spd speaker definition file specified is not supported by this user interface";
inline constexpr const char* kSpdefBadCountText =
    "Speaker definition file data length does not agree with number of parameters required by the firmware";

class SpeakerDefinitionFile {
public:
    explicit SpeakerDefinitionFile(UserNotifier& notifier, std::uint32_t supportedVersion = kSupportedSpdefVersion);

    // Opens the file and checks its header. On failure FailureReason() holds the
    // short description for the "Can't open file" box (empty after a header
    // check, which has shown its own message).
    bool Open(const std::string& name);
    const std::string& FailureReason() const { return reason_; }
    std::size_t DataLength() const { return data_length_; }
    // Reads the parameter data from the start of the file, after its header.
    bool ReadData(std::vector<std::uint8_t>& data);
    void Close();

private:
    UserNotifier& notifier_;
    std::uint32_t supported_version_;
    std::ifstream file_;
    std::size_t data_length_ = 0;
    std::string reason_;
};

// File names in the directory matching "*.spd", sorted by name ignoring case.
std::vector<std::string> ListSpeakerDefinitionFiles(const std::string& directory = ".");
// File names of "playlist/*.txt" below the directory, sorted by name ignoring case.
std::vector<std::string> ListSampleTextFiles(const std::string& directory = ".");

}  // namespace hostdeck
