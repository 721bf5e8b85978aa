#include "board/media/stream_inspector.h"

#include <mpg123.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "board/media/big_endian.h"
#include "board/media/id3_tags.h"

namespace hostdeck::board {

namespace {

std::uint16_t RateIndex(std::uint32_t hz) {
    static constexpr std::uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (std::uint16_t i = 0; i < 9; ++i)
        if (kRates[i] == hz) return i;
    return 9;  // not one the chip plays
}

constexpr std::size_t kAdifHeaderBytes = 64;

constexpr std::uint32_t kAacRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                         16000, 12000, 11025, 8000,  7350,  0,     0,     0};

struct BitReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t bit = 0;
    bool overrun = false;
    std::uint32_t Read(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (bit / 8 >= size) {
                overrun = true;
                return 0;
            }
            v = (v << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
            ++bit;
        }
        return v;
    }
};

void InitMpg123Once() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

namespace {

// A new libmpg123 handle costs far more than inspecting a short stream (its tables and
// buffers are built and cleared), so closed handles are kept for the next inspector.
// Closing resets every stream state; the parameters each inspector sets are the same.
class HandlePool {
public:
    static HandlePool& Instance() {
        static HandlePool* pool = new HandlePool;  // handles stay reachable until exit
        return *pool;
    }
    mpg123_handle* Take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                mpg123_handle* handle = idle_.back();
                idle_.pop_back();
                return handle;
            }
        }
        InitMpg123Once();
        int err = 0;
        return mpg123_new(nullptr, &err);
    }
    void Give(mpg123_handle* handle) {
        mpg123_close(handle);
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.size() < kMaxIdle) {
            idle_.push_back(handle);
            return;
        }
        mpg123_delete(handle);
    }

private:
    static constexpr std::size_t kMaxIdle = 8;
    std::mutex mutex_;
    std::vector<mpg123_handle*> idle_;
};

}  // namespace

struct StreamInspector::Mpg {
    mpg123_handle* handle = nullptr;
    bool format_seen = false;
    ~Mpg() {
        if (handle) HandlePool::Instance().Give(handle);
    }
};

StreamInspector::StreamInspector(StreamHint hint, std::uint8_t channels, std::uint32_t sample_rate,
                                 std::uint8_t object_type)
    : hint_(hint) {
    if (hint == StreamHint::RawMp4) {
        kind_ = Kind::Raw;
        info_.file_info_valid = true;
        info_.codec_type = 2;
        info_.file_type = 5;
        info_.channels = channels;
        info_.object_type = object_type ? object_type : 2;
        SetRate(sample_rate);
        // Bare access units carry no tag.
        metadata_complete_ = true;
        tag_checked_ = true;
    }
}

StreamInspector::~StreamInspector() = default;

void StreamInspector::SetRate(std::uint32_t hz) {
    info_.sample_rate_hz = hz;
    info_.sample_rate_index = RateIndex(hz);
}

std::uint64_t StreamInspector::EstimateSamples(std::size_t count, std::uint32_t bit_rate) {
    if (bit_rate == 0) bit_rate = 128000;
    estimate_carry_ += static_cast<double>(count) * 8.0 / bit_rate * SampleRate();
    const auto whole = static_cast<std::uint64_t>(estimate_carry_);
    estimate_carry_ -= static_cast<double>(whole);
    return whole;
}

std::uint64_t StreamInspector::Feed(const std::uint8_t* bytes, std::size_t count) {
    fed_ += count;
    if (kind_ == Kind::Raw) return EstimateSamples(count, 0);

    // The head is needed until the tag, the container and the first frame are known.
    const bool keep_head =
        head_.size() < head_limit_ && (kind_ == Kind::Unknown || !metadata_complete_ || !info_.file_info_valid);
    if (keep_head) {
        const std::size_t room = head_limit_ - head_.size();
        head_.insert(head_.end(), bytes, bytes + std::min(room, count));
    }
    if (!tag_checked_ && head_.size() >= 10) {
        tag_checked_ = true;
        tag_size_ = Id3TagSize(head_.data(), head_.size());
        if (tag_size_ == 0) metadata_complete_ = true;
    }
    if (!tag_checked_) return 0;
    if (tag_size_ > 0 && info_.metadata_type == 0 && head_.size() >= tag_size_) TakeId3(tag_size_);
    if (tag_size_ > 0 && info_.metadata_type == 0 && head_.size() >= head_limit_) {
        // A tag larger than we keep: give up on it rather than wait forever.
        metadata_complete_ = true;
    }

    std::uint64_t samples = 0;
    if (kind_ == Kind::Unknown) {
        if (head_.size() < tag_size_ + 8 && keep_head) return 0;
        Detect();
        if (kind_ == Kind::Unknown) return 0;
        // Replay what came before detection.
        switch (kind_) {
            case Kind::Mpeg: return FeedMpeg(head_.data(), head_.size());
            case Kind::Adts:
                pending_.assign(head_.begin() + static_cast<std::ptrdiff_t>(std::min(tag_size_, head_.size())),
                                head_.end());
                return ScanAdts();
            case Kind::Adif:
                ParseAdif();
                return EstimateSamples(head_.size() - std::min(tag_size_, head_.size()), info_.bit_rate);
            default: return EstimateSamples(head_.size(), info_.bit_rate);
        }
    }
    switch (kind_) {
        case Kind::Mpeg: samples = FeedMpeg(bytes, count); break;
        case Kind::Adts:
            pending_.insert(pending_.end(), bytes, bytes + count);
            samples = ScanAdts();
            break;
        default: samples = EstimateSamples(count, info_.bit_rate); break;
    }
    return samples;
}

