// Test audio made with ffmpeg at test time into the build directory (never
// committed): a tagged MP3 with a JPEG picture, AAC in ADTS, and MP4.
// Each file is made once and shared by later tests; nullopt when ffmpeg fails.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hostdeck::test {

// Tags written into the tagged MP3.
inline constexpr const char* kMediaTitle = "Virtual Board Tone";
inline constexpr const char* kMediaArtist = "Hostdeck Test Artist";
inline constexpr const char* kMediaAlbum = "Sample Album";
inline constexpr const char* kMediaComposer = "Test Composer";

std::optional<std::string> TaggedMp3WithPicture();  // 1 s, 44.1 kHz mono, 128 kbit/s, track 3/12
std::optional<std::string> AdtsAac();               // 1 s, 48 kHz stereo
std::optional<std::string> Mp4Aac();                // 1 s, 44.1 kHz stereo in an MP4 container
std::optional<std::string> TestJpeg();              // the picture embedded in the MP3

// ffprobe's stream and format entries of a file as key=value pairs
// ("codec_name", "sample_rate", "channels", "bit_rate", "TAG:title", ...),
// first audio stream only.
std::map<std::string, std::string> Probe(const std::string& path);

std::vector<unsigned char> ReadWholeFile(const std::string& path);

}  // namespace hostdeck::test
