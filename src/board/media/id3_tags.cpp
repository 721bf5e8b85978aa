/*
 * Reads ID3v2.2 to v2.4 tags: the tag's total size, five text frames turned into Latin-1, and
 * where the first picture frame's data lies in the stored bytes. ParseId3Tag checks the header
 * through Id3TagSize, undoes tag-wide unsynchronisation with CleanBytes, then walks the frames in
 * those cleaned bytes. A v2.4 frame's own unsynchronisation is undone by a second CleanBytes built
 * on the first, whose Origin chains back through the first, so picture offsets always refer to raw
 * tag bytes. Characters without a Latin-1 form become '?'.
 */
#include "board/media/id3_tags.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "board/media/big_endian.h"

namespace hostdeck::board {

namespace {

// Uses 7 bits of each byte and ignores the top bit; e.g. 00 00 02 01 gives (2 << 7) | 1 = 257.
std::uint32_t SyncSafe(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0] & 0x7F) << 21) | (static_cast<std::uint32_t>(p[1] & 0x7F) << 14) |
           (static_cast<std::uint32_t>(p[2] & 0x7F) << 7) | static_cast<std::uint32_t>(p[3] & 0x7F);
}

}  // namespace

// Stops at size or at the first NUL byte, whichever comes first.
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
            // A stray continuation byte or invalid lead byte becomes one '?' and only that byte is
            // skipped.
            ++i;
            out.push_back('?');
            continue;
        }
        // A sequence whose continuation bytes would run past size ends the output instead of
        // giving '?'.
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
        // On a bad continuation byte only the lead is consumed, so that byte is read again as a
        // new lead.
        i += bad ? 1 : extra + 1;
        // E.g. C3 A9 gives 0xE9 and is kept; E2 82 AC gives 0x20AC, which is above 0xFF, so '?'.
        out.push_back(bad || cp > 0xFF ? '?' : static_cast<char>(cp));
    }
    return out;
}

std::size_t Id3TagSize(const std::uint8_t* bytes, std::size_t size) {
    if (size < 10 || std::memcmp(bytes, "ID3", 3) != 0) return 0;
    // Version bytes of 0xFF and size bytes with the top bit set are rejected, since a real header
    // never has them.
    if (bytes[3] == 0xFF || bytes[4] == 0xFF) return 0;
    for (int i = 6; i < 10; ++i)
        if (bytes[i] & 0x80) return 0;
    std::size_t total = 10 + SyncSafe(bytes + 6);
    // Only v2.4 and later have the footer flag; it adds another 10 bytes after the body.
    if (bytes[3] >= 4 && (bytes[5] & 0x10)) total += 10;  // footer
    return total;
}