void StreamInspector::Detect() {
    const std::size_t at = tag_size_;
    if (head_.size() < at + 8) {
        // Not enough after the tag yet (or an oversized tag): wait, or guess from the hint.
        if (head_.size() < head_limit_) return;
        kind_ = hint_ == StreamHint::Aac ? Kind::Adts : Kind::Mpeg;
        return;
    }
    const std::uint8_t* p = head_.data() + at;
    if (std::memcmp(p, "ADIF", 4) == 0) {
        // The header with its program configuration: wait until it is all here.
        if (head_.size() - at < kAdifHeaderBytes && head_.size() < head_limit_) return;
        kind_ = Kind::Adif;
    } else if (std::memcmp(p + 4, "ftyp", 4) == 0) {
        kind_ = Kind::Mp4;
        info_.file_info_valid = true;
        info_.codec_type = 2;
        info_.file_type = 7;
    } else if (p[0] == 0xFF && (p[1] & 0xF6) == 0xF0) {
        kind_ = Kind::Adts;
    } else {
        kind_ = hint_ == StreamHint::Aac ? Kind::Adts : Kind::Mpeg;
    }
}

std::uint64_t StreamInspector::FeedMpeg(const std::uint8_t* bytes, std::size_t count) {
    if (!mpg_) {
        mpg_ = std::make_unique<Mpg>();
        mpg_->handle = HandlePool::Instance().Take();
        if (!mpg_->handle) return 0;
        mpg123_param(mpg_->handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_PICTURE, 0.0);
        // The chip plays every frame it gets: no encoder delay or padding is trimmed.
        mpg123_param(mpg_->handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0.0);
        if (mpg123_open_feed(mpg_->handle) != MPG123_OK) return 0;
    }
    if (!mpg_->handle) return 0;
    // libmpg123 reads an ID3v2 tag whole before it goes on: it allocates the size the
    // header declares, and in feed mode does so again on every block until the tag is
    // all there. A tag declaring more than we would keep is skipped instead, so a damaged
    // header cannot make each block cost hundreds of megabytes. Once all its bytes have
    // been given (libmpg123 has skipped it then), later tags are read again.
    if (skip_tags_until_ != 0 && mpg_fed_ >= skip_tags_until_) {
        skip_tags_until_ = 0;
        mpg123_param(mpg_->handle, MPG123_REMOVE_FLAGS, MPG123_SKIP_ID3V2, 0.0);
    }
    if (const std::uint64_t end = OversizeTagEnd(bytes, count); end > skip_tags_until_) {
        if (skip_tags_until_ == 0) mpg123_param(mpg_->handle, MPG123_ADD_FLAGS, MPG123_SKIP_ID3V2, 0.0);
        skip_tags_until_ = end;
    }
    mpg_fed_ += count;
    if (mpg123_feed(mpg_->handle, bytes, count) != MPG123_OK) return 0;
    std::uint64_t samples = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        const int rc = mpg123_framebyframe_next(mpg_->handle);
        if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) break;
        if (rc == MPG123_NEW_FORMAT) mpg_->format_seen = true;
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
            if (rc == MPG123_ERR) break;
            continue;
        }
        struct mpg123_frameinfo2 fi {};
        if (mpg123_info2(mpg_->handle, &fi) == MPG123_OK) {
            const int spf = mpg123_spf(mpg_->handle);
            if (spf > 0) samples += static_cast<std::uint64_t>(spf);
            if (!info_.file_info_valid) {
                info_.file_info_valid = true;
                info_.codec_type = 1;
                info_.file_type = 0;
                info_.channels = fi.mode == MPG123_M_MONO ? 1 : 2;
                info_.object_type = static_cast<std::uint8_t>(fi.layer);
                SetRate(static_cast<std::uint32_t>(fi.rate));
                // Constant until a frame says otherwise; a "Xing" header (not "Info") marks VBR.
                info_.bit_rate = static_cast<std::uint32_t>(fi.bitrate) * 1000u;
                // The Xing/Info header, when present, gives length and duration.
                const off_t total = mpg123_length(mpg_->handle);
                if (total > 0) info_.duration_samples = static_cast<std::uint32_t>(total);
                const std::size_t at = tag_size_;
                if (head_.size() > at + 200) {
                    const std::uint8_t* f = head_.data() + at;
                    const std::size_t span = std::min<std::size_t>(head_.size() - at, 200) - 16;
                    for (std::size_t i = 4; i < span; ++i) {
                        if (std::memcmp(f + i, "Xing", 4) == 0 || std::memcmp(f + i, "Info", 4) == 0) {
                            if (f[i] == 'X') info_.bit_rate = 0;
                            const std::uint32_t flags = BigEndian32(f + i + 4);
                            std::size_t q = i + 8;
                            if (flags & 1) q += 4;
                            if ((flags & 2) && q + 4 <= head_.size() - at)
                                info_.file_length = static_cast<std::uint32_t>(at) + BigEndian32(f + q);
                            break;
                        }
                    }
                }
                ReadMpegTags();
            } else if (last_bitrate_ >= 0 && fi.bitrate != last_bitrate_) {
                info_.bit_rate = 0;  // frame rates differ: variable after all
            }
            last_bitrate_ = fi.bitrate;
        }
        if (mpg123_meta_check(mpg_->handle) & MPG123_NEW_ID3) ReadMpegTags();
    }
    return samples;
}

