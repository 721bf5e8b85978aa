/*
 * Locates the AAC audio configuration and the raw sample data in an MP4 file, then decodes that
 * configuration. ProbeMp4 finds "moov" by a top-level atom walk, or by ScanForMoov when that walk
 * fails. DescendToAudioConfig follows trak, mdia, minf, stbl and stsd down to the mp4a entry and
 * its esds descriptors, which yields the AudioSpecificConfig offset. The top-level "mdat" gives
 * the raw data range, and ParseAudioSpecificConfig reads the configuration bit by bit.
 * ProbeMp4Buffer and probe_audio_file wrap memory or a stdio file as a ByteSource;
 * probe_audio_file also copies results to out-parameters.
 */
#include "audio/mp4_probe.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace hostdeck {
namespace {

// Indexed by the 4-bit sampling frequency index. Indices 12 to 14 give 0; index 15 never reaches
// this table because it means an explicit 24-bit rate follows.
constexpr std::uint32_t kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                            16000, 12000, 11025, 8000,  0,     0,     0,     0};

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// start is the offset of the size field. size includes the 8-byte header, so end() is one past the
// atom's last byte.
struct Atom {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint64_t end() const { return start + size; }
};

// Walks the sibling atoms that start in [begin, end) for `type`. A header that
// cannot be read whole, or a size field of 0, 1 or below 8, ends the walk as
// not found; every step moves forward by at least 8 bytes, so the walk ends.
std::optional<Atom> FindAtom(ByteSource& source, std::uint64_t begin, std::uint64_t end, const char* type) {
    std::uint64_t pos = begin;
    while (pos < end && end - pos >= 8) {
        std::uint8_t header[8];
        if (source.ReadAt(pos, header, 8) != 8) return std::nullopt;
        const std::uint32_t size = BigEndian32(header);
        if (size < 8) return std::nullopt;
        // The size returned is the stored one and may reach past the parent or the file, so
        // callers clamp it to the file size.
        if (std::memcmp(header + 4, type, 4) == 0) return Atom{pos, size};
        pos += size;
    }
    return std::nullopt;
}

// Reads descriptor bytes forward from a position, never past `limit`.
class Cursor {
public:
    Cursor(ByteSource& source, std::uint64_t pos, std::uint64_t limit) : source_(source), pos_(pos), limit_(limit) {}

    // At the limit or on a short read this returns false and leaves pos_ where it was.
    bool Byte(std::uint8_t& out) {
        if (pos_ >= limit_ || source_.ReadAt(pos_, &out, 1) != 1) return false;
        ++pos_;
        return true;
    }
    bool Skip(std::uint64_t n) {
        // The check compares n against the room left, so pos_ + n cannot overflow. A pos_ already
        // past limit_ counts as having no room.
        if (n > limit_ - std::min(pos_, limit_)) return false;
        pos_ += n;
        return true;
    }
    // Descriptor size: 7 bits per byte, high bit set on all but the last (at most 4 bytes).
    bool ExpandableLength(std::uint32_t& out) {
        // Worked: bytes 0x81 0x05 give (1 << 7) | 5 = 133. Four bytes that all have the high bit
        // set fail.
        out = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b;
            if (!Byte(b)) return false;
            out = (out << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) return true;
        }
        return false;
    }
    std::uint64_t pos() const { return pos_; }

private:
    ByteSource& source_;
    std::uint64_t pos_;
    std::uint64_t limit_;
};

