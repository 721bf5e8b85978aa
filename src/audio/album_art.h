// Album art of the playing track: the picture bytes the chip points at in the
// stream file, written to "audio_image_file.jpg" in the current directory, from
// which the page loads and draws it.
// Threading: user-interface thread only (pure functions apart from the file I/O).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hostdeck {

inline constexpr const char* kAlbumArtFileName = "audio_image_file.jpg";
// Image data coding value of unsynchronised picture bytes (as in an ID3v2 tag).
inline constexpr std::uint8_t kImageUnsynchronised = 1;

// Undoes ID3v2 unsynchronisation when `coding` is kImageUnsynchronised: a 0xFF
// followed by 0x00 is written as 0xFF, the 0x00 is dropped, and the byte after it
// is written without being examined; a final 0xFF is copied unchanged. Any other
// coding copies the bytes unchanged. Never reads past `size` bytes.
std::vector<std::uint8_t> DecodeAlbumArt(const std::uint8_t* data, std::size_t size, std::uint8_t coding);

// Reads `size` bytes at `offset` of the open file into `out` and restores the
// file position. False, with `out` empty, when the range does not lie wholly
// inside the file or the read fails.
bool FetchAlbumArt(std::FILE* file, std::uint32_t offset, std::uint32_t size, std::vector<std::uint8_t>& out);

// Writes the decoded picture to `path` (replacing any old file). A symbolic link,
// pipe or device at `path` is refused, not written through. False with the reason
// in `error` when the file cannot be written.
bool WriteAlbumArt(const std::string& path, const std::vector<std::uint8_t>& picture, std::uint8_t coding,
                   std::string* error = nullptr);

}  // namespace hostdeck
