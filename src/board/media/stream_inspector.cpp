#include "board/media/stream_inspector.h"

#include <mpg123.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <mutex>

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

std::uint32_t SyncSafe(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0] & 0x7F) << 21) | (static_cast<std::uint32_t>(p[1] & 0x7F) << 14) |
           (static_cast<std::uint32_t>(p[2] & 0x7F) << 7) | static_cast<std::uint32_t>(p[3] & 0x7F);
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// UTF-8 (what libmpg123 hands out) to Latin-1, the chip's text encoding 0.
std::string Utf8ToLatin1(const char* text, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size && text[i] != '\0';) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        std::size_t extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            ++i;
            out.push_back('?');
            continue;
        }
        if (i + extra >= size) break;  // cut short
        bool bad = false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        i += bad ? 1 : extra + 1;
        out.push_back(bad || cp > 0xFF ? '?' : static_cast<char>(cp));
    }
    return out;
}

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

std::size_t Id3TagSize(const std::uint8_t* bytes, std::size_t size) {
    if (size < 10 || std::memcmp(bytes, "ID3", 3) != 0) return 0;
    if (bytes[3] == 0xFF || bytes[4] == 0xFF) return 0;
    for (int i = 6; i < 10; ++i)
        if (bytes[i] & 0x80) return 0;
    std::size_t total = 10 + SyncSafe(bytes + 6);
    if (bytes[3] >= 4 && (bytes[5] & 0x10)) total += 10;  // footer
    return total;
}