// From a "moov" atom down to the first byte of the AudioSpecificConfig.
ProbeFailure DescendToAudioConfig(ByteSource& source, const Atom& moov, std::uint64_t& ascOffset) {
    const std::uint64_t fileSize = source.Size();
    Atom parent = moov;
    // Each name is looked up as the first matching child of the atom before it, so only the first
    // "trak" is ever examined.
    static const char* const kChain[] = {"trak", "mdia", "minf", "stbl", "stsd"};
    for (const char* type : kChain) {
        // The child walk stays inside both the parent and the file, even when the parent's size
        // field overstates its length.
        const std::uint64_t end = std::min(parent.end(), fileSize);
        auto child = FindAtom(source, parent.start + 8, end, type);
        if (!child) return ProbeFailure::NoTrack;
        parent = *child;
    }
    const Atom& stsd = parent;

    // stsd header, version and flags, entry count; then the first sample entry.
    const std::uint64_t entry = stsd.start + 16;
    std::uint8_t header[8];
    // Only the type of the first sample entry is checked; its size field is not used.
    if (source.ReadAt(entry, header, 8) != 8 || std::memcmp(header + 4, "mp4a", 4) != 0) return ProbeFailure::NotMp4a;

    // The mp4a entry's fixed part is 36 bytes; its first child must be "esds".
    const std::uint64_t esdsStart = entry + 36;
    // Worked: an entry starting at 200 puts the expected esds header at 236.
    if (source.ReadAt(esdsStart, header, 8) != 8 || std::memcmp(header + 4, "esds", 4) != 0)
        return ProbeFailure::NoEsds;
    const std::uint32_t esdsSize = BigEndian32(header);
    // An esds atom smaller than 12 bytes (header plus version and flags) cannot hold a descriptor.
    if (esdsSize < 12) return ProbeFailure::NoEsds;
    // Descriptor bytes are read from just after the esds version and flags, and never past the
    // esds atom or the file.
    Cursor c(source, esdsStart + 12, std::min<std::uint64_t>(esdsStart + esdsSize, fileSize));

    std::uint8_t tag = 0, flags = 0, b = 0;
    std::uint32_t length = 0;
    // ES_Descriptor
    if (!c.Byte(tag) || tag != 3 || !c.ExpandableLength(length) || !c.Skip(2) || !c.Byte(flags))
        return ProbeFailure::BadDescriptor;
    // Flag 0x80 means a 2-byte id of a depended-on stream follows and must be skipped.
    if ((flags & 0x80) && !c.Skip(2)) return ProbeFailure::BadDescriptor;
    // Flag 0x40 means a URL follows: one length byte, then that many bytes.
    if (flags & 0x40) {
        std::uint8_t urlLength = 0;
        if (!c.Byte(urlLength) || !c.Skip(urlLength)) return ProbeFailure::BadDescriptor;
    }
    // DecoderConfigDescriptor: objectTypeIndication, stream type (reserved bit set),
    // buffer size, maximum and average bit rate.
    if (!c.Byte(tag) || tag != 4 || !c.ExpandableLength(length) || !c.Skip(1) || !c.Byte(b) || (b & 1) == 0 ||
        !c.Skip(3 + 4 + 4))
        return ProbeFailure::BadDescriptor;
    // DecoderSpecificInfo: the AudioSpecificConfig follows its length.
    if (!c.Byte(tag) || tag != 5 || !c.ExpandableLength(length)) return ProbeFailure::BadDescriptor;
    // The configuration begins at the byte right after the DecoderSpecificInfo length.
    ascOffset = c.pos();
    return ProbeFailure::None;
}

