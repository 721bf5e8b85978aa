/*
 * Tests the MP4 audio probe at three levels: the bit reader, the AudioSpecificConfig parser with
 * its program configuration element, and the whole-file probe on hand-built and ffmpeg-made files.
 * The hand-built files come from nested builders: MakeAtom adds a big-endian size and a type,
 * MakeEsds nests the descriptors, and MakeMoov nests the track atoms down to stsd. MakeMp4 then
 * places ftyp, mdat and moov, with moov either first or last. Malformed sizes, truncations and
 * random byte edits check that the probe fails with a reason and never reports a payload outside
 * the input. The real-file tests are skipped when ffmpeg or ffprobe is missing.
 */
#include "audio/mp4_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "audio/bit_reader.h"
#include "support/test_media.h"

namespace hostdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- hand-made fixtures -------------------------------------------------------

void PutBe32(Bytes& b, std::uint32_t v) {
    // Writes the most significant byte first: 0x11223344 gives 11 22 33 44.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

Bytes MakeAtom(const char* type, const Bytes& body) {
    Bytes b;
    // The size counts the 8 header bytes as well, so an empty body gives size 8.
    PutBe32(b, static_cast<std::uint32_t>(body.size() + 8));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Packs values most significant bit first into bytes, for fields that do not end on a byte
// boundary.
class BitWriter {
public:
    void Put(std::uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            // Each bit shifts into acc_ from the right; after eight bits, the full byte is pushed
            // and the accumulator is reset.
            acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((value >> i) & 1));
            if (++used_ == 8) Flush();
        }
    }
    // Pads with zero bits until the partial byte is full; does nothing when the writer is already
    // aligned.
    void Align() {
        while (used_ != 0) Put(0, 1);
    }
    // Take pads the last byte first, so the result always holds whole bytes.
    Bytes Take() {
        Align();
        return bytes_;
    }

private:
    void Flush() {
        bytes_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
    }
    Bytes bytes_;
    std::uint8_t acc_ = 0;
    unsigned used_ = 0;
};

// AudioSpecificConfig: AAC-LC 44.1 kHz stereo.
Bytes LcStereoAsc() { return {0x12, 0x10}; }

// The defaults build a valid description; each test changes one field to hit one failure.
struct EsdsOptions {
    std::uint8_t esFlags = 0;
    std::uint8_t streamType = 0x15;  // audio stream, reserved bit set
    Bytes asc = LcStereoAsc();
};

