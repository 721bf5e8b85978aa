/*
 * Decodes headerless 4-bit ADPCM into 16-bit mono samples at a fixed rate, two samples per byte
 * with the high nibble first. Step carries the predictor and step index from one call to the next,
 * so a stream split at any byte boundary decodes the same as one fed whole. Feed decodes into a
 * temporary block and passes it to AppendPcm, which converts it when out already holds another
 * format.
 */
#include <algorithm>

#include "board/media/format_decoders.h"

namespace hostdeck::board {

namespace {

constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

class ImaAdpcmDecoder : public PcmDecoder {
public:
    explicit ImaAdpcmDecoder(std::uint32_t rate) : rate_(rate) {}

    std::size_t Feed(const std::uint8_t* bytes, std::size_t count, PcmBlock& out) override {
        // A block with no format yet takes this stream's rate and mono, so AppendPcm appends
        // without converting, even when count is 0.
        if (out.rate == 0) {
            out.rate = rate_;
            out.channels = 1;
        }
        PcmBlock decoded{rate_, 1, {}};
        decoded.samples.reserve(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            decoded.samples.push_back(Step(bytes[i] >> 4));
            decoded.samples.push_back(Step(bytes[i] & 0x0F));
        }
        const std::size_t before = out.Frames();
        AppendPcm(out, decoded);
        // Counts frames after any conversion, so the result can differ from count * 2.
        return out.Frames() - before;
    }

private:
    // Example from the start state (index 0, step 7), nibble 5: diff = 0 + 7 + 1 = 8, bit 8 clear
    // so predictor becomes 8, index becomes 0 + 4 = 4.
    std::int16_t Step(int nibble) {
        const int step = kStepTable[index_];
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        predictor_ += (nibble & 8) ? -diff : diff;
        // Keeps the predictor within int16 so the cast below never wraps.
        predictor_ = std::clamp(predictor_, -32768, 32767);
        // Keeps index within the 89 entries of kStepTable.
        index_ = std::clamp(index_ + kIndexTable[nibble], 0, 88);
        return static_cast<std::int16_t>(predictor_);
    }

    std::uint32_t rate_;
    int predictor_ = 0;
    int index_ = 0;
};

}  // namespace

std::unique_ptr<PcmDecoder> MakeImaAdpcmDecoder(std::uint32_t sample_rate) {
    return std::make_unique<ImaAdpcmDecoder>(sample_rate);
}

}  // namespace hostdeck::board