// Byte-scan fallback for files whose top-level walk does not reach "moov" (an
// unwalkable atom before it): tries each occurrence of the bytes "moov" in file
// order and keeps the first that leads to an audio configuration.
bool ScanForMoov(ByteSource& source, Atom& moov, std::uint64_t& ascOffset) {
    const std::uint64_t fileSize = source.Size();
    // Blocks are at most 1 MiB, and a smaller file is read in one block. The three extra bytes
    // make room for the carried tail.
    const std::size_t kBlock = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 1 << 20));
    std::vector<std::uint8_t> block(kBlock + 3);
    std::size_t carried = 0;       // bytes kept from the previous block
    std::uint64_t blockStart = 0;  // file offset of block[0]
    for (;;) {
        // Reading starts after the carried bytes, so they are not read a second time.
        const std::uint64_t readAt = blockStart + carried;
        if (readAt >= fileSize) break;
        const std::size_t got = source.ReadAt(readAt, block.data() + carried, kBlock);
        if (got == 0) break;
        const std::size_t filled = carried + got;
        for (std::size_t i = 0; i + 4 <= filled; ++i) {
            // The search only reaches the last position where four bytes still fit. Once i is set
            // to the hit, the loop increment resumes the search just after it.
            const void* hit = std::memchr(block.data() + i, 'm', filled - i - 3);
            if (hit == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - block.data());
            if (std::memcmp(block.data() + i, "moov", 4) != 0) continue;
            const std::uint64_t typeAt = blockStart + i;
            // A "moov" at offset 0 to 3 leaves no room for a size field before it.
            if (typeAt < 4) continue;
            std::uint8_t sizeField[4];
            // The size field may lie in the previous block, so it is read again from the source
            // rather than from the buffer.
            if (source.ReadAt(typeAt - 4, sizeField, 4) != 4) continue;
            const std::uint32_t size = BigEndian32(sizeField);
            if (size < 8) continue;
            const Atom candidate{typeAt - 4, size};
            // A candidate that fails the descent does not stop the scan. ascOffset is written only
            // when the descent succeeds.
            if (DescendToAudioConfig(source, candidate, ascOffset) == ProbeFailure::None) {
                moov = candidate;
                return true;
            }
        }
        // Keep the last three bytes so that a "moov" across two blocks is seen.
        const std::size_t keep = std::min<std::size_t>(3, filled);
        std::memmove(block.data(), block.data() + filled - keep, keep);
        // Worked: a full 1 MiB block keeps its last 3 bytes, blockStart moves on by 1 MiB minus 3,
        // and the next read starts exactly where this block ended.
        blockStart += filled - keep;
        carried = keep;
    }
    return false;
}

// Without a string, the line is printed to stdout.
void Diagnose(std::string* diagnostics, const char* line) {
    if (diagnostics != nullptr)
        diagnostics->append(line);
    else
        std::fputs(line, stdout);
}

void ReadElementList(BitReader& br, pce_element_list& list, bool withFlag) {
    for (unsigned i = 0; i < list.num_ele; ++i) {
        // withFlag reads one leading bit, stored in is_cpe, before each 4-bit tag.
        list.is_cpe[i] = withFlag ? static_cast<std::uint8_t>(br.Read(1)) : 0;
        list.tag[i] = static_cast<std::uint8_t>(br.Read(4));
    }
}

void ParseProgramConfig(BitReader& br, program_config& pce) {
    // The structure is reset first, so absent mixdown elements and unused list slots read as zero.
    pce = program_config{};
    pce.element_tag = static_cast<std::uint8_t>(br.Read(4));
    pce.profile = static_cast<std::uint8_t>(br.Read(2));
    pce.sampling_rate_idx = static_cast<std::uint8_t>(br.Read(4));
    pce.front.num_ele = static_cast<std::uint8_t>(br.Read(4));
    pce.side.num_ele = static_cast<std::uint8_t>(br.Read(4));
    pce.back.num_ele = static_cast<std::uint8_t>(br.Read(4));
    pce.lfe.num_ele = static_cast<std::uint8_t>(br.Read(2));
    pce.data.num_ele = static_cast<std::uint8_t>(br.Read(3));
    pce.coupling.num_ele = static_cast<std::uint8_t>(br.Read(4));
    if ((pce.mono_mix.present = static_cast<std::uint8_t>(br.Read(1))))
        pce.mono_mix.element = static_cast<std::uint8_t>(br.Read(4));
    if ((pce.stereo_mix.present = static_cast<std::uint8_t>(br.Read(1))))
        pce.stereo_mix.element = static_cast<std::uint8_t>(br.Read(4));
    if ((pce.matrix_mix.present = static_cast<std::uint8_t>(br.Read(1)))) {
        pce.matrix_mix.element = static_cast<std::uint8_t>(br.Read(2));
        pce.matrix_mix.pseudo_surround = static_cast<std::uint8_t>(br.Read(1));
    }
    ReadElementList(br, pce.front, true);
    ReadElementList(br, pce.side, true);
    ReadElementList(br, pce.back, true);
    ReadElementList(br, pce.lfe, false);
    ReadElementList(br, pce.data, false);
    ReadElementList(br, pce.coupling, true);
    // The comment length and comment bytes start on a byte boundary.
    br.AlignToByte();
    const unsigned commentLength = br.Read(8);
    for (unsigned i = 0; i < commentLength; ++i) pce.comment[i] = static_cast<char>(br.Read(8));
    pce.comment[commentLength] = '\0';
}

}  // namespace

