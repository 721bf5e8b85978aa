// What the decoder reads from the streams it is fed, checked against ffprobe on
// files that ffmpeg makes for the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "board/media/id3_tags.h"
#include "board/media/stream_inspector.h"
#include "support/test_media.h"

namespace hostdeck::board {
namespace {

std::uint64_t FeedInChunks(StreamInspector& inspector, const std::vector<unsigned char>& bytes, std::size_t chunk) {
    std::uint64_t samples = 0;
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        samples += inspector.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
    return samples;
}

int RateIndexOf(const std::string& hz) {
    const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (int i = 0; i < 9; ++i)
        if (std::to_string(rates[i]) == hz) return i;
    return -1;
}

TEST(StreamInspector, TaggedMp3AgreesWithFfprobe) {
    const auto path = test::TaggedMp3WithPicture();
    const auto jpeg_path = test::TestJpeg();
    ASSERT_TRUE(path && jpeg_path) << "ffmpeg could not make the test files";
    const auto file = test::ReadFileBytes(*path);
    const auto jpeg = test::ReadFileBytes(*jpeg_path);
    auto probe = test::Probe(*path);
    ASSERT_EQ(probe["codec_name"], "mp3");

    StreamInspector inspector(StreamHint::Mpeg, 0, 0, 0);
    const std::uint64_t samples = FeedInChunks(inspector, file, 2048);
    ASSERT_TRUE(inspector.MetadataComplete());
    const StreamInfo& info = inspector.Info();
    ASSERT_TRUE(info.file_info_valid);
    EXPECT_EQ(info.codec_type, 1);
    EXPECT_EQ(std::to_string(info.channels), probe["channels"]);
    EXPECT_EQ(info.sample_rate_index, RateIndexOf(probe["sample_rate"]));
    EXPECT_EQ(std::to_string(info.bit_rate), probe["bit_rate"]);
    const double duration = std::stod(probe["duration"]);
    EXPECT_NEAR(static_cast<double>(samples) / info.sample_rate_hz, duration, 0.06);
    ASSERT_NE(info.duration_samples, 0xFFFFFFFFu);
    EXPECT_NEAR(static_cast<double>(info.duration_samples) / info.sample_rate_hz, duration, 0.06);
    EXPECT_EQ(info.file_length, file.size());

    EXPECT_EQ(info.metadata_type, 2);
    EXPECT_EQ(info.metadata_version[1], 3);
    EXPECT_EQ(info.title, probe["TAG:title"]);
    EXPECT_EQ(info.artist, probe["TAG:artist"]);
    EXPECT_EQ(info.album, probe["TAG:album"]);
    EXPECT_EQ(info.composer, probe["TAG:composer"]);
    EXPECT_EQ(probe["TAG:track"], "3/12");
    EXPECT_EQ(info.track, 3);
    EXPECT_EQ(info.track_count, 12);

    // The picture pointer is where the JPEG lies in the stream.
    const auto at = std::search(file.begin(), file.end(), jpeg.begin(), jpeg.end());
    ASSERT_NE(at, file.end());
    EXPECT_EQ(info.image_pointer, static_cast<std::uint32_t>(at - file.begin()));
    EXPECT_EQ(info.image_size, jpeg.size());
    EXPECT_EQ(info.image_codec, 1);
    EXPECT_EQ(info.image_type, 3);  // front cover
    EXPECT_EQ(info.image_coding, 0);
}

TEST(StreamInspector, ReusedDecoderStartsAfresh) {
    const auto path = test::TaggedMp3WithPicture();
    ASSERT_TRUE(path) << "ffmpeg could not make the test files";
    const auto tagged = test::ReadFileBytes(*path);
    const std::size_t tag_size = Id3TagSize(tagged.data(), tagged.size());
    ASSERT_GT(tag_size, 0u);
    const std::vector<unsigned char> plain(tagged.begin() + static_cast<std::ptrdiff_t>(tag_size), tagged.end());
    {
        StreamInspector first(StreamHint::Mpeg, 0, 0, 0);
        FeedInChunks(first, tagged, 1000);
        ASSERT_EQ(first.Info().title, test::kMediaTitle);
    }
    // The first inspector's decoder goes to `reused`; `fresh`, alive at the same time, gets a new one.
    StreamInspector reused(StreamHint::Mpeg, 0, 0, 0);
    const std::uint64_t reused_samples = FeedInChunks(reused, plain, 1000);
    StreamInspector fresh(StreamHint::Mpeg, 0, 0, 0);
    const std::uint64_t fresh_samples = FeedInChunks(fresh, plain, 1000);
    const StreamInfo& a = reused.Info();
    const StreamInfo& b = fresh.Info();
    EXPECT_GT(fresh_samples, 0u);
    EXPECT_EQ(reused_samples, fresh_samples);
    EXPECT_EQ(a.metadata_type, 0);
    EXPECT_EQ(a.title, "");
    EXPECT_TRUE(a.file_info_valid && b.file_info_valid);
    EXPECT_EQ(a.sample_rate_hz, b.sample_rate_hz);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.bit_rate, b.bit_rate);
    EXPECT_EQ(a.duration_samples, b.duration_samples);
    EXPECT_EQ(a.file_length, b.file_length);
}

TEST(StreamInspector, AacContainersAreRecognised) {
    const auto adts = test::AdtsAac();
    const auto mp4 = test::Mp4Aac();
    ASSERT_TRUE(adts && mp4) << "ffmpeg could not make the test files";

    auto probe = test::Probe(*adts);
    StreamInspector a(StreamHint::Aac, 0, 0, 0);
    const std::uint64_t samples = FeedInChunks(a, test::ReadFileBytes(*adts), 2048);
    EXPECT_TRUE(a.MetadataComplete());
    EXPECT_EQ(a.Info().file_type, 4);
    EXPECT_EQ(a.Info().codec_type, 2);
    EXPECT_EQ(a.Info().object_type, 2);  // AAC LC
    EXPECT_EQ(std::to_string(a.Info().channels), probe["channels"]);
    EXPECT_EQ(a.Info().sample_rate_index, RateIndexOf(probe["sample_rate"]));
    EXPECT_NEAR(static_cast<double>(samples) / 48000.0, std::stod(probe["duration"]), 0.1);

    StreamInspector m(StreamHint::Aac, 0, 0, 0);
    FeedInChunks(m, test::ReadFileBytes(*mp4), 2048);
    EXPECT_EQ(m.Info().file_type, 7);

    // Raw MP4 access units carry no header: what the configuration said.
    StreamInspector raw(StreamHint::RawMp4, 2, 22050, 2);
    const std::vector<unsigned char> units(1000, 0x21);
    FeedInChunks(raw, units, 256);
    EXPECT_EQ(raw.Info().file_type, 5);
    EXPECT_EQ(raw.Info().channels, 2);
    EXPECT_EQ(raw.Info().sample_rate_index, 4);
    EXPECT_TRUE(raw.MetadataComplete());
}

TEST(StreamInspector, AdifHeaderGivesRateChannelsAndBitRate) {
    // adif_id, no copyright, original, home, constant rate, 128000 bit/s, one PCE:
    // buffer fullness, tag, object LC (1), 44.1 kHz (4), one front CPE, no others.
    std::vector<unsigned char> bits;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back(static_cast<unsigned char>((v >> i) & 1));
    };
    for (char c : std::string("ADIF")) put(static_cast<unsigned char>(c), 8);
    put(0, 1);
    put(0, 1);
    put(0, 1);
    put(0, 1);  // bitstream type: constant
    put(128000, 23);
    put(0, 4);   // one program config element
    put(0, 20);  // buffer fullness
    put(0, 4);   // element tag
    put(1, 2);   // object type LC
    put(4, 4);   // 44.1 kHz
    put(1, 4);   // front
    put(0, 4);
    put(0, 4);
    put(0, 2);
    put(0, 3);
    put(0, 4);
    put(1, 1);  // CPE
    put(0, 4);
    while (bits.size() % 8) bits.push_back(0);
    std::vector<unsigned char> bytes(bits.size() / 8 + 64, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) bytes[i / 8] |= static_cast<unsigned char>(bits[i] << (7 - i % 8));

