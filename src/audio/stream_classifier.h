// Classification of host files by name: whether the host listing shows a file
// (and with which icon), and how a selected file is played (stream type, chunk
// size, seek and byte-progress flags). Extension tests are case-sensitive and
// compare the exact spellings below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hostdeck {

enum StreamType : std::uint32_t {
    Mp3 = 0,
    Aac = 1,
    TtsText = 2,
    AdpcmPcm = 3,
    Mpeg4 = 4,
};

// "MP3", "AAC", "TTS", "ADPCM", "MPEG4"; "" for an unknown value.
const char* TrackTypeText(StreamType type);

// Icons of the listing tree's image list (ten 16x16 icons, index 0 to 9).
enum ListingImage : int {
    ImageNone = 0,
    ImageFolder = 1,
    ImageMp3 = 2,
    ImageText = 4,
    ImageAdpcm = 5,
    ImageAac = 6,
    ImageMp4 = 8,
};

// Host listing test for a file name: the icon, or nullopt when the file is
// not listed. (Folders are listed with ImageFolder; "." and ".." are not.)
std::optional<int> ListingImageFor(std::string_view fileName);

// Icon for a name added to the playlist: the listing icon, or ImageNone.
int PlaylistImageFor(std::string_view fileName);

inline constexpr std::size_t BaseChunkSize = 2048;

struct PlayClass {
    StreamType type = Mp3;
    const char* text = "";       // track-type text
    std::size_t chunk_size = 0;  // bytes per data message: min(limit, BaseChunkSize)
    bool seekable = false;
    bool byte_progress = false;
};

// Play classification by the selected item's name. For `Aac` files pass the
// first four bytes of the file (fewer when the file is shorter): an ADIF
// stream ("ADIF") cannot be seeked. nullopt when the file is not playable.
std::optional<PlayClass> ClassifyForPlay(std::string_view fileName, const std::uint8_t* head = nullptr,
                                         std::size_t headLength = 0);

// True when the four bytes are exactly "ADIF".
bool IsAdifHeader(const std::uint8_t* head, std::size_t headLength);

}  // namespace hostdeck