const char* ProbeFailureText(ProbeFailure failure) {
    switch (failure) {
        case ProbeFailure::None: return "no failure";
        case ProbeFailure::NoMoov: return "no moov atom";
        case ProbeFailure::NoTrack: return "no track with a sample description";
        case ProbeFailure::NotMp4a: return "the first track is not MPEG-4 audio (mp4a)";
        case ProbeFailure::NoEsds: return "no esds atom in the audio sample entry";
        case ProbeFailure::BadDescriptor: return "malformed elementary stream descriptor";
        case ProbeFailure::NoMdat: return "no mdat atom";
        case ProbeFailure::UnsupportedObjectType: return "unsupported audio object type";
        case ProbeFailure::ExtensionFlagSet: return "unsupported audio configuration extension";
        case ProbeFailure::BadMode: return "unknown probe mode";
        case ProbeFailure::MissingArgument: return "no file";
    }
    return "unknown failure";
}

std::uint16_t ChannelsFromProgramConfig(const program_config& pce) {
    // Worked: one front CPE gives 2, two front SCEs give 2, and one front SCE gives 1. Any side,
    // back, LFE or coupling element makes the count underivable. Data elements do not count.
    if (pce.side.num_ele || pce.back.num_ele || pce.lfe.num_ele || pce.coupling.num_ele) return ChannelsNotDerivable;
    if (pce.front.num_ele == 1) return pce.front.is_cpe[0] ? 2 : 1;
    if (pce.front.num_ele == 2 && !pce.front.is_cpe[0] && !pce.front.is_cpe[1]) return 2;
    return ChannelsNotDerivable;
}

ProbeFailure ParseAudioSpecificConfig(ByteSource& source, std::uint64_t offset, audio_config_info& info,
                                      program_config& pce, bool& has_pce, std::string* diagnostics) {
    BitReader br(source, offset);
    has_pce = false;
    // Worked: the bytes 0x12 0x10 read as object type 2, rate index 4 (44100) and channel
    // configuration 2, followed by three zero flag bits.
    info.object_type = static_cast<std::uint8_t>(br.Read(5));
    const unsigned rateIndex = br.Read(4);
    info.sample_rate = rateIndex == 15 ? br.Read(24) : kSampleRates[rateIndex];
    const unsigned channelConfig = br.Read(4);
    // On rejection, object_type and sample_rate are already written to info.
    switch (info.object_type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7: break;
        default:
            Diagnose(diagnostics, "Not Supported Audio Object Type!!\n");
            return ProbeFailure::UnsupportedObjectType;
    }
    // GA configuration
    const auto frameLengthFlag = static_cast<std::uint8_t>(br.Read(1));
    // When dependsOnCoreCoder is set, the 14-bit delay after it is read and discarded.
    if (br.Read(1)) br.Read(14);  // dependsOnCoreCoder: coreCoderDelay
    const auto extensionFlag = static_cast<std::uint8_t>(br.Read(1));
    // The program config is parsed before the extension check, so has_pce and pce are filled even
    // when ExtensionFlagSet is returned.
    if (channelConfig == 0) {
        ParseProgramConfig(br, pce);
        has_pce = true;
    }
    if (extensionFlag) {
        Diagnose(diagnostics, "To Be Defined in MPEG-4 phase 2\n");
        return ProbeFailure::ExtensionFlagSet;
    }
    info.frame_length_flag = frameLengthFlag;
    info.extension_flag = extensionFlag;
    // A nonzero channel configuration is used directly as the channel count.
    info.channels = channelConfig != 0 ? static_cast<std::uint16_t>(channelConfig) : ChannelsFromProgramConfig(pce);
    return ProbeFailure::None;
}

