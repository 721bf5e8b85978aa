/*
 * Turns the decoder's information payload into the page's copy and into the four display lines.
 * CopyStreamInfo reads little-endian fields through InfoBytes. It copies the file block only when
 * flags bit 0 is set and the metadata block only when the metadata type is not 0, so either block
 * left out keeps its earlier values. TrackInfo::Refresh runs that copy into copy_ and rebuilds the
 * lines. It reports through TrackInfoUpdate what the page must do besides showing them.
 * metadata_shown_, bit_rate_known_ and first_bit_rate_ carry over from one refresh to the next
 * until Clear, and ForgetStream empties the whole copy.
 */
#include "audio/track_info.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "protocol/isc_message.h"

namespace hostdeck {
namespace {

namespace off = info_offset;

// Reads the payload with bounds checks: any byte at or past n reads as 0, so a short payload
// yields zeros instead of reads past its end.
struct InfoBytes {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t U8(std::size_t at) const { return at < n ? p[at] : 0; }
    // Low byte first: the bytes 0x34, 0x12 give 0x1234.
    std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(U8(at) | (U8(at + 1) << 8)); }
    // Built from two U16 reads, so a field cut off by the payload's end gets zero high bytes.
    std::uint32_t U32(std::size_t at) const { return U16(at) | (static_cast<std::uint32_t>(U16(at + 2)) << 16); }
    // A 64-byte text field: u16 encoding, then up to 62 bytes ending at the first NUL.
    std::string Text(std::size_t at, std::uint16_t& encoding) const {
        encoding = U16(at);
        std::string s;
        // 62 is the 64-byte field less its 2-byte encoding; a field with no NUL yields all 62
        // bytes, kept undecoded.
        for (std::size_t i = 0; i < 62; ++i) {
            const std::uint8_t c = U8(at + 2 + i);
            if (c == 0) break;
            s.push_back(static_cast<char>(c));
        }
        return s;
    }
};

// Unknown codec codes give "", so the type line then opens with the rate text alone.
const char* CodecName(std::uint8_t codec) {
    switch (codec) {
        case 1: return "MP3";
        case 2: return "AAC";
        case 3: return "aacPlus";
        case 4: return "Enhanced aacPlus";
    }
    return "";
}

// The decoder's sample-rate codes (the index is the code): the rate and how the track
// type line shows it.
struct InfoSampleRate {
    std::uint32_t hz;
    const char* text;
};
constexpr InfoSampleRate kInfoSampleRates[] = {
    {8000, ", 8 kHz"},   {11025, ", 11.025 kHz"}, {12000, ", 12 kHz"},   {16000, ", 16 kHz"}, {22050, ", 22.05 kHz"},
    {24000, ", 24 kHz"}, {32000, ", 32 kHz"},     {44100, ", 44.1 kHz"}, {48000, ", 48 kHz"},
};

// Codes 0 to 8 only; any other code gives nullptr, which RateText turns into "" and
// InfoSampleRateHz into 0.
const InfoSampleRate* FindInfoSampleRate(std::uint32_t index) {
    return index < std::size(kInfoSampleRates) ? &kInfoSampleRates[index] : nullptr;
}

const char* RateText(std::uint32_t index) {
    const InfoSampleRate* rate = FindInfoSampleRate(index);
    return rate != nullptr ? rate->text : "";
}

const char* FileTypeText(std::uint8_t type) {
    switch (type) {
        case FileAdif: return ", ADIF";
        case FileAdts: return ", ADTS";
        case FileRawMp4: return ", Raw MP4 bitstream";
        case FileLoas: return ", LOAS";
        case FileMp4: return ", MP4";
        case File3gpp: return ", 3GPP";
    }
    return "";
}

// snprintf cuts the text to 95 characters and always ends the buffer with NUL.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

std::uint32_t InfoSampleRateHz(std::uint32_t index) {
    const InfoSampleRate* rate = FindInfoSampleRate(index);
    return rate != nullptr ? rate->hz : 0;
}

// Progress counters are overwritten every time; the other two blocks only when present, so their
// fields keep values from earlier payloads.
bool CopyStreamInfo(const std::uint8_t* payload, std::size_t length, StreamInfoCopy& c) {
    if (payload == nullptr) return false;
    const InfoBytes b{payload, length};
    c.samples = b.U32(off::samples);
    c.pads = b.U32(off::pads);
    c.decoded_bytes = b.U32(off::decoded_bytes);
    // flags itself is copied only inside, so a payload with bit 0 clear leaves FileInfoValid as it
    // was.
    if (b.U8(off::flags) & 1) {
        c.flags = b.U8(off::flags);
        c.channels = b.U8(off::channels);
        c.sample_rate_index = b.U16(off::sample_rate_index);
        c.codec_type = b.U8(off::codec_type);
        c.file_type = b.U8(off::file_type);
        c.object_type = b.U8(off::object_type);
        c.feature = b.U8(off::feature);
        c.bit_rate = b.U32(off::bit_rate);
        c.file_length = b.U32(off::file_length);
        c.file_duration = b.U32(off::file_duration);
    }
    // Clear sets metadata_type to 0, so only a later payload with metadata makes it non-zero
    // again.
    if (b.U8(off::metadata_type) != 0) {
        c.metadata_type = b.U8(off::metadata_type);
        for (int i = 0; i < 3; ++i) c.metadata_version[i] = b.U8(off::metadata_version + i);
        c.metadata_pointer = b.U32(off::metadata_pointer);
        c.artist = b.Text(off::artist, c.artist_encoding);
        c.title = b.Text(off::title, c.title_encoding);
        c.album = b.Text(off::album, c.album_encoding);
        c.composer = b.Text(off::composer, c.composer_encoding);
        c.track = b.U16(off::track);
        c.tracks = b.U16(off::tracks);
        c.image_pointer = b.U32(off::image_pointer);
        c.image_size = b.U32(off::image_size);
        c.image_type = b.U8(off::image_type);
        c.image_codec = b.U8(off::image_codec);
        c.image_data_coding = b.U8(off::image_data_coding);
    }
    return true;
}

void TrackInfo::Clear() {
    track_type_.clear();
    track_name_.clear();
    track_composer_.clear();
    track_number_.clear();
    // The file information stays: the stream's "File Close" line and its pause
    // memory still need it.
    copy_.metadata_type = 0;
    metadata_shown_ = false;
    bit_rate_known_ = false;
    first_bit_rate_ = 0;
}

void TrackInfo::ForgetStream() { copy_ = StreamInfoCopy{}; }

TrackInfoUpdate TrackInfo::Refresh(const std::uint8_t* info, std::size_t infoLength, const std::string& itemName,
                                   std::uint64_t totalLength, std::uint64_t remaining) {
    TrackInfoUpdate u;
    // A null payload returns the default update, with refreshed false and nothing changed.
    if (!CopyStreamInfo(info, infoLength, copy_)) return u;
    u.refreshed = true;
    // Snapshot taken before the updates below, for the redisplay test at the end.
    const bool shownBefore = metadata_shown_, knownBefore = bit_rate_known_;
    const StreamInfoCopy& c = copy_;

    // metadata_shown_ is set just below, so the picture is requested only on the first refresh
    // that carries metadata with an image, until Clear.
    if (!metadata_shown_ && c.metadata_type != 0 && c.image_size != 0) {
        u.fetch_album_art = true;
        u.image_pointer = c.image_pointer;
        u.image_size = c.image_size;
        u.image_data_coding = c.image_data_coding;
    }
    // Rebuilt on every refresh; the elapsed time is appended further down.
    track_number_.clear();
    if (c.metadata_type != 0) {
        metadata_shown_ = true;
        track_name_ = c.title;
        // The artist is preferred; the composer field fills in when the artist is empty.
        track_composer_ = c.artist.empty() ? c.composer : c.artist;
        // Only metadata types 2 and 3 show a number: track 3 of 12 gives "Track 3 of 12 ", and
        // tracks 0 gives "Track 3 ".
        if (c.metadata_type == 2 || c.metadata_type == 3)
            track_number_ = c.tracks != 0 ? Format("Track %d of %d ", c.track, c.tracks) : Format("Track %d ", c.track);
    } else if (!metadata_shown_) {
        track_name_ = itemName;
    }
    // The first valid bit rate is latched; later rates are ignored until Clear.
    if (!bit_rate_known_ && c.FileInfoValid()) {
        bit_rate_known_ = true;
        first_bit_rate_ = c.bit_rate;
    }
    if (c.FileInfoValid()) {
        std::string type = CodecName(c.codec_type);
        type += RateText(c.sample_rate_index);
        const std::uint32_t rate = InfoSampleRateHz(c.sample_rate_index);
        if (first_bit_rate_ != 0) {
            // 128000 bps is shown as ", 128 kbps".
            type += Format(", %d kbps", static_cast<int>(first_bit_rate_ / 1000));
            // Bytes already sent, less the picture's size, both clamped at 0. 1,040,000 bytes at
            // 128000 bps give 8,320,000 / 128000 = 65 s, appended as "    1:05".
            std::uint64_t elapsed = totalLength > remaining ? totalLength - remaining : 0;
            if (c.image_size != 0) elapsed = elapsed > c.image_size ? elapsed - c.image_size : 0;
            const std::uint64_t seconds = elapsed * 8 / first_bit_rate_;
            track_number_ += Format("   %2d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
        } else {
            // With no known bit rate the line says VBR and no elapsed time is shown.
            type += " VBR";
        }
        if (c.channels == 1)
            type += ", mono";
        else if (c.channels == 2)
            type += ", stereo";
        else if (c.channels != 0)
            type += Format(", %d chan", c.channels);
        type += FileTypeText(c.file_type);
        // Only an ADTS file type asks the page to enable seeking.
        if (c.file_type == FileAdts) u.make_seekable = true;
        // The length is shown in units of 1000 bytes; kUnknownLength leaves the part out.
        if (c.file_length != kUnknownLength) type += Format(", %d K", static_cast<int>(c.file_length / 1000));
        // The duration is divided by the rate in Hz: 11,333,700 at 44100 gives ", 257 sec". A rate
        // of 0 skips the division.
        if (c.file_duration != kUnknownLength && rate != 0)
            type += Format(", %d sec", static_cast<int>(c.file_duration / rate));
        track_type_ = type;
    }
    // Redisplay is asked only when one of the two per-stream flags changed during this refresh.
    u.redisplay = shownBefore != metadata_shown_ || knownBefore != bit_rate_known_;
    return u;
}

}  // namespace hostdeck
