// Sample material for trying the host against the virtual board: ISC scripts
// whose Expect counts match the board's answers, sample texts with "%"
// directives, and a valid and a broken speaker definition file.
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

// Text of each script; the byte counts come from a chip model answering the
// script's own messages, so they always agree with the board.
std::string DownloadScriptText();
std::string BridgeScriptText();
std::string PlainScriptText();
// Speaker definition files: 24-byte header and 158 bytes of parameters; the
// broken one has its marker bytes in the wrong order.
std::vector<std::uint8_t> ValidSpeakerDefinitions();
std::vector<std::uint8_t> BrokenSpeakerDefinitions();

// Writes everything into dir (created if needed; playlist/ below it).
bool WriteSampleMaterial(const std::string& dir, std::string& error);

}  // namespace hostdeck::board