Mp4ProbeReport ProbeMp4(ByteSource& source, int mode, std::string* diagnostics) {
    Mp4ProbeReport report;
    // The report returned keeps any fields filled before the failure.
    auto fail = [&report](ProbeFailure failure) {
        report.result = ProbeFailed;
        report.failure = failure;
        return report;
    };
    if (mode != ProbeModeMp4) return fail(ProbeFailure::BadMode);
    const std::uint64_t fileSize = source.Size();

    // "moov" by the top-level walk; the byte scan only when that walk fails.
    std::uint64_t ascOffset = 0;
    Atom moov;
    // When the walk finds a moov whose descent fails, that failure is returned and no scan is
    // tried.
    if (auto found = FindAtom(source, 0, fileSize, "moov")) {
        moov = *found;
        const ProbeFailure failure = DescendToAudioConfig(source, moov, ascOffset);
        if (failure != ProbeFailure::None) return fail(failure);
    } else if (ScanForMoov(source, moov, ascOffset)) {
        report.moov_by_scan = true;
    } else {
        return fail(ProbeFailure::NoMoov);
    }
    report.moov_offset = moov.start;
    report.asc_offset = ascOffset;

    // "mdat" is always found by the top-level walk, even when "moov" came from the scan.
    auto mdat = FindAtom(source, 0, fileSize, "mdat");
    // raw_offset is 32 bits, so a payload starting past 0xFFFFFFFF is reported as NoMdat.
    if (!mdat || mdat->start + 8 > 0xFFFFFFFFu) return fail(ProbeFailure::NoMdat);
    report.raw_offset = static_cast<std::uint32_t>(mdat->start + 8);
    // A truncated file streams only the payload bytes it holds.
    const std::uint64_t inFile = fileSize > mdat->start + 8 ? fileSize - (mdat->start + 8) : 0;
    // Worked: an mdat at 1000 with size 5008 in a 4000-byte file starts its payload at 1008 and
    // gets raw_length 2992.
    report.raw_length = static_cast<std::uint32_t>(std::min<std::uint64_t>(mdat->size - 8, inFile));

    const ProbeFailure failure =
        ParseAudioSpecificConfig(source, ascOffset, report.info, report.pce, report.has_program_config, diagnostics);
    if (failure != ProbeFailure::None) return fail(failure);
    report.result = ProbeOk;
    report.failure = ProbeFailure::None;
    return report;
}

Mp4ProbeReport ProbeMp4Buffer(const std::uint8_t* data, std::size_t size, std::string* diagnostics) {
    // A null pointer is probed as an empty source, which ends in NoMoov.
    MemorySource source(data, data != nullptr ? size : 0);
    return ProbeMp4(source, ProbeModeMp4, diagnostics);
}

int probe_audio_file(audio_config_info* info, std::uint32_t* raw_offset, std::uint32_t* raw_length, int mode,
                     std::FILE* file) {
    if (info == nullptr || file == nullptr) return ProbeMissingArgument;
    *info = audio_config_info{};
    // Any other mode returns ProbeFailed before probing, with info already cleared.
    if (mode != ProbeModeMp4) return ProbeFailed;
    StdioSource source(file);
    const Mp4ProbeReport report = ProbeMp4(source, mode, nullptr);
    *info = report.info;
    if (report.result != ProbeOk) return report.result;
    if (raw_offset != nullptr) *raw_offset = report.raw_offset;
    if (raw_length != nullptr) *raw_length = report.raw_length;
    // The file is rewound only on success. After a failure, the position is wherever the last read
    // left it.
    std::fseek(file, 0, SEEK_SET);
    return ProbeOk;
}

}  // namespace hostdeck
