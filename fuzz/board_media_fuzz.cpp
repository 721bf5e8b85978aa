// The virtual board's format decoders, as the chip feeds them the data requests of
// a stream: MPEG audio (libmpg123), ADTS and raw AAC access units (libavcodec, with
// the raw boundary scan) and IMA ADPCM. The stream inspector's reading of the same
// bytes is fuzzed by stream_inspector; this target covers what makes the sound.
//
// Input: one byte choosing the decoder (and for raw AAC the configuration the host
// would send), then the stream, fed in pieces of random sizes (seeded from the
// input), with now and then an empty piece (a data request of no bytes), and
// finished as a close request does.
//
// Checks, for every decoder: each feed reports exactly the frames it appended; the
// block holds whole frames of one or two channels at the rate of its first samples.
// Against models from the formats' header tables:
// - IMA ADPCM: two samples a byte, equal to a plain decoder's, whatever the pieces;
// - MPEG audio: when the stream is an unbroken chain of frames of one version,
//   layer, rate and mode (sizes computed from the bit-rate and rate tables), the
//   samples come at that rate and channel count, samples-per-frame for every frame
//   (but an information frame);
// - ADTS: for a chain of single-block frames, at most 2048 samples a frame, at the
//   rate or twice it with SBR, and as many fed in pieces as fed whole;
// - raw AAC: the payloads of such an ADTS chain, without their headers, are fed as
//   raw access units with the configuration of the first header: when the ADTS
//   decoding gave every frame, the boundary scan gives exactly as many samples,
//   wherever the pieces end. Other bytes are fed raw with the configuration byte's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/media/format_decoders.h"
#include "fuzz_check.h"

namespace {

using namespace hostdeck::board;

constexpr std::uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};

struct Decoded {
    PcmBlock pcm;
    std::size_t frames = 0;  // the sum of what Feed and Finish reported
};

void CheckBlock(const PcmBlock& pcm) {
    if (pcm.samples.empty()) return;
    FUZZ_CHECK(pcm.rate > 0);
    FUZZ_CHECK(pcm.channels >= 1 && pcm.channels <= 2);
    FUZZ_CHECK(pcm.samples.size() % pcm.channels == 0);
}

// Feeds the stream in pieces (one piece when random is null), then finishes it.
Decoded Run(PcmDecoder& decoder, const std::uint8_t* data, std::size_t size, hostdeck::fuzz::SplitMix* random) {
    Decoded out;
    for (std::size_t at = 0; at < size;) {
        std::size_t n = size - at;
        if (random) {
            // Mostly short pieces, where the boundaries fall inside frames and headers.
            const std::size_t most = random->Below(4) == 0 ? 2048 : 64;
            n = std::min<std::size_t>(n, 1 + random->Below(most));
        }
        // Now and then a data request of no bytes, which must change nothing.
        if (random && random->Below(8) == 0) FUZZ_CHECK(decoder.Feed(data + at, 0, out.pcm) == 0);
        const std::size_t before = out.pcm.Frames();
        const std::size_t frames = decoder.Feed(data + at, n, out.pcm);
        FUZZ_CHECK(frames == out.pcm.Frames() - before);
        out.frames += frames;
        CheckBlock(out.pcm);
        at += n;
    }
    const std::size_t before = out.pcm.Frames();
    const std::size_t frames = decoder.Finish(out.pcm);
    FUZZ_CHECK(frames == out.pcm.Frames() - before);
    out.frames += frames;
    CheckBlock(out.pcm);
    FUZZ_CHECK(out.frames == out.pcm.Frames());
    return out;
}