// Where the furthest-reaching tag larger than head_limit_ whose header starts in these
// bytes (or in the previous block's last bytes) ends, counted in bytes given to
// libmpg123; 0 when there is none.
std::uint64_t StreamInspector::OversizeTagEnd(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t end = 0;
    const auto check = [this, &end](const std::uint8_t* p, std::size_t available, std::uint64_t at) {
        const std::size_t size = Id3TagSize(p, available);
        if (size > head_limit_) end = std::max<std::uint64_t>(end, at + size);
    };
    // Headers that begin in the previous block.
    std::uint8_t joint[sizeof(tail_) * 2];
    const std::size_t from_block = std::min(count, sizeof(tail_));
    std::memcpy(joint, tail_, tail_size_);
    std::memcpy(joint + tail_size_, bytes, from_block);
    const std::size_t joint_size = tail_size_ + from_block;
    for (std::size_t i = 0; i < tail_size_; ++i) check(joint + i, joint_size - i, mpg_fed_ - tail_size_ + i);
    const std::uint8_t* const stop = bytes + count;
    for (const std::uint8_t* p = bytes; p < stop; ++p) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, 'I', static_cast<std::size_t>(stop - p)));
        if (p == nullptr) break;
        check(p, static_cast<std::size_t>(stop - p), mpg_fed_ + static_cast<std::uint64_t>(p - bytes));
    }
    // Keep the newest bytes for the next block.
    tail_size_ = std::min(joint_size, sizeof(tail_));
    if (count >= sizeof(tail_))
        std::memcpy(tail_, stop - sizeof(tail_), sizeof(tail_));
    else
        std::memmove(tail_, joint + joint_size - tail_size_, tail_size_);
    return end;
}

void StreamInspector::ReadMpegTags() {
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if (mpg123_id3(mpg_->handle, &v1, &v2) != MPG123_OK || v2 == nullptr) return;
    auto text = [](const mpg123_string* s) { return s && s->p ? Utf8ToLatin1(s->p, s->fill) : std::string(); };
    info_.title = text(v2->title);
    info_.artist = text(v2->artist);
    info_.album = text(v2->album);
    for (std::size_t i = 0; i < v2->texts; ++i) {
        const mpg123_text& t = v2->text[i];
        if (std::memcmp(t.id, "TCOM", 4) == 0) info_.composer = text(&t.text);
        if (std::memcmp(t.id, "TRCK", 4) == 0) SetTrack(text(&t.text));
    }
    if (info_.metadata_type == 0) info_.metadata_type = 2;
}

// "3" or "3/12": the track and the number of tracks.
void StreamInspector::SetTrack(const std::string& track) {
    unsigned a = 0, b = 0;
    const char* p = track.c_str();
    while (*p >= '0' && *p <= '9') a = std::min(a * 10 + static_cast<unsigned>(*p++ - '0'), 65535u);
    if (*p == '/') {
        ++p;
        while (*p >= '0' && *p <= '9') b = std::min(b * 10 + static_cast<unsigned>(*p++ - '0'), 65535u);
    }
    info_.track = static_cast<std::uint16_t>(a);
    info_.track_count = static_cast<std::uint16_t>(b);
}