    StreamInspector adif(StreamHint::Aac, 0, 0, 0);
    FeedInChunks(adif, bytes, 7);
    EXPECT_EQ(adif.Info().file_type, 3);
    EXPECT_EQ(adif.Info().channels, 2);
    EXPECT_EQ(adif.Info().sample_rate_index, 7);
    EXPECT_EQ(adif.Info().bit_rate, 128000u);
    EXPECT_EQ(adif.Info().object_type, 2);
}

// An ID3v2.3 tag written unsynchronised: the picture's place and size are those
// of the stored bytes, and the data coding says they need resynchronising.
std::vector<unsigned char> UnsynchronisedTag() {
    const std::vector<unsigned char> picture = {0xFF, 0xE3, 0x01, 0xFF, 0x00, 0x02};
    std::vector<unsigned char> frames;
    auto frame = [&](const char* id, const std::vector<unsigned char>& data) {
        frames.insert(frames.end(), id, id + 4);
        const auto n = static_cast<std::uint32_t>(data.size());
        frames.push_back(static_cast<unsigned char>(n >> 24));
        frames.push_back(static_cast<unsigned char>(n >> 16));
        frames.push_back(static_cast<unsigned char>(n >> 8));
        frames.push_back(static_cast<unsigned char>(n));
        frames.push_back(0);
        frames.push_back(0);
        frames.insert(frames.end(), data.begin(), data.end());
    };
    frame("TIT2", {0, 'H', 'i'});
    // UTF-16 with a byte-order mark: its 0xFF is unsynchronised too.
    frame("TPE1", {1, 0xFF, 0xFE, 'Z', 0, 'o', 0, 0xEB, 0, 0x3A, 0x04, 0, 0});
    frame("TRCK", {3, '7', '/', '9'});
    std::vector<unsigned char> apic = {0};
    for (char c : std::string("image/jpeg")) apic.push_back(static_cast<unsigned char>(c));
    apic.push_back(0);
    apic.push_back(3);
    apic.push_back(0);  // empty description
    apic.insert(apic.end(), picture.begin(), picture.end());
    frame("APIC", apic);
    // Unsynchronise: a zero after every 0xFF.
    std::vector<unsigned char> body;
    for (unsigned char b : frames) {
        body.push_back(b);
        if (b == 0xFF) body.push_back(0);
    }
    body.insert(body.end(), 10, 0);  // padding
    std::vector<unsigned char> tag = {'I', 'D', '3', 3, 0, 0x80};
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<unsigned char>((n >> shift) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

TEST(Id3Picture, UnsynchronisedTagGivesStoredOffsetAndSize) {
    const auto tag = UnsynchronisedTag();
    const Id3PictureLocation p = LocateId3Picture(tag.data(), tag.size());
    ASSERT_TRUE(p.found);
    EXPECT_TRUE(p.unsynchronised);
    EXPECT_EQ(p.mime, "image/jpeg");
    EXPECT_EQ(p.picture_type, 3);
    const std::vector<unsigned char> stored = {0xFF, 0x00, 0xE3, 0x01, 0xFF, 0x00, 0x00, 0x02};
    ASSERT_LE(p.offset + p.size, tag.size());
    EXPECT_EQ(std::vector<unsigned char>(tag.begin() + p.offset, tag.begin() + p.offset + p.size), stored);

    const Id3Tag parsed = ParseId3Tag(tag.data(), tag.size());
    EXPECT_EQ(parsed.title, "Hi");
    EXPECT_EQ(parsed.artist, "Zo\xEB?");  // Latin-1, with what it cannot hold replaced
    EXPECT_EQ(parsed.track, "7/9");

    // Every truncation of the tag is refused without reading past it.
    for (std::size_t n = 0; n < tag.size(); ++n) {
        std::vector<unsigned char> cut(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(LocateId3Picture(cut.data(), cut.size()).found) << n;
    }

    // Through the inspector the same tag gives the information fields.
    std::vector<unsigned char> stream = tag;
    stream.insert(stream.end(), 64, 0);
    StreamInspector inspector(StreamHint::Mpeg, 0, 0, 0);
    FeedInChunks(inspector, stream, 5);
    EXPECT_TRUE(inspector.MetadataComplete());
    EXPECT_EQ(inspector.Info().image_coding, 1);
    EXPECT_EQ(inspector.Info().image_pointer, p.offset);
    EXPECT_EQ(inspector.Info().image_size, p.size);

    // The same tag in front of AAC: the metadata comes from the tag walk.
    const auto adts = test::AdtsAac();
    ASSERT_TRUE(adts);
    std::vector<unsigned char> tagged_aac = tag;
    const auto aac = test::ReadFileBytes(*adts);
    tagged_aac.insert(tagged_aac.end(), aac.begin(), aac.end());
    StreamInspector aac_inspector(StreamHint::Aac, 0, 0, 0);
    FeedInChunks(aac_inspector, tagged_aac, 2048);
    const StreamInfo& info = aac_inspector.Info();
    EXPECT_EQ(info.file_type, 4);
    EXPECT_EQ(info.metadata_type, 2);
    EXPECT_EQ(info.title, "Hi");
    EXPECT_EQ(info.track, 7);
    EXPECT_EQ(info.track_count, 9);
    EXPECT_EQ(info.image_pointer, p.offset);
    EXPECT_EQ(info.image_coding, 1);
}

// MPEG-1 layer III frames of silence: 128 kbit/s at 44.1 kHz, 417 bytes each.
std::vector<unsigned char> SilentFrames(int count) {
    std::vector<unsigned char> frames;
    for (int i = 0; i < count; ++i) {
        const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0x64};
        frames.insert(frames.end(), header, header + 4);
        frames.insert(frames.end(), 413, 0);
    }
    return frames;
}

// An ID3v2.3 tag of body_size bytes holding a title, padded with zeros.
std::vector<unsigned char> TitleTag(const std::string& title, std::size_t body_size) {
    std::vector<unsigned char> tag = {'I', 'D', '3', 3, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<unsigned char>((body_size >> shift) & 0x7F));
    const std::size_t frame_size = 1 + title.size();
    const unsigned char frame[10] = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<unsigned char>(frame_size), 0, 0};
    tag.insert(tag.end(), frame, frame + 10);
    tag.push_back(0);  // Latin-1
    tag.insert(tag.end(), title.begin(), title.end());
    tag.resize(10 + body_size, 0);
    return tag;
}

// A tag between frames declaring more than the board keeps (5 MiB) is skipped, not
// read: libmpg123 would otherwise allocate its declared size again for every block
// until the tag is all there, which a damaged size turns into hundreds of megabytes
// per block. A tag after it is read again.
TEST(StreamInspector, OversizeTagBetweenFramesIsSkippedAndLaterTagsAreRead) {
    std::vector<unsigned char> stream = SilentFrames(20);
    const auto big = TitleTag("Big", 5u << 20);
    stream.insert(stream.end(), big.begin(), big.end());
    const auto middle = SilentFrames(20);
    stream.insert(stream.end(), middle.begin(), middle.end());
    const std::size_t past_big = stream.size();
    const auto small = TitleTag("After", 100);
    stream.insert(stream.end(), small.begin(), small.end());
    const auto last = SilentFrames(20);
    stream.insert(stream.end(), last.begin(), last.end());

    StreamInspector inspector(StreamHint::Mpeg, 0, 0, 0);
    const std::vector<unsigned char> first(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(past_big));
    std::uint64_t samples = FeedInChunks(inspector, first, 4096);
    EXPECT_TRUE(inspector.Info().file_info_valid);
    EXPECT_EQ(inspector.Info().title, "");
    const std::vector<unsigned char> rest(stream.begin() + static_cast<std::ptrdiff_t>(past_big), stream.end());
    samples += FeedInChunks(inspector, rest, 4096);
    EXPECT_EQ(inspector.Info().title, "After");
    EXPECT_EQ(inspector.Info().metadata_type, 2);
    // Every frame around the tags was counted (the decoder may hold back the last one).
    EXPECT_GE(samples, 59u * 1152);
}

TEST(StreamInspector, ArbitraryBytesNeverUpsetIt) {
    std::mt19937 random(4702);
    for (int round = 0; round < 60; ++round) {
        std::vector<unsigned char> bytes(1 + random() % 20000);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        if (round % 3 == 0) {
            // Plausible starts: a tag header, an ADTS or MPEG sync word.
            const unsigned char* heads[] = {
                reinterpret_cast<const unsigned char*>("ID3\x04\x00\x80\x00\x00\x10\x00"),
                reinterpret_cast<const unsigned char*>("\xFF\xF1\x50\x80\x10\x1F\xFC\x00\x00\x00"),
                reinterpret_cast<const unsigned char*>("\xFF\xFB\x90\x64\x00\x00\x00\x00\x00\x00")};
            std::copy(heads[round % 9 / 3], heads[round % 9 / 3] + std::min<std::size_t>(10, bytes.size()),
                      bytes.begin());
        }
        for (StreamHint hint : {StreamHint::Mpeg, StreamHint::Aac, StreamHint::RawMp4}) {
            StreamInspector inspector(hint, 2, 44100, 2);
            FeedInChunks(inspector, bytes, 1 + random() % 3000);
            EXPECT_EQ(inspector.BytesFed(), bytes.size());
        }
        LocateId3Picture(bytes.data(), bytes.size());
    }
}

}  // namespace
}  // namespace hostdeck::board
