// Media files made at test time with ffmpeg, into the build tree (never committed),
// and small helpers to run ffprobe beside our own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostdeck::test {

// Directory for generated media: <build>/test-media (created on first use).
std::string MediaDir();

// Runs a shell command (bounded by `timeout`), returns its standard output;
// *status receives the exit status (non-zero when it failed or timed out).
std::string RunCommand(const std::string& command, int* status = nullptr, int timeoutSeconds = 60);

// True when the program answers `-version`.
bool HaveTool(const std::string& program);

// Makes MediaDir()/name with `ffmpeg -y <ffmpegArgs> <file>` unless it exists.
// Safe when several test processes ask at once (writes a temporary, then renames).
// Returns the path, or "" when ffmpeg failed.
std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// `key=value` lines of ffprobe's default writer for the first audio stream
// (sample_rate, channels, profile, codec_name); empty map entries when absent.
struct FfprobeAudio {
    bool ok = false;
    unsigned sample_rate = 0;
    unsigned channels = 0;
    std::string profile;      // "LC", "Main", ...
    std::string codec_name;
    // Packet range over all streams: first byte of the first packet and one past
    // the last byte of the last packet.
    std::uint64_t first_packet = 0;
    std::uint64_t packets_end = 0;
};
FfprobeAudio ProbeWithFfprobe(const std::string& path);

}  // namespace hostdeck::test