// IMA ADPCM as the format describes it: 4-bit codes, high nibble first.
std::vector<std::int16_t> ImaModel(const std::uint8_t* data, std::size_t size) {
    static constexpr int kSteps[89] = {
        7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
        31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
        130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
        544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
        2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
        9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    std::vector<std::int16_t> out;
    int sample = 0, index = 0;
    for (std::size_t i = 0; i < 2 * size; ++i) {
        const int code = i % 2 == 0 ? data[i / 2] >> 4 : data[i / 2] & 15;
        const int step = kSteps[index];
        // The difference is (code's magnitude + 1/2) * step / 4, rounded down in three parts.
        int diff = step >> 3;
        for (int bit = 2; bit >= 0; --bit)
            if (code & (1 << bit)) diff += step >> (2 - bit);
        sample += (code & 8) ? -diff : diff;
        sample = sample < -32768 ? -32768 : (sample > 32767 ? 32767 : sample);
        const int magnitude = code & 7;
        index += magnitude < 4 ? -1 : 2 * (magnitude - 3);
        index = index < 0 ? 0 : (index > 88 ? 88 : index);
        out.push_back(static_cast<std::int16_t>(sample));
    }
    return out;
}

// An unbroken chain of frames from the first byte to the last, all alike in the
// fields that set the output format.
struct Chain {
    bool whole = false;
    std::size_t frames = 0;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    std::uint32_t samples_per_frame = 0;
    // ADTS: where each frame's payload lies, and the configuration of the first header.
    std::vector<std::pair<std::size_t, std::size_t>> payloads;
    std::uint8_t object_type = 0;
};

Chain MpegChain(const std::uint8_t* data, std::size_t size) {
    static constexpr int kBitRates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layers II, III
    };
    static constexpr std::uint32_t kRates[3] = {44100, 48000, 32000};
    Chain chain;
    std::uint32_t first = 0;
    std::size_t pos = 0;
    while (pos + 4 <= size) {
        const std::uint8_t* h = data + pos;
        const int version = (h[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
        const int layer = 4 - ((h[1] >> 1) & 3);
        const int bit_rate_index = h[2] >> 4;
        const int rate_index = (h[2] >> 2) & 3;
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || layer == 4 || bit_rate_index == 0 ||
            bit_rate_index == 15 || rate_index == 3 || (h[3] & 3) == 2)
            return chain;
        // Version, layer, protection, rate and channel mode are the same in every frame.
        const std::uint32_t format = (static_cast<std::uint32_t>(h[1]) << 8) | ((h[2] & 0x0C) << 4) | (h[3] >> 6);
        if (chain.frames == 0) first = format;
        if (format != first) return chain;
        const bool mpeg1 = version == 3;
        const std::uint32_t rate = kRates[rate_index] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
        const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
        const std::uint32_t bit_rate = static_cast<std::uint32_t>(kBitRates[table][bit_rate_index]) * 1000;
        const std::uint32_t padding = (h[2] >> 1) & 1;
        std::size_t length = 0;
        if (layer == 1) {
            length = (12 * bit_rate / rate + padding) * 4;
            chain.samples_per_frame = 384;
        } else {
            const std::uint32_t slots = (layer == 3 && !mpeg1) ? 72 : 144;
            length = slots * bit_rate / rate + padding;
            chain.samples_per_frame = (layer == 3 && !mpeg1) ? 576 : 1152;
        }
        if (pos + length > size) return chain;
        chain.rate = rate;
        chain.channels = (h[3] >> 6) == 3 ? 1 : 2;
        ++chain.frames;
        pos += length;
    }
    chain.whole = pos == size && chain.frames > 0;
    return chain;
}

Chain AdtsChain(const std::uint8_t* data, std::size_t size) {
    Chain chain;
    std::uint32_t first = 0;
    std::size_t pos = 0;
    while (pos + 7 <= size) {
        const std::uint8_t* h = data + pos;
        const bool crc = (h[1] & 1) == 0;
        const std::size_t header = crc ? 9 : 7;
        const std::size_t length = ((h[3] & 3u) << 11) | (static_cast<std::size_t>(h[4]) << 3) | (h[5] >> 5);
        const unsigned rate_index = (h[2] >> 2) & 15;
        const unsigned channels = ((h[2] & 1u) << 2) | (h[3] >> 6);
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0 || rate_index >= 13 || channels < 1 || channels > 2 ||
            (h[6] & 3) != 0 || length <= header || pos + length > size)
            return chain;
        // Profile, rate, channels and protection are the same in every frame.
        const std::uint32_t format = (static_cast<std::uint32_t>(h[1] & 1) << 16) | (h[2] << 8) | (h[3] & 0xC0);
        if (chain.frames == 0) first = format;
        if (format != first) return chain;
        chain.rate = kAacRates[rate_index];
        chain.channels = static_cast<std::uint8_t>(channels);
        chain.object_type = static_cast<std::uint8_t>((h[2] >> 6) + 1);
        chain.payloads.emplace_back(pos + header, length - header);
        ++chain.frames;
        pos += length;
    }
    chain.samples_per_frame = 1024;
    chain.whole = pos == size && chain.frames > 0;
    return chain;
}

void CheckAdpcm(const std::uint8_t* data, std::size_t size, hostdeck::fuzz::SplitMix& random) {
    const auto decoder = MakeImaAdpcmDecoder(8000);
    const Decoded got = Run(*decoder, data, size, &random);
    const std::vector<std::int16_t> want = ImaModel(data, size);
    FUZZ_CHECK(got.frames == 2 * size);
    if (size > 0) FUZZ_CHECK(got.pcm.rate == 8000 && got.pcm.channels == 1);
    FUZZ_CHECK(got.pcm.samples == want);
}

