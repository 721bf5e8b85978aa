// What the decoder learns from the stream the host feeds it: the container and
// codec, the frame parameters, the ID3v2 metadata (with the picture's place in the
// stream) and how many output samples the data carries.
//
// MPEG audio frames and ID3v2 texts go through libmpg123 (the tag itself is walked
// in id3_tags.h, for the picture's place); ADTS, ADIF and MP4 are
// recognised here. Thread safety: one inspector per decoder, used by the board thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hostdeck::board {

// Values of the information record, in the units the host reads.
struct StreamInfo {
    bool file_info_valid = false;
    std::uint8_t channels = 0;
    std::uint16_t sample_rate_index = 0;
    std::uint32_t sample_rate_hz = 0;
    std::uint8_t codec_type = 0;  // 1 MP3, 2 AAC
    std::uint8_t file_type = 0;   // 3 ADIF, 4 ADTS, 5 raw MP4 bitstream, 7 MP4
    std::uint8_t object_type = 0;
    std::uint32_t bit_rate = 0;  // 0: variable
    std::uint32_t file_length = 0xFFFFFFFF;
    std::uint32_t duration_samples = 0xFFFFFFFF;

    std::uint8_t metadata_type = 0;  // 0 none, 1 ID3v1, 2 ID3v2
    std::uint8_t metadata_version[3] = {};
    std::uint32_t metadata_pointer = 0;
    std::string artist, title, album, composer;  // Latin-1
    std::uint16_t track = 0;
    std::uint16_t track_count = 0;
    std::uint32_t image_pointer = 0;
    std::uint32_t image_size = 0;
    std::uint8_t image_type = 0;
    std::uint8_t image_codec = 0;   // 1 JPEG, 2 PNG, 0 other
    std::uint8_t image_coding = 0;  // 1: picture bytes are unsynchronised
};

enum class StreamHint { Mpeg, Aac, RawMp4 };

class StreamInspector {
public:
    // hint comes from the decoder configuration; raw MP4 data carries no
    // headers, so its channels and rate come from there too.
    StreamInspector(StreamHint hint, std::uint8_t channels, std::uint32_t sample_rate, std::uint8_t object_type);
    ~StreamInspector();
    StreamInspector(const StreamInspector&) = delete;
    StreamInspector& operator=(const StreamInspector&) = delete;

    // Takes the next bytes of the stream; returns the output samples (per
    // channel) they complete.
    std::uint64_t Feed(const std::uint8_t* bytes, std::size_t count);

    bool MetadataComplete() const { return metadata_complete_; }
    const StreamInfo& Info() const { return info_; }
    std::uint64_t BytesFed() const { return fed_; }
    // Output samples per second once known (44100 before).
    std::uint32_t SampleRate() const { return info_.sample_rate_hz ? info_.sample_rate_hz : 44100; }

private:
    enum class Kind { Unknown, Mpeg, Adts, Adif, Mp4, Raw };
    void Detect();
    std::uint64_t FeedMpeg(const std::uint8_t* bytes, std::size_t count);
    std::uint64_t OversizeTagEnd(const std::uint8_t* bytes, std::size_t count);
    std::uint64_t ScanAdts();
    void ParseAdif();
    std::uint64_t EstimateSamples(std::size_t count, std::uint32_t bit_rate);
    void TakeId3(std::size_t tag_size);
    void ReadMpegTags();
    void SetTrack(const std::string& track);
    void SetRate(std::uint32_t hz);

    StreamHint hint_;
    Kind kind_ = Kind::Unknown;
    StreamInfo info_;
    bool metadata_complete_ = false;
    std::uint64_t fed_ = 0;
    // The head of the stream, kept until the tag and the first headers are read.
    std::vector<std::uint8_t> head_;
    std::size_t head_limit_ = 4u << 20;
    std::size_t tag_size_ = 0;  // bytes of the leading ID3v2 tag, once known
    bool tag_checked_ = false;
    // ADTS scanning position within pending_.
    std::vector<std::uint8_t> pending_;
    std::uint32_t first_frame_length_ = 0;
    bool constant_frames_ = true;
    double estimate_carry_ = 0;
    struct Mpg;
    std::unique_ptr<Mpg> mpg_;
    int last_bitrate_ = -1;
    std::uint64_t mpg_fed_ = 0;  // bytes given to libmpg123
    // The last bytes given to libmpg123, for a tag header split between two blocks.
    std::uint8_t tail_[9] = {};
    std::size_t tail_size_ = 0;
    // While non-zero libmpg123 skips ID3v2 tags: until an oversize tag has passed.
    std::uint64_t skip_tags_until_ = 0;
};

}  // namespace hostdeck::board