void StreamInspector::TakeId3(std::size_t tag_size) {
    info_.metadata_type = 2;
    info_.metadata_version[0] = 2;
    info_.metadata_version[1] = head_[3];
    info_.metadata_version[2] = head_[4];
    info_.metadata_pointer = 0;
    const Id3Tag tag = ParseId3Tag(head_.data(), tag_size);
    info_.title = tag.title;
    info_.artist = tag.artist;
    info_.album = tag.album;
    info_.composer = tag.composer;
    SetTrack(tag.track);
    const Id3PictureLocation& picture = tag.picture;
    if (picture.found) {
        info_.image_pointer = picture.offset;
        info_.image_size = picture.size;
        info_.image_type = picture.picture_type;
        info_.image_coding = picture.unsynchronised ? 1 : 0;
        std::string mime = picture.mime;
        std::transform(mime.begin(), mime.end(), mime.begin(), [](unsigned char c) { return std::tolower(c); });
        info_.image_codec =
            (mime.find("jp") != std::string::npos) ? 1 : (mime.find("png") != std::string::npos ? 2 : 0);
    }
    if (mpg_ && mpg_->handle) ReadMpegTags();
    metadata_complete_ = true;
}

std::uint64_t StreamInspector::ScanAdts() {
    std::uint64_t samples = 0;
    std::size_t pos = 0;
    while (pos + 7 <= pending_.size()) {
        const std::uint8_t* h = pending_.data() + pos;
        if (!(h[0] == 0xFF && (h[1] & 0xF6) == 0xF0)) {
            ++pos;
            continue;
        }
        const std::uint32_t frame_length =
            ((h[3] & 0x03u) << 11) | (static_cast<std::uint32_t>(h[4]) << 3) | (h[5] >> 5);
        const std::uint32_t rate = kAacRates[(h[2] >> 2) & 0x0F];
        if (frame_length < 7 || rate == 0) {
            ++pos;
            continue;
        }
        if (pos + frame_length > pending_.size()) break;
        const std::uint32_t blocks = (h[6] & 0x03u) + 1;
        if (!info_.file_info_valid) {
            info_.file_info_valid = true;
            info_.codec_type = 2;
            info_.file_type = 4;
            info_.object_type = static_cast<std::uint8_t>((h[2] >> 6) + 1);
            info_.channels = static_cast<std::uint8_t>(((h[2] & 0x01) << 2) | (h[3] >> 6));
            SetRate(rate);
            first_frame_length_ = frame_length;
            info_.bit_rate =
                static_cast<std::uint32_t>(static_cast<double>(frame_length) * 8.0 * rate / (1024.0 * blocks));
        } else if (frame_length != first_frame_length_ && constant_frames_) {
            constant_frames_ = false;
            info_.bit_rate = 0;
        }
        samples += 1024ull * blocks;
        pos += frame_length;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
    return samples;
}

void StreamInspector::ParseAdif() {
    const std::size_t at = std::min(tag_size_, head_.size());
    BitReader r{head_.data() + at, head_.size() - at};
    r.Read(32);                 // "ADIF"
    if (r.Read(1)) r.Read(72);  // copyright id
    r.Read(1);                  // original/copy
    r.Read(1);                  // home
    const std::uint32_t bitstream_type = r.Read(1);
    const std::uint32_t bit_rate = r.Read(23);
    r.Read(4);  // number of program config elements - 1: the first one describes the stream
    if (bitstream_type == 0) r.Read(20);
    r.Read(4);  // element instance tag
    const std::uint32_t object = r.Read(2);
    const std::uint32_t rate_index = r.Read(4);
    const std::uint32_t front = r.Read(4), side = r.Read(4), back = r.Read(4), lfe = r.Read(2);
    r.Read(3);  // assoc data
    r.Read(4);  // valid cc
    std::uint32_t channels = lfe;
    for (std::uint32_t i = 0; i < front + side + back; ++i) channels += r.Read(1) ? 2 : 1, r.Read(4);
    info_.file_info_valid = true;
    info_.codec_type = 2;
    info_.file_type = 3;
    info_.object_type = static_cast<std::uint8_t>(object + 1);
    info_.bit_rate = bitstream_type == 0 ? bit_rate : 0;  // variable-rate streams give a peak only
    SetRate(kAacRates[rate_index & 0x0F]);
    info_.channels = r.overrun ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(channels, 255));
}

}  // namespace hostdeck::board