void CheckMpeg(const std::uint8_t* data, std::size_t size, hostdeck::fuzz::SplitMix& random) {
    const auto decoder = MakeMpegAudioDecoder();
    const Decoded got = Run(*decoder, data, size, &random);
    const Chain chain = MpegChain(data, size);
    if (!chain.whole || got.frames == 0) return;
    FUZZ_CHECK(got.pcm.rate == chain.rate && got.pcm.channels == chain.channels);
    // Every frame is played, whatever the pieces; only an information frame (Xing or
    // Info, where the first frame holds one) carries no sound.
    const std::size_t first_frame = std::min<std::size_t>(size, 200);
    const auto holds = [&](const char* word) {
        return std::search(data, data + first_frame, word, word + 4) != data + first_frame;
    };
    if (holds("Xing") || holds("Info")) {
        FUZZ_CHECK(got.frames <= chain.frames * chain.samples_per_frame);
    } else {
        FUZZ_CHECK(got.frames == chain.frames * chain.samples_per_frame);
    }
}

// The ADTS decoding of a chain; true when it gave every frame (then frames_out is
// the count the raw decoding must match).
bool CheckAdtsChain(const std::uint8_t* data, std::size_t size, const Chain& chain, std::size_t& frames_out) {
    const auto decoder = MakeAdtsDecoder();
    const Decoded got = Run(*decoder, data, size, nullptr);
    if (got.frames == 0) return false;
    const bool sbr = got.pcm.rate == 2 * chain.rate;
    FUZZ_CHECK(got.pcm.rate == chain.rate || sbr);
    const std::size_t per_frame = chain.samples_per_frame * (sbr ? 2 : 1);
    FUZZ_CHECK(got.frames <= chain.frames * per_frame);
    frames_out = got.frames;
    return got.frames == chain.frames * per_frame;
}

void CheckAdts(const std::uint8_t* data, std::size_t size, hostdeck::fuzz::SplitMix& random) {
    const auto decoder = MakeAdtsDecoder();
    const Decoded got = Run(*decoder, data, size, &random);
    const Chain chain = AdtsChain(data, size);
    if (!chain.whole || got.frames == 0) return;
    std::size_t whole_frames = 0;
    CheckAdtsChain(data, size, chain, whole_frames);
    // Fed in pieces or whole, the same frames are found and decoded.
    FUZZ_CHECK(got.frames == whole_frames);
    const bool sbr = got.pcm.rate == 2 * chain.rate;
    FUZZ_CHECK(got.pcm.rate == chain.rate || sbr);
    FUZZ_CHECK(got.frames <= chain.frames * chain.samples_per_frame * (sbr ? 2 : 1));
}

void CheckRaw(std::uint8_t config, const std::uint8_t* data, std::size_t size, hostdeck::fuzz::SplitMix& random) {
    const Chain chain = AdtsChain(data, size);
    if (!chain.whole) {
        // Bytes as they come, under a configuration of the host's choosing.
        static constexpr std::uint8_t kObjectTypes[4] = {0, 2, 5, 29};
        static constexpr std::uint32_t kRates[4] = {8000, 22050, 44100, 48000};
        const auto decoder =
            MakeRawAacDecoder(kObjectTypes[config & 3], kRates[(config >> 2) & 3], 1 + ((config >> 4) & 1));
        Run(*decoder, data, size, &random);
        return;
    }
    std::size_t adts_frames = 0;
    const bool all_decoded = CheckAdtsChain(data, size, chain, adts_frames);
    std::vector<std::uint8_t> units;
    for (const auto& [offset, length] : chain.payloads)
        units.insert(units.end(), data + offset, data + offset + length);
    const auto decoder = MakeRawAacDecoder(chain.object_type, chain.rate, chain.channels);
    const Decoded got = Run(*decoder, units.data(), units.size(), &random);
    if (all_decoded) FUZZ_CHECK(got.frames == adts_frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t selector = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t stream_size = size - 1;
    unsigned long long seed = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;
    hostdeck::fuzz::SplitMix random(seed);
    switch (selector & 3) {
        case 0: CheckMpeg(stream, stream_size, random); break;
        case 1: CheckAdts(stream, stream_size, random); break;
        case 2: CheckRaw(static_cast<std::uint8_t>(selector >> 2), stream, stream_size, random); break;
        default: CheckAdpcm(stream, stream_size, random); break;
    }
    return 0;
}
