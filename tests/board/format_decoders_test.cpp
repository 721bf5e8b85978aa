// The board's format decoders on their own, fed as the chip feeds them: each data
// request's bytes in turn, then the end of the stream at the close request.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board/media/format_decoders.h"
#include "support/test_media.h"

namespace hostdeck::board {
namespace {

// The ADTS frames of a stream.
std::vector<std::vector<std::uint8_t>> AdtsFrames(const std::vector<std::uint8_t>& stream) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t at = 0; at + 7 <= stream.size();) {
        const std::uint8_t* h = stream.data() + at;
        const std::size_t length = ((h[3] & 3u) << 11) | (static_cast<std::size_t>(h[4]) << 3) | (h[5] >> 5);
        if (length < 7 || at + length > stream.size()) break;
        frames.emplace_back(h, h + length);
        at += length;
    }
    return frames;
}

// The stream cut into blocks of a size that falls inside frames.
std::vector<std::vector<std::uint8_t>> Pieces(const std::vector<std::uint8_t>& stream, std::size_t size) {
    std::vector<std::vector<std::uint8_t>> pieces;
    for (std::size_t at = 0; at < stream.size(); at += size)
        pieces.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + size)));
    return pieces;
}

struct Fed {
    std::size_t frames = 0;
    PcmBlock pcm;
};

Fed FeedBlocks(PcmDecoder& decoder, const std::vector<std::vector<std::uint8_t>>& blocks, bool empty_between) {
    Fed fed;
    for (const auto& block : blocks) {
        fed.frames += decoder.Feed(block.data(), block.size(), fed.pcm);
        if (empty_between) fed.frames += decoder.Feed(block.data() + block.size(), 0, fed.pcm);
    }
    fed.frames += decoder.Finish(fed.pcm);
    return fed;
}

// A data request of no bytes is not the end of the stream: no frame is cut short or
// lost, in ADTS (whose parser takes no bytes as the end) and in raw access units
// (whose boundary scan sends nothing to the decoder for it).
TEST(FormatDecoders, EmptyBlocksBetweenDataChangeNothing) {
    const auto adts = test::AdtsAac();
    ASSERT_TRUE(adts) << "ffmpeg could not make the test file";
    const std::vector<std::uint8_t> stream = test::ReadFileBytes(*adts);
    const auto frames = AdtsFrames(stream);
    ASSERT_GT(frames.size(), 10u);

    const Fed plain = FeedBlocks(*MakeAdtsDecoder(), Pieces(stream, 100), false);
    const Fed with_empty = FeedBlocks(*MakeAdtsDecoder(), Pieces(stream, 100), true);
    EXPECT_EQ(plain.frames, frames.size() * 1024);
    EXPECT_EQ(with_empty.frames, plain.frames);
    EXPECT_EQ(with_empty.pcm.samples, plain.pcm.samples);

    // The same units without their headers (the file is 48 kHz stereo AAC LC).
    std::vector<std::uint8_t> units;
    for (const auto& f : frames) units.insert(units.end(), f.begin() + ((f[1] & 1) ? 7 : 9), f.end());
    const Fed raw = FeedBlocks(*MakeRawAacDecoder(2, 48000, 2), Pieces(units, 100), true);
    EXPECT_EQ(raw.frames, plain.frames);
    EXPECT_EQ(raw.pcm.samples, plain.pcm.samples);
}

}  // namespace
}  // namespace hostdeck::board