namespace {

// Text of an ID3v2 text frame body (encoding byte first) in Latin-1.
std::string DecodeId3Text(const std::uint8_t* body, std::size_t size) {
    // Encoding 0 is copied up to its first zero byte, 3 is UTF-8, 2 is UTF-16 big-endian, and 1 is
    // UTF-16 read little-endian unless a byte-order mark says otherwise. Any other encoding gives
    // empty text.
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
            // Each 16-bit unit is one character; units of 0x100 and above, including each half of
            // a surrogate pair, become '?'.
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
        // When unsynchronisation is requested but no FF 00 pair occurs, nothing needs removing and
        // the stored bytes are used as they are.
        bool pairs = false;
        if (unsynchronised)
            for (std::size_t i = from; i + 1 < to && !pairs; ++i) pairs = source[i] == 0xFF && source[i + 1] == 0x00;
        if (!pairs) {
            data_ = source + from;
            size_ = to - from;
            first_ = from < to ? origin(from) : 0;
            // Origins rise with k, so when the last origin lies exactly to - 1 - from past the
            // first, every step is one and Origin can add k to first_ instead of keeping a table.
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
            // Keeps FF and drops the 00 that follows it; e.g. FF 00 E0 becomes FF E0 with origins
            // 0 and 2.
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
    // Maps an index into the cleaned bytes back to its offset in the stored tag.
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

// Compares the length first, so a three-character v2.2 id never matches the start of a
// four-character one.
bool IsOneOf(const std::uint8_t* id, std::size_t id_size, std::initializer_list<const char*> ids) {
    for (const char* candidate : ids)
        if (std::strlen(candidate) == id_size && std::memcmp(id, candidate, id_size) == 0) return true;
    return false;
}

}  // namespace

Id3Tag ParseId3Tag(const std::uint8_t* tag, std::size_t size) {
    Id3Tag result;
    const std::size_t tag_size = Id3TagSize(tag, size);
    // A tag longer than the bytes given is left invalid rather than read past size.
    if (tag_size == 0 || tag_size > size) return result;
    const int major = tag[3];
    if (major < 2 || major > 4) return result;
    result.valid = true;
    const bool tag_unsync = (tag[5] & 0x80) != 0;
    // The body ends before any footer, which the walk never reads.
    const std::size_t body_end = 10 + SyncSafe(tag + 6);

    // Undo a tag-wide unsynchronisation (before v2.4), remembering where each clean byte came from.
    const CleanBytes clean(tag, 10, body_end, tag_unsync && major < 4,
                           [](std::size_t i) { return static_cast<std::uint32_t>(i); });
    std::size_t pos = 0;
    // Extended header.
    if (major >= 3 && (tag[5] & 0x40)) {
        if (clean.size() < 4) return result;
        // A v2.4 extended header size is sync-safe and counts its own 4 bytes; a v2.3 size does
        // not count them, hence the added 4.
        pos = major == 4 ? SyncSafe(clean.data()) : BigEndian32(clean.data()) + std::size_t{4};
    }
    const std::size_t header_size = major == 2 ? 6 : 10;
    const std::size_t id_size = major == 2 ? 3 : 4;
    while (pos + header_size <= clean.size()) {
        const std::uint8_t* h = clean.data() + pos;
        // A zero byte where a frame id would start marks padding, so the walk ends.
        if (h[0] == 0) break;  // padding
        std::uint32_t frame_size = 0;
        std::uint16_t flags = 0;
        if (major == 2) {
            // v2.2 frame headers are 6 bytes with a 24-bit big-endian size and no flags.
            frame_size = (static_cast<std::uint32_t>(h[3]) << 16) | (h[4] << 8) | h[5];
        } else {
            frame_size = major == 4 ? SyncSafe(h + 4) : BigEndian32(h + 4);
            flags = static_cast<std::uint16_t>((h[8] << 8) | h[9]);
        }
        const std::size_t data_start = pos + header_size;
        // The loop condition keeps data_start within clean.size(), so this subtraction cannot
        // wrap; a frame claiming more bytes than remain ends the walk.
        if (frame_size > clean.size() - data_start) break;
        // pos moves past the frame before any continue below, so skipped frames never stall the
        // loop.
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
        // Nothing is left once the grouping and length fields are skipped.
        if (p >= end) continue;
        std::string* text = nullptr;
        if (IsOneOf(h, id_size, {"TIT2", "TT2"})) text = &result.title;
        if (IsOneOf(h, id_size, {"TPE1", "TP1"})) text = &result.artist;
        if (IsOneOf(h, id_size, {"TALB", "TAL"})) text = &result.album;
        if (IsOneOf(h, id_size, {"TCOM", "TCM"})) text = &result.composer;
        if (IsOneOf(h, id_size, {"TRCK", "TRK"})) text = &result.track;
        // Only the first picture frame is located; later ones are skipped.
        const bool picture_frame = IsOneOf(h, id_size, {"APIC", "PIC"}) && !result.picture.found;
        if (text == nullptr && !picture_frame) continue;
        // The frame body may itself be unsynchronised (v2.4): read it cleaned, with a
        // map back to tag offsets.
        const CleanBytes body(clean.data(), p, end, frame_unsync && major == 4,
                              [&clean](std::size_t i) { return clean.Origin(i); });
        // A repeated text frame overwrites the text of an earlier one.
        if (text != nullptr) {
            *text = DecodeId3Text(body.data(), body.size());
            continue;
        }

        Id3PictureLocation& picture = result.picture;
        std::size_t q = 0;
        // The p < end check above guarantees at least this encoding byte.
        const std::uint8_t encoding = body[q++];
        if (major == 2) {
            // v2.2 picture frames hold a 3-character image format instead of a zero-terminated
            // MIME type.
            if (q + 3 > body.size()) continue;
            picture.mime.assign(reinterpret_cast<const char*>(body.data() + q), 3);
            q += 3;
        } else {
            const std::size_t mime_start = q;
            while (q < body.size() && body[q] != 0) ++q;
            picture.mime.assign(reinterpret_cast<const char*>(body.data() + mime_start), q - mime_start);
            ++q;
        }
        // The picture type byte must be present.
        if (q >= body.size()) continue;
        picture.picture_type = body[q++];
        // Description, terminated by one or two zero bytes by encoding.
        if (encoding == 1 || encoding == 2) {
            while (q + 1 < body.size() && !(body[q] == 0 && body[q + 1] == 0)) q += 2;
            // A UTF-16 description ends at two zero bytes on an even step from its start; other
            // encodings end at one zero byte.
            q += 2;
        } else {
            while (q < body.size() && body[q] != 0) ++q;
            q += 1;
        }
        // q equal to body.size() means the picture data is empty, which still counts as found.
        if (q > body.size()) continue;
        picture.found = true;
        // With no data bytes the offset points one past the frame's last stored byte, which makes
        // the size 0.
        picture.offset = q < body.size() ? body.Origin(q) : clean.Origin(end - 1) + 1;
        // The size runs to the frame's last stored byte, so it includes any 00 bytes removed by
        // unsynchronisation; unsynchronised tells the reader they must be removed again.
        picture.size = clean.Origin(end - 1) + 1 - picture.offset;
        picture.unsynchronised = frame_unsync;
    }
    return result;
}

// Runs the full walk and keeps only the picture location.
Id3PictureLocation LocateId3Picture(const std::uint8_t* tag, std::size_t size) {
    return ParseId3Tag(tag, size).picture;
}

}  // namespace hostdeck::board
