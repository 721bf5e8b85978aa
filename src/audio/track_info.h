// The stream pages' track information: a copy of the parts of the last
// ISC_AUDIODEC_INFO_RESP and the four lines built from it (track type, track
// name, track composer, track number), e.g. "MP3, 44.1 kHz, 128 kbps, stereo, 4123 K, 257 sec"
// and "Track 3 of 12     1:05".
//
// Texts from the chip (title, artist, ...) are kept as the bytes received
// (Windows-1252); the UI converts them for display.
// Threading: user-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hostdeck {

// Byte offsets in the ISC_AUDIODEC_INFO_RESP payload.
namespace info_offset {
inline constexpr std::size_t status = 0, samples = 4, pads = 8, decoded_bytes = 12, flags = 16, channels = 17,
                             sample_rate_index = 18, codec_type = 20, file_type = 21, object_type = 22, feature = 23,
                             bit_rate = 24, file_length = 28, file_duration = 32, metadata_type = 36,
                             metadata_version = 37, metadata_pointer = 40, artist = 44, title = 108, album = 172,
                             composer = 236, track = 300, tracks = 302, image_pointer = 304, image_size = 308,
                             image_type = 312, image_codec = 313, image_data_coding = 314;
inline constexpr std::size_t payload_bytes = 316;
}  // namespace info_offset

inline constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;
enum InfoFileType : std::uint8_t {
    FileAdif = 3,
    FileAdts = 4,
    FileRawMp4 = 5,
    FileLoas = 6,
    FileMp4 = 7,
    File3gpp = 8
};

// Sample rate in Hz for an information sample-rate index (0 = 8000 ... 8 = 48000);
// 0 for any other index.
std::uint32_t InfoSampleRateHz(std::uint32_t index);

// The page's copy of the stream information.
struct StreamInfoCopy {
    // progress: always copied
    std::uint32_t samples = 0, pads = 0, decoded_bytes = 0;
    // file information: copied when flags bit 0 is set
    std::uint8_t flags = 0, channels = 0;
    std::uint16_t sample_rate_index = 0;
    std::uint8_t codec_type = 0, file_type = 0, object_type = 0, feature = 0;
    std::uint32_t bit_rate = 0, file_length = 0, file_duration = 0;
    // metadata: copied when the metadata type is not 0
    std::uint8_t metadata_type = 0;
    std::uint8_t metadata_version[3] = {};
    std::uint32_t metadata_pointer = 0;
    std::string artist, title, album, composer;  // text of each 64-byte field
    std::uint16_t artist_encoding = 0, title_encoding = 0, album_encoding = 0, composer_encoding = 0;
    std::uint16_t track = 0, tracks = 0;
    std::uint32_t image_pointer = 0, image_size = 0;
    std::uint8_t image_type = 0, image_codec = 0, image_data_coding = 0;

    bool FileInfoValid() const { return (flags & 1) != 0; }
    // Sample rate of the file information in Hz, 0 when unknown.
    std::uint32_t SampleRateHz() const { return FileInfoValid() ? InfoSampleRateHz(sample_rate_index) : 0; }
};

// Updates `copy` from one information payload (`length` bytes; missing bytes read
// as 0). Returns false, changing nothing, when `payload` is null.
bool CopyStreamInfo(const std::uint8_t* payload, std::size_t length, StreamInfoCopy& copy);

// What a refresh asks of the page besides showing the lines.
struct TrackInfoUpdate {
    bool refreshed = false;        // information was available
    bool fetch_album_art = false;  // read image_size bytes at image_pointer, write and load the picture
    std::uint32_t image_pointer = 0, image_size = 0;
    std::uint8_t image_data_coding = 0;
    bool make_seekable = false;  // an ADTS stream: enable the track slider
    bool redisplay = false;      // metadata_shown or bit_rate_known changed
};

class TrackInfo {
public:
    // All four lines empty, metadata type 0, per-stream flags cleared (the page
    // also discards the picture and repaints). The file information is kept.
    void Clear();
    // Empties the whole information copy, before a stream of another file starts:
    // a rate left from the previous file would date this one's log lines.
    void ForgetStream();

    // Refresh from the procedure's information (nullptr: nothing changes).
    // itemName: the name of the playing item; totalLength and remaining: bytes of
    // the stream (for the elapsed time).
    TrackInfoUpdate Refresh(const std::uint8_t* info, std::size_t infoLength, const std::string& itemName,
                            std::uint64_t totalLength, std::uint64_t remaining);

    const std::string& TrackType() const { return track_type_; }          // control 1123
    const std::string& TrackName() const { return track_name_; }          // control 1125
    const std::string& TrackComposer() const { return track_composer_; }  // control 1127
    const std::string& TrackNumber() const { return track_number_; }      // control 1130
    void SetTrackType(const std::string& text) { track_type_ = text; }

    const StreamInfoCopy& Copy() const { return copy_; }
    // For pause memory: the saved copy is restored on Resume.
    void RestoreCopy(const StreamInfoCopy& copy) { copy_ = copy; }
    bool MetadataShown() const { return metadata_shown_; }
    bool BitRateKnown() const { return bit_rate_known_; }
    std::uint32_t FirstBitRate() const { return first_bit_rate_; }

private:
    StreamInfoCopy copy_;
    bool metadata_shown_ = false;
    bool bit_rate_known_ = false;
    std::uint32_t first_bit_rate_ = 0;
    std::string track_type_, track_name_, track_composer_, track_number_;
};

}  // namespace hostdeck
