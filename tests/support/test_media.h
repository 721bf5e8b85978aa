// Media files made at test time with ffmpeg into the build tree (never committed):
// a tagged MP3 with a JPEG picture, AAC in ADTS, MP4, and whatever a test asks
// for with its own ffmpeg arguments; ffprobe beside our own code; file bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hostdeck::test {

// Directory for generated media: <build>/test-media (created on first use).
std::string MediaDir();

// True when the program answers `-version`.
bool HaveTool(const std::string& program);

// Makes MediaDir()/name with `ffmpeg -y <ffmpegArgs> <file>` unless it exists.
// Safe when several test processes ask at once (writes a temporary, then renames).
// Returns the path, or "" when ffmpeg failed.
std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs);

// Tags written into the tagged MP3.
inline constexpr const char* kMediaTitle = "Virtual Board Tone";
inline constexpr const char* kMediaArtist = "Hostdeck Test Artist";
inline constexpr const char* kMediaAlbum = "Sample Album";
inline constexpr const char* kMediaComposer = "Test Composer";

// Each file is made once and shared by later tests; nullopt when ffmpeg fails.
std::optional<std::string> TaggedMp3WithPicture();  // 1 s, 44.1 kHz mono, 128 kbit/s, track 3/12
std::optional<std::string> AdtsAac();               // 1 s, 48 kHz stereo
std::optional<std::string> Mp4Aac();                // 1 s, 44.1 kHz stereo in an MP4 container
std::optional<std::string> TestJpeg();              // the picture embedded in the MP3

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// ffprobe's stream and format entries of a file as key=value pairs
// ("codec_name", "sample_rate", "channels", "bit_rate", "TAG:title", ...),
// first audio stream only.
std::map<std::string, std::string> Probe(const std::string& path);

// The first audio stream as ffprobe sees it, and the packet range over all streams.
struct FfprobeAudio {
    bool ok = false;
    unsigned sample_rate = 0;
    unsigned channels = 0;
    std::string profile;  // "LC", "Main", ...
    std::string codec_name;
    // First byte of the first packet and one past the last byte of the last packet.
    std::uint64_t first_packet = 0;
    std::uint64_t packets_end = 0;
};
FfprobeAudio ProbeWithFfprobe(const std::string& path);

}  // namespace hostdeck::test