Bytes MakeEsds(const EsdsOptions& o) {
    // Each descriptor is a tag byte and a length over its contents; the lengths here are single
    // bytes, so the builders only suit small bodies.
    Bytes dsi = {0x05, static_cast<std::uint8_t>(o.asc.size())};
    dsi.insert(dsi.end(), o.asc.begin(), o.asc.end());
    // The stream type is the second byte; the eleven zero bytes after it fill the rest of the
    // fixed part before the nested descriptor.
    Bytes dcd = {0x40, o.streamType, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    dcd.insert(dcd.end(), dsi.begin(), dsi.end());
    // The length is taken before the four header bytes are inserted, so it counts only the
    // contents.
    dcd.insert(dcd.begin(), {0x04, 0x80, 0x80, static_cast<std::uint8_t>(dcd.size())});  // long-form length
    Bytes es = {0x00, 0x01, o.esFlags};
    // Flag 0x80 adds two bytes, and flag 0x40 adds a length-prefixed string; the probe has to skip
    // both to reach the next descriptor.
    if (o.esFlags & 0x80) es.insert(es.end(), {0x00, 0x02});
    if (o.esFlags & 0x40) es.insert(es.end(), {0x03, 'u', 'r', 'l'});
    es.insert(es.end(), dcd.begin(), dcd.end());
    // As above, the outer length is taken before its own two header bytes go in.
    es.insert(es.begin(), {0x03, static_cast<std::uint8_t>(es.size())});
    Bytes body = {0, 0, 0, 0};  // version and flags
    body.insert(body.end(), es.begin(), es.end());
    return MakeAtom("esds", body);
}

Bytes MakeSampleEntry(const char* type, const Bytes& esds) {
    Bytes fixed(28, 0);  // reserved, data reference, audio fields
    fixed[7] = 1;
    fixed[17] = 2;   // channels
    fixed[19] = 16;  // sample size
    return MakeAtom(type, Cat({fixed, esds}));
}

Bytes MakeMoov(const Bytes& sampleEntry) {
    // The stsd body starts with four bytes of version and flags and a four-byte entry count of
    // one, followed by the single sample entry.
    const Bytes stsd = MakeAtom("stsd", Cat({Bytes{0, 0, 0, 0, 0, 0, 0, 1}, sampleEntry}));
    // At each level a zero-filled sibling comes before the child the probe descends into, so the
    // walk must step over atoms it does not use.
    const Bytes stbl = MakeAtom("stbl", Cat({MakeAtom("stts", Bytes(8, 0)), stsd}));
    const Bytes minf = MakeAtom("minf", Cat({MakeAtom("smhd", Bytes(8, 0)), stbl}));
    const Bytes mdia = MakeAtom("mdia", Cat({MakeAtom("mdhd", Bytes(24, 0)), minf}));
    const Bytes trak = MakeAtom("trak", Cat({MakeAtom("tkhd", Bytes(84, 0)), mdia}));
    return MakeAtom("moov", Cat({MakeAtom("mvhd", Bytes(100, 0)), trak}));
}

Bytes MakeMp4(const EsdsOptions& o = {}, const char* entryType = "mp4a", bool moovFirst = false) {
    const Bytes ftyp = MakeAtom("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
    // The 100 payload bytes are what raw_length must report.
    const Bytes mdat = MakeAtom("mdat", Bytes(100, 0x5A));
    const Bytes moov = MakeMoov(MakeSampleEntry(entryType, MakeEsds(o)));
    return moovFirst ? Cat({ftyp, moov, mdat}) : Cat({ftyp, mdat, moov});
}

// Returns the offset of the size field, four bytes before the first match of the type anywhere in
// the buffer, and npos when there is none.
std::size_t Find(const Bytes& b, const char* type) {
    for (std::size_t i = 4; i + 4 <= b.size(); ++i)
        if (std::equal(type, type + 4, b.begin() + static_cast<long>(i))) return i - 4;
    return std::string::npos;
}

void SetBe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

Mp4ProbeReport Probe(const Bytes& b, std::string* diag = nullptr) {
    std::string sink;
    // A local sink stands in when the caller wants no diagnostics, so the probe always has a
    // string to write to.
    return ProbeMp4Buffer(b.data(), b.size(), diag != nullptr ? diag : &sink);
}

// ---- bit reader ----------------------------------------------------------------

TEST(BitReader, ReadsMsbFirstAlignsAndReadsZerosPastTheEnd) {
    const Bytes b = {0xA5, 0x3C, 0xFF, 0x01, 0x80};
    MemorySource src(b.data(), b.size());
    BitReader br(src, 0);
    EXPECT_EQ(br.Read(3), 0x5u);        // 101
    EXPECT_EQ(br.Read(24), 0x29E7F8u);  // 00101 00111100 11111111 000
    br.AlignToByte();                   // drops the 5 bits left of byte 3
    EXPECT_EQ(br.Position(), 4u);
    EXPECT_EQ(br.Read(8), 0x80u);
    EXPECT_EQ(br.Read(24), 0u);  // past the end: zeros, no failure
    EXPECT_EQ(br.Read(0), 0u);
    // Reading more than 24 bits at once past the end also gives zero.
    EXPECT_EQ(br.Read(25), 0u);
}

// ---- AudioSpecificConfig --------------------------------------------------------

struct AscCase {
    const char* what;
    Bytes asc;
    ProbeFailure failure;
    std::uint32_t rate;
    std::uint8_t objectType;
    std::uint16_t channels;
    const char* diagnostic;
};

// Writes the config fields in order: 5-bit object type, 4-bit rate index, a 24-bit explicit rate
// only for index 15, and a 4-bit channel configuration. Then come the frame length, core coder and
// extension flags, with 14 bits of delay only when the core coder flag is set; tail appends
// further fields as value and bit count pairs.
Bytes Asc(unsigned ot, unsigned rateIndex, unsigned channelConfig, unsigned explicitRate = 0, bool coreCoder = false,
          bool extension = false, std::initializer_list<std::pair<std::uint32_t, unsigned>> tail = {}) {
    BitWriter w;
    w.Put(ot, 5);
    w.Put(rateIndex, 4);
    if (rateIndex == 15) w.Put(explicitRate, 24);
    w.Put(channelConfig, 4);
    w.Put(1, 1);  // frameLengthFlag
    w.Put(coreCoder, 1);
    if (coreCoder) w.Put(0x3FFF, 14);
    w.Put(extension, 1);
    for (auto [v, n] : tail) w.Put(v, n);
    return w.Take();
}

// program_config_element fields up to and including the element lists.
std::initializer_list<std::pair<std::uint32_t, unsigned>> kPceOneCpe = {
    {0, 4}, {1, 2},   {4, 4},  {1, 4}, {0, 4}, {0, 4}, {0, 2},
    {0, 3}, {0, 4},   {0, 1},  {0, 1}, {0, 1}, {1, 1}, {0, 4},  // front: CPE tag 0
    {0, 1},                                                     // alignment (55 bits so far)
    {2, 8}, {'h', 8}, {'i', 8}};
// The table expects this configuration to report channels as 0xFFFF.
std::initializer_list<std::pair<std::uint32_t, unsigned>> kPceSceLfe = {{0, 4}, {1, 2}, {4, 4}, {1, 4}, {0, 4}, {0, 4},
                                                                        {1, 2}, {0, 3}, {0, 4}, {0, 1}, {0, 1}, {0, 1},
                                                                        {0, 1}, {0, 4}, {0, 4}, {0, 8}};
// Two front elements plus mixdown fields; ProgramConfigFieldsAndComment checks the parsed values
// one by one.
std::initializer_list<std::pair<std::uint32_t, unsigned>> kPceTwoSce = {
    {0, 4}, {1, 2}, {4, 4}, {2, 4}, {0, 4}, {0, 4}, {0, 2}, {0, 3}, {0, 4}, {1, 1},
    {3, 4}, {0, 1}, {1, 1}, {2, 2}, {1, 1}, {0, 1}, {0, 4}, {0, 1}, {1, 4}, {0, 8}};

TEST(AudioSpecificConfig, Table) {
    // On failure, the fields read before the stop stay set and channels stays 0, as the SBR and
    // extension rows show.
    const AscCase cases[] = {
        {"LC stereo 44.1", Asc(2, 4, 2), ProbeFailure::None, 44100, 2, 2, ""},
        {"Main mono 48", Asc(1, 3, 1), ProbeFailure::None, 48000, 1, 1, ""},
        {"explicit rate", Asc(2, 15, 2, 37800), ProbeFailure::None, 37800, 2, 2, ""},
        {"index 13 gives 0", Asc(2, 13, 1), ProbeFailure::None, 0, 2, 1, ""},
        {"core coder delay skipped", Asc(4, 8, 2, 0, true), ProbeFailure::None, 16000, 4, 2, ""},
        {"PCE one CPE", Asc(2, 4, 0, 0, false, false, kPceOneCpe), ProbeFailure::None, 44100, 2, 2, ""},
        {"PCE SCE + LFE", Asc(2, 4, 0, 0, false, false, kPceSceLfe), ProbeFailure::None, 44100, 2, 0xFFFF, ""},
        {"PCE two SCEs, mixdowns", Asc(2, 4, 0, 0, false, false, kPceTwoSce), ProbeFailure::None, 44100, 2, 2, ""},
        {"SBR signalled", Asc(5, 6, 2), ProbeFailure::UnsupportedObjectType, 24000, 5, 0,
         "Not Supported Audio Object Type!!\n"},
        {"object type 0", Asc(0, 4, 2), ProbeFailure::UnsupportedObjectType, 44100, 0, 0,
         "Not Supported Audio Object Type!!\n"},
        {"extension flag", Asc(2, 4, 2, 0, false, true), ProbeFailure::ExtensionFlagSet, 44100, 2, 0,
         "To Be Defined in MPEG-4 phase 2\n"},
    };
    for (const auto& c : cases) {
        MemorySource src(c.asc.data(), c.asc.size());
        audio_config_info info;
        program_config pce;
        bool hasPce = false;
        std::string diag;
        // Each row starts with fresh info and pce, so no values carry over between rows.
        EXPECT_EQ(ParseAudioSpecificConfig(src, 0, info, pce, hasPce, &diag), c.failure) << c.what;
        EXPECT_EQ(info.sample_rate, c.rate) << c.what;
        EXPECT_EQ(info.object_type, c.objectType) << c.what;
        EXPECT_EQ(info.channels, c.channels) << c.what;
        EXPECT_EQ(diag, c.diagnostic) << c.what;
        // Asc always writes the frame length flag as 1, so every success must report it.
        if (c.failure == ProbeFailure::None) {
            EXPECT_EQ(info.frame_length_flag, 1) << c.what;
        }
    }
}

TEST(AudioSpecificConfig, ProgramConfigFieldsAndComment) {
    const Bytes asc = Asc(2, 4, 0, 0, false, false, kPceTwoSce);
    MemorySource src(asc.data(), asc.size());
    audio_config_info info;
    program_config pce;
    bool hasPce = false;
    ASSERT_EQ(ParseAudioSpecificConfig(src, 0, info, pce, hasPce, nullptr), ProbeFailure::None);
    ASSERT_TRUE(hasPce);
    EXPECT_EQ(pce.profile, 1);
    EXPECT_EQ(pce.sampling_rate_idx, 4);
    EXPECT_EQ(pce.front.num_ele, 2);
    EXPECT_EQ(pce.front.tag[1], 1);
    EXPECT_EQ(pce.mono_mix.present, 1);
    EXPECT_EQ(pce.mono_mix.element, 3);
    EXPECT_EQ(pce.stereo_mix.present, 0);
    EXPECT_EQ(pce.matrix_mix.present, 1);
    EXPECT_EQ(pce.matrix_mix.element, 2);
    EXPECT_EQ(pce.matrix_mix.pseudo_surround, 1);

    // info and pce are reused from the first parse; the comment must still come out as "hi", from
    // the length byte 2 and the two characters at the end of kPceOneCpe.
    const Bytes withComment = Asc(2, 4, 0, 0, false, false, kPceOneCpe);
    MemorySource src2(withComment.data(), withComment.size());
    ASSERT_EQ(ParseAudioSpecificConfig(src2, 0, info, pce, hasPce, nullptr), ProbeFailure::None);
    EXPECT_STREQ(pce.comment, "hi");
}

// ---- hand-made MP4 fixtures -----------------------------------------------------

TEST(Mp4Probe, HandMadeFileProbes) {
    // Both layouts, moov after mdat and moov first, must give the same fields.
    for (bool moovFirst : {false, true}) {
        const Bytes file = MakeMp4({}, "mp4a", moovFirst);
        const auto r = Probe(file);
        ASSERT_EQ(r.result, ProbeOk) << ProbeFailureText(r.failure);
        EXPECT_EQ(r.info.sample_rate, 44100u);
        EXPECT_EQ(r.info.channels, 2);
        EXPECT_EQ(r.info.object_type, 2);
        // The payload starts right after mdat's 8-byte header.
        EXPECT_EQ(r.raw_offset, Find(file, "mdat") + 8);
        EXPECT_EQ(r.raw_length, 100u);
        // The moov here is reached by walking the top-level atoms, not by the byte scan.
        EXPECT_FALSE(r.moov_by_scan);
    }
}

TEST(Mp4Probe, DescriptorVariants) {
    EXPECT_EQ(Probe(MakeMp4({0x80 | 0x40})).result, ProbeOk);                   // dependsOn_ES_ID and URL skipped
    EXPECT_EQ(Probe(MakeMp4({0, 0x14})).failure, ProbeFailure::BadDescriptor);  // reserved bit clear
    // A sample entry of any other type is refused as not mp4a.
    EXPECT_EQ(Probe(MakeMp4({}, "avc1")).failure, ProbeFailure::NotMp4a);
    Bytes badTag = MakeMp4();
    // Offset 12 into esds is the first descriptor tag, after the 8-byte atom header and the 4
    // bytes of version and flags; writing 0x04 there puts the wrong descriptor first.
    badTag[Find(badTag, "esds") + 12] = 0x04;
    EXPECT_EQ(Probe(badTag).failure, ProbeFailure::BadDescriptor);
    Bytes longLength = MakeMp4();
    const std::size_t es = Find(longLength, "esds") + 12;
    // The four 0x80 bytes after the tag, plus the original length byte, make five length bytes,
    // which the probe treats as malformed.
    longLength.insert(longLength.begin() + static_cast<long>(es) + 1, {0x80, 0x80, 0x80, 0x80});
    EXPECT_EQ(Probe(longLength).result, ProbeFailed);  // five length bytes: malformed
    std::string diag;
    // An unsupported object type inside a complete file fails as it does in the table and writes
    // the same diagnostic.
    EXPECT_EQ(Probe(MakeMp4({0, 0x15, Asc(5, 4, 2)}), &diag).failure, ProbeFailure::UnsupportedObjectType);
    EXPECT_EQ(diag, "Not Supported Audio Object Type!!\n");
}

struct MalformedCase {
    const char* what;
    const char* atom;  // atom whose size field is rewritten
    std::uint32_t size;
    ProbeFailure failure;  // None: only "ends without crashing"
};

TEST(Mp4Probe, MalformedAtomSizesEndTheWalk) {
    // Sizes below 8 cannot even cover an atom's header, so the walk stops at that atom, and the
    // failure names the first piece it then lacks. The last row only has to end without crashing.
    const MalformedCase cases[] = {
        {"moov size 0", "moov", 0, ProbeFailure::NoMoov},
        {"moov size 1", "moov", 1, ProbeFailure::NoMoov},
        {"moov size 7", "moov", 7, ProbeFailure::NoMoov},
        {"mdat size 0 before moov", "mdat", 0, ProbeFailure::NoMdat},
        {"mdat size 4", "mdat", 4, ProbeFailure::NoMdat},
        {"trak size 0", "trak", 0, ProbeFailure::NoTrack},
        {"mdia size 1", "mdia", 1, ProbeFailure::NoTrack},
        {"stbl size 3", "stbl", 3, ProbeFailure::NoTrack},
        {"tkhd size 0 hides mdia", "tkhd", 0, ProbeFailure::NoTrack},
        {"tkhd jumps past trak", "tkhd", 0x7FFFFFF0, ProbeFailure::NoTrack},
        {"esds size 4", "esds", 4, ProbeFailure::NoEsds},
        {"moov far past the end", "moov", 0xFFFFFFFF, ProbeFailure::None},
    };
    for (const auto& c : cases) {
        Bytes file = MakeMp4();
        // Find gives the offset of the size field, so the new size replaces the old one.
        SetBe32(file, Find(file, c.atom), c.size);
        const auto r = Probe(file);
        // A row expecting None only checks that the probe returns.
        if (c.failure != ProbeFailure::None) {
            EXPECT_EQ(r.result, ProbeFailed) << c.what;
            EXPECT_EQ(r.failure, c.failure) << c.what << ": " << ProbeFailureText(r.failure);
        }
    }
}

TEST(Mp4Probe, ManyEmptyAtomsAndNestedContainersEnd) {
    // 20000 empty atoms of 8 bytes, 160000 bytes in all, sit before moov; the walk must step over
    // each of them and still reach moov.
    Bytes pad;
    for (int i = 0; i < 20000; ++i) {
        const Bytes a = MakeAtom("free", {});
        pad.insert(pad.end(), a.begin(), a.end());
    }
    Bytes file = MakeMp4();
    file.insert(file.begin() + static_cast<long>(Find(file, "moov")), pad.begin(), pad.end());
    EXPECT_EQ(Probe(file).result, ProbeOk);

    // moov inside moov inside moov ...: only trak is looked for, so this fails cleanly.
    Bytes nested = MakeAtom("moov", {});
    // This makes 201 levels of moov in total, with no trak anywhere.
    for (int i = 0; i < 200; ++i) nested = MakeAtom("moov", nested);
    EXPECT_EQ(Probe(nested).failure, ProbeFailure::NoTrack);
}

TEST(Mp4Probe, EveryTruncationFailsCleanly) {
    // The fixture with both optional ES fields and a program configuration is used, so the cuts
    // land in each descriptor and inside the configuration too.
    const Bytes file = MakeMp4({0x80 | 0x40, 0x15, Asc(2, 4, 0, 0, false, false, kPceTwoSce)});
    ASSERT_EQ(Probe(file).result, ProbeOk);
    // A shorter prefix may still probe OK, but only if the payload it reports lies inside the
    // prefix.
    for (std::size_t n = 0; n < file.size(); ++n) {
        const Bytes cut(file.begin(), file.begin() + static_cast<long>(n));
        const auto r = Probe(cut);
        if (r.result == ProbeOk) {
            EXPECT_LE(std::uint64_t{r.raw_offset} + r.raw_length, n);
        }
    }
}

TEST(Mp4Probe, RandomMutationsNeverCrash) {
    const Bytes file = MakeMp4();
    // A constant seed keeps the mutations the same on every run.
    std::mt19937 rng(4702);
    for (int i = 0; i < 3000; ++i) {
        Bytes m = file;
        // Each try overwrites one to four bytes with random values at random places.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) m[rng() % m.size()] = static_cast<std::uint8_t>(rng());
        const auto r = Probe(m);
        if (r.result == ProbeOk) {
            EXPECT_LE(std::uint64_t{r.raw_offset} + r.raw_length, m.size());
        }
    }
}

TEST(Mp4Probe, MissingArgumentsAndBadMode) {
    audio_config_info info;
    std::uint32_t off = 0, len = 0;
    // A null info or a null file is reported as a missing argument before anything is read.
    EXPECT_EQ(probe_audio_file(nullptr, &off, &len, ProbeModeMp4, stdin), ProbeMissingArgument);
    EXPECT_EQ(probe_audio_file(&info, &off, &len, ProbeModeMp4, nullptr), ProbeMissingArgument);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const Bytes file = MakeMp4();
    std::fwrite(file.data(), 1, file.size(), f);
    // A mode other than ProbeModeMp4 fails.
    EXPECT_EQ(probe_audio_file(&info, &off, &len, 2, f), ProbeFailed);
    EXPECT_EQ(probe_audio_file(&info, &off, &len, ProbeModeMp4, f), ProbeOk);
    // fwrite left the position at the end; after probing, the file is back at offset 0.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
    // A null buffer is treated as holding no moov.
    EXPECT_EQ(ProbeMp4Buffer(nullptr, 10).failure, ProbeFailure::NoMoov);
}

// ---- real files made with ffmpeg, checked against ffprobe --------------------------

struct MediaCase {
    const char* name;
    const char* args;
    bool moovFirst;
    bool probes;         // our probe succeeds
    bool programConfig;  // channel configuration 0 with a program_config_element
};

// The row with the video track first is expected to fail with NotMp4a, while the row with audio
// first probes normally.
const MediaCase kMedia[] = {
    {"lc_mono_44k_faststart.mp4",
     "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 1 -c:a aac "
     "-movflags +faststart",
     true, true, false},
    {"lc_stereo_48k_end.mp4", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac", false, true,
     false},
    {"lc_stereo_22k_faststart.mp4",
     "-f lavfi -i sine=frequency=300:sample_rate=22050:duration=1 -ac 2 -c:a aac "
     "-movflags +faststart",
     true, true, false},
    {"lc_mono_8k_end.mp4", "-f lavfi -i sine=frequency=300:sample_rate=8000:duration=1 -ac 1 -c:a aac", false, true,
     false},
    {"lc_6ch_48k_end.mp4", "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=1 -ac 6 -c:a aac", false, true,
     false},
    {"lc_stereo_pce_end.mp4",
     "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:a aac "
     "-aac_pce 1",
     false, true, true},
    {"audio_then_video.mp4",
     "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -f lavfi "
     "-i testsrc=size=64x48:rate=10:duration=1 -map 0:a -map 1:v -ac 2 -c:a aac "
     "-c:v mpeg4",
     false, true, false},
    {"video_then_audio.mp4",
     "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi "
     "-i sine=frequency=440:sample_rate=44100:duration=1 -map 0:v -map 1:a -c:v mpeg4 "
     "-ac 2 -c:a aac",
     false, false, false},
};

class RealMp4 : public ::testing::Test {
protected:
    // The tools are checked once per suite; each test is then skipped while either one is missing.
    static void SetUpTestSuite() { have_tools_ = test::HaveTool("ffmpeg") && test::HaveTool("ffprobe"); }
    void SetUp() override {
        if (!have_tools_) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    }
    // An empty path means ffmpeg failed; the failure is recorded, and callers skip that row.
    static std::string Make(const MediaCase& c) {
        const std::string path = test::MakeMedia(c.name, c.args);
        EXPECT_FALSE(path.empty()) << "ffmpeg could not make " << c.name;
        return path;
    }
    static inline bool have_tools_ = false;
};

TEST_F(RealMp4, FieldsMatchFfprobe) {
    for (const auto& c : kMedia) {
        const std::string path = Make(c);
        if (path.empty()) continue;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        StdioSource source(f);
        std::string diag;
        const auto r = ProbeMp4(source, ProbeModeMp4, &diag);
        if (!c.probes) {
            EXPECT_EQ(r.failure, ProbeFailure::NotMp4a) << c.name;
            std::fclose(f);
            continue;
        }
        ASSERT_EQ(r.result, ProbeOk) << c.name << ": " << ProbeFailureText(r.failure);
        const auto ff = test::ProbeWithFfprobe(path);
        ASSERT_TRUE(ff.ok) << c.name;
        EXPECT_EQ(ff.codec_name, "aac") << c.name;
        EXPECT_EQ(r.info.sample_rate, ff.sample_rate) << c.name;
        EXPECT_EQ(r.info.channels, ff.channels) << c.name;
        EXPECT_EQ(r.info.object_type, 2) << c.name;
        EXPECT_EQ(ff.profile, "LC") << c.name;
        EXPECT_EQ(r.has_program_config, c.programConfig) << c.name;
        // The mdat payload holds exactly the packets ffprobe lists.
        EXPECT_EQ(r.raw_offset, ff.first_packet) << c.name;
        EXPECT_EQ(std::uint64_t{r.raw_offset} + r.raw_length, ff.packets_end) << c.name;
        // moov comes before the payload exactly in the faststart rows.
        EXPECT_EQ(r.moov_offset < r.raw_offset, c.moovFirst) << c.name;
        EXPECT_FALSE(r.moov_by_scan) << c.name;

        // The pages' entry point gives the same fields and rewinds the file.
        audio_config_info info;
        std::uint32_t off = 0, len = 0;
        // Starting from offset 123 shows that the entry point rewinds the file rather than keeping
        // the caller's position.
        std::fseek(f, 123, SEEK_SET);
        EXPECT_EQ(probe_audio_file(&info, &off, &len, ProbeModeMp4, f), ProbeOk) << c.name;
        EXPECT_EQ(info.sample_rate, r.info.sample_rate);
        EXPECT_EQ(info.channels, r.info.channels);
        EXPECT_EQ(off, r.raw_offset);
        EXPECT_EQ(len, r.raw_length);
        EXPECT_EQ(std::ftell(f), 0) << c.name;
        std::fclose(f);
    }
}

// A "moov" that happens to appear inside the audio data before the real moov at
// the end must not derail the probe; when the top-level walk is blocked by an atom
// it cannot step over (a 64-bit size), the byte scan skips such false hits too.
TEST_F(RealMp4, MoovBytesInsideAudioData) {
    const std::string path = Make(kMedia[1]);
    ASSERT_FALSE(path.empty());
    Bytes file = test::ReadFileBytes(path);
    const auto clean = Probe(file);
    ASSERT_EQ(clean.result, ProbeOk);
    const Bytes decoy = {0x00, 0x00, 0x01, 0x00, 'm', 'o', 'o', 'v', 0x00, 0x00, 0x00, 0x20, 't', 'r', 'a', 'k'};
    // The decoy is copied 100 bytes into the audio payload; the top-level walk steps over mdat as
    // a whole and must not stop on it.
    std::copy(decoy.begin(), decoy.end(), file.begin() + clean.raw_offset + 100);

    const auto walked = Probe(file);
    ASSERT_EQ(walked.result, ProbeOk) << ProbeFailureText(walked.failure);
    EXPECT_FALSE(walked.moov_by_scan);
    EXPECT_EQ(walked.moov_offset, clean.moov_offset);

    // Put a "wide" atom with a 64-bit size between mdat and moov.
    const Bytes large = {0, 0, 0, 1, 'w', 'i', 'd', 'e', 0, 0, 0, 0, 0, 0, 0, 16};
    // Inserted just before moov, the 16 bytes move moov by 16 and leave the payload where it was.
    file.insert(file.begin() + static_cast<long>(clean.moov_offset), large.begin(), large.end());
    const auto scanned = Probe(file);
    ASSERT_EQ(scanned.result, ProbeOk) << ProbeFailureText(scanned.failure);
    // The walk cannot step over the 64-bit size, so moov is found by the byte scan, which must
    // pass over the decoy earlier in mdat.
    EXPECT_TRUE(scanned.moov_by_scan);
    EXPECT_EQ(scanned.moov_offset, clean.moov_offset + large.size());
    EXPECT_EQ(scanned.info.sample_rate, clean.info.sample_rate);
    EXPECT_EQ(scanned.raw_offset, clean.raw_offset);
    EXPECT_EQ(scanned.raw_length, clean.raw_length);
}

}  // namespace
}  // namespace hostdeck