namespace {

// Text of an ID3v2 text frame body (encoding byte first) in Latin-1.
std::string DecodeId3Text(const std::uint8_t* body, std::size_t size) {
    if (size == 0) return {};
    const std::uint8_t encoding = body[0];
    std::string out;
    if (encoding == 0) {
        for (std::size_t i = 1; i < size && body[i] != 0; ++i) out.push_back(static_cast<char>(body[i]));
    } else if (encoding == 3) {
        out = Utf8ToLatin1(reinterpret_cast<const char*>(body + 1), size - 1);
    } else if (encoding == 1 || encoding == 2) {
        std::size_t i = 1;
        bool big_endian = encoding == 2;
        if (encoding == 1 && i + 1 < size) {
            if (body[i] == 0xFE && body[i + 1] == 0xFF)
                big_endian = true, i += 2;
            else if (body[i] == 0xFF && body[i + 1] == 0xFE)
                i += 2;
        }
        for (; i + 1 < size; i += 2) {
            const unsigned unit = big_endian ? (body[i] << 8) | body[i + 1] : (body[i + 1] << 8) | body[i];
            if (unit == 0) break;
            out.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
        }
    }
    return out;
}

// Bytes of a tag or frame with unsynchronisation undone, and the tag offset each came
// from. Without unsynchronisation they are the stored bytes themselves: nothing is
// copied (tags with pictures are large, and are walked for every stream).
class CleanBytes {
public:
    // The stored bytes [from, to) of `source`, whose byte k lies at tag offset origin(k).
    template <typename Origin>
    CleanBytes(const std::uint8_t* source, std::size_t from, std::size_t to, bool unsynchronised, Origin origin) {
        bool pairs = false;
        if (unsynchronised)
            for (std::size_t i = from; i + 1 < to && !pairs; ++i) pairs = source[i] == 0xFF && source[i + 1] == 0x00;
        if (!pairs) {
            data_ = source + from;
            size_ = to - from;
            first_ = from < to ? origin(from) : 0;
            contiguous_ = from >= to || origin(to - 1) - first_ == to - 1 - from;
            if (!contiguous_)
                for (std::size_t i = from; i < to; ++i) origin_.push_back(origin(i));
            return;
        }
        copy_.reserve(to - from);
        origin_.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            copy_.push_back(source[i]);
            origin_.push_back(origin(i));
            if (source[i] == 0xFF && i + 1 < to && source[i + 1] == 0x00) ++i;
        }
        data_ = copy_.data();
        size_ = copy_.size();
        contiguous_ = false;
    }
    CleanBytes(const CleanBytes&) = delete;
    CleanBytes& operator=(const CleanBytes&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::uint8_t operator[](std::size_t k) const { return data_[k]; }
    std::uint32_t Origin(std::size_t k) const {
        return contiguous_ ? first_ + static_cast<std::uint32_t>(k) : origin_[k];
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t first_ = 0;
    bool contiguous_ = true;
    std::vector<std::uint8_t> copy_;
    std::vector<std::uint32_t> origin_;
};

bool IsOneOf(const std::uint8_t* id, std::size_t id_size, std::initializer_list<const char*> ids) {
    for (const char* candidate : ids)
        if (std::strlen(candidate) == id_size && std::memcmp(id, candidate, id_size) == 0) return true;
    return false;
}

}  // namespace

Id3Tag ParseId3Tag(const std::uint8_t* tag, std::size_t size) {
    Id3Tag result;
    const std::size_t tag_size = Id3TagSize(tag, size);
    if (tag_size == 0 || tag_size > size) return result;
    const int major = tag[3];
    if (major < 2 || major > 4) return result;
    result.valid = true;
    const bool tag_unsync = (tag[5] & 0x80) != 0;
    const std::size_t body_end = 10 + SyncSafe(tag + 6);

    // Undo a tag-wide unsynchronisation (before v2.4), remembering where each clean byte came from.
    const CleanBytes clean(tag, 10, body_end, tag_unsync && major < 4,
                           [](std::size_t i) { return static_cast<std::uint32_t>(i); });
    std::size_t pos = 0;
    // Extended header.
    if (major >= 3 && (tag[5] & 0x40)) {
        if (clean.size() < 4) return result;
        pos = major == 4 ? SyncSafe(clean.data()) : BigEndian32(clean.data()) + std::size_t{4};
    }
    const std::size_t header_size = major == 2 ? 6 : 10;
    const std::size_t id_size = major == 2 ? 3 : 4;
    while (pos + header_size <= clean.size()) {
        const std::uint8_t* h = clean.data() + pos;
        if (h[0] == 0) break;  // padding
        std::uint32_t frame_size = 0;
        std::uint16_t flags = 0;
        if (major == 2) {
            frame_size = (static_cast<std::uint32_t>(h[3]) << 16) | (h[4] << 8) | h[5];
        } else {
            frame_size = major == 4 ? SyncSafe(h + 4) : BigEndian32(h + 4);
            flags = static_cast<std::uint16_t>((h[8] << 8) | h[9]);
        }
        const std::size_t data_start = pos + header_size;
        if (frame_size > clean.size() - data_start) break;
        pos = data_start + frame_size;

        std::size_t p = data_start;
        const std::size_t end = data_start + frame_size;
        bool frame_unsync = tag_unsync;
        if (major == 4) {
            if (flags & 0x000C) continue;  // compressed or encrypted: not readable here
            if (flags & 0x0040) p += 1;    // grouping identity
            if (flags & 0x0001) p += 4;    // data length indicator
            frame_unsync = (flags & 0x0002) != 0 || tag_unsync;
        }
        if (p >= end) continue;
        std::string* text = nullptr;
        if (IsOneOf(h, id_size, {"TIT2", "TT2"})) text = &result.title;
        if (IsOneOf(h, id_size, {"TPE1", "TP1"})) text = &result.artist;
        if (IsOneOf(h, id_size, {"TALB", "TAL"})) text = &result.album;
        if (IsOneOf(h, id_size, {"TCOM", "TCM"})) text = &result.composer;
        if (IsOneOf(h, id_size, {"TRCK", "TRK"})) text = &result.track;
        const bool picture_frame = IsOneOf(h, id_size, {"APIC", "PIC"}) && !result.picture.found;
        if (text == nullptr && !picture_frame) continue;
        // The frame body may itself be unsynchronised (v2.4): read it cleaned, with a
        // map back to tag offsets.
        const CleanBytes body(clean.data(), p, end, frame_unsync && major == 4,
                              [&clean](std::size_t i) { return clean.Origin(i); });
        if (text != nullptr) {
            *text = DecodeId3Text(body.data(), body.size());
            continue;
        }

        Id3PictureLocation& picture = result.picture;
        std::size_t q = 0;
        const std::uint8_t encoding = body[q++];
        if (major == 2) {
            if (q + 3 > body.size()) continue;
            picture.mime.assign(reinterpret_cast<const char*>(body.data() + q), 3);
            q += 3;
        } else {
            const std::size_t mime_start = q;
            while (q < body.size() && body[q] != 0) ++q;
            picture.mime.assign(reinterpret_cast<const char*>(body.data() + mime_start), q - mime_start);
            ++q;
        }
        if (q >= body.size()) continue;
        picture.picture_type = body[q++];
        // Description, terminated by one or two zero bytes by encoding.
        if (encoding == 1 || encoding == 2) {
            while (q + 1 < body.size() && !(body[q] == 0 && body[q + 1] == 0)) q += 2;
            q += 2;
        } else {
            while (q < body.size() && body[q] != 0) ++q;
            q += 1;
        }
        if (q > body.size()) continue;
        picture.found = true;
        picture.offset = q < body.size() ? body.Origin(q) : clean.Origin(end - 1) + 1;
        picture.size = clean.Origin(end - 1) + 1 - picture.offset;
        picture.unsynchronised = frame_unsync;
    }
    return result;
}

Id3PictureLocation LocateId3Picture(const std::uint8_t* tag, std::size_t size) {
    return ParseId3Tag(tag, size).picture;
}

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
