// Sample material for trying the host against the virtual board: ISC scripts
// whose Expect counts match the board's answers, sample texts with "%"
// directives, a valid and a broken speaker definition file, short audio files
// for the stream pages (board/sample_audio.h), and an init file that opens the
// host in Evaluation mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostdeck::board {

// Names of what WriteSampleMaterial writes, relative to its directory.
inline constexpr const char* kDownloadScriptName = "sample_download_QZ4702.isc";
inline constexpr const char* kBridgeScriptName = "sample_flash_bridge_QZ4702.isc";
inline constexpr const char* kPlainScriptName = "sample_plain.isc";
inline constexpr const char* kValidSpdName = "sample_voice.spd";
inline constexpr const char* kBrokenSpdName = "sample_broken_voice.spd";
inline constexpr const char* kSampleInitFileName = "init_file.inf";  // the name the host reads at start

// Text of each script; the byte counts come from a chip model answering the
// script's own messages, so they always agree with the board.
std::string DownloadScriptText();
std::string BridgeScriptText();
std::string PlainScriptText();
// Speaker definition files: 24-byte header and 158 bytes of parameters; the
// broken one has its marker bytes in the wrong order.
std::vector<std::uint8_t> ValidSpeakerDefinitions();
std::vector<std::uint8_t> BrokenSpeakerDefinitions();

// The init file's text: a comment and "target_mode 0" (Evaluation).
std::string SampleInitFileText();

// What WriteSampleMaterial did with each file, by path.
struct SampleWriteReport {
    std::vector<std::string> written;    // new: the file was not there
    std::vector<std::string> unchanged;  // there already, just as it would be written
    std::vector<std::string> kept;       // there already and different: the user's own, left as it is
};

// Writes everything into dir (created if needed; playlist/ below it). A file
// already there that differs from the sample (the user changed it, or it is the
// user's own init file) stays as it is; report (optional) says what became of each.
bool WriteSampleMaterial(const std::string& dir, std::string& error, SampleWriteReport* report = nullptr);

}  // namespace hostdeck::board
