/*
 * Checks how TrackInfo turns a binary file-information payload into display lines, an album-art
 * fetch request and a seek decision. InfoBuilder fills a zeroed buffer of off::payload_bytes at
 * the info_offset positions, so any field a test leaves alone reads as zero. Each test builds a
 * payload and calls Refresh with a file name and the stream's total and remaining byte counts. It
 * then reads the lines back, and checks which stored values Clear and ForgetStream drop.
 */
#include "audio/track_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/isc_message.h"

namespace hostdeck {
namespace {

namespace off = info_offset;

// Each chained setter returns *this, so one expression can fill the file information, metadata and
// picture fields of the zero-filled buffer.
struct InfoBuilder {
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(off::payload_bytes, 0);
    InfoBuilder& FileInfo(std::uint8_t codec, std::uint16_t rateIndex, std::uint32_t bitRate, std::uint8_t channels,
                          std::uint8_t fileType, std::uint32_t length, std::uint32_t duration) {
        // FileInfo also sets the flags byte to 1; cases that skip FileInfo leave it zero and
        // expect an empty type line.
        b[off::flags] = 1;
        b[off::codec_type] = codec;
        WriteU16(&b[off::sample_rate_index], rateIndex);
        WriteU32(&b[off::bit_rate], bitRate);
        b[off::channels] = channels;
        b[off::file_type] = fileType;
        WriteU32(&b[off::file_length], length);
        WriteU32(&b[off::file_duration], duration);
        return *this;
    }
    InfoBuilder& Text(std::size_t at, const std::string& s) {
        // The two bytes at `at` stay zero and the string goes after them, cut to 62 bytes; no
        // terminator is written, so the zero fill ends shorter strings.
        std::memcpy(&b[at + 2], s.data(), std::min<std::size_t>(s.size(), 62));
        return *this;
    }
    InfoBuilder& Metadata(std::uint8_t type, const std::string& title, const std::string& artist,
                          const std::string& composer, std::uint16_t track, std::uint16_t tracks) {
        b[off::metadata_type] = type;
        Text(off::title, title).Text(off::artist, artist).Text(off::composer, composer);
        WriteU16(&b[off::track], track);
        WriteU16(&b[off::tracks], tracks);
        return *this;
    }
    InfoBuilder& Image(std::uint32_t pointer, std::uint32_t size, std::uint8_t coding) {
        WriteU32(&b[off::image_pointer], pointer);
        WriteU32(&b[off::image_size], size);
        b[off::image_data_coding] = coding;
        return *this;
    }
};

TEST(TrackInfo, TaggedMp3ShowsEveryLine) {
    TrackInfo t;
    auto info = InfoBuilder()
                    .FileInfo(1, 7, 128000, 2, 0, 4123456, 44100 * 257)
                    .Metadata(2, "Song Title", "The Artist", "Composer", 3, 12)
                    .Image(100, 2000, 1);
    // 65 s of 128 kbit/s after the picture bytes.
    const std::uint64_t total = 5000000, remaining = total - (2000 + 65 * 16000);
    const auto u = t.Refresh(info.b.data(), info.b.size(), "song.mp3", total, remaining);
    EXPECT_TRUE(u.refreshed);
    EXPECT_TRUE(u.fetch_album_art);
    EXPECT_EQ(u.image_pointer, 100u);
    EXPECT_EQ(u.image_size, 2000u);
    EXPECT_EQ(u.image_data_coding, 1);
    EXPECT_TRUE(u.redisplay);
    // Index 7 is 44.1 kHz (see SampleRates), the length 4,123,456 shows as 4123 K, and 44100 * 257
    // samples at that rate show as 257 sec.
    EXPECT_EQ(t.TrackType(), "MP3, 44.1 kHz, 128 kbps, stereo, 4123 K, 257 sec");
    EXPECT_EQ(t.TrackName(), "Song Title");
    // With an artist given, the composer line shows the artist, not the composer.
    EXPECT_EQ(t.TrackComposer(), "The Artist");
    EXPECT_EQ(t.TrackNumber(), "Track 3 of 12     1:05");

    // The picture is fetched once per stream; the first bit rate stays.
    info.FileInfo(1, 7, 96000, 2, 0, 4123456, 44100 * 257);
    // Same stream with a new bit rate: no second art fetch, no redisplay, and FirstBitRate keeps
    // the 128000 seen first.
    const auto again = t.Refresh(info.b.data(), info.b.size(), "song.mp3", total, remaining);
    EXPECT_FALSE(again.fetch_album_art);
    EXPECT_FALSE(again.redisplay);
    EXPECT_EQ(t.FirstBitRate(), 128000u);

    t.Clear();
    EXPECT_EQ(t.TrackType(), "");
    EXPECT_EQ(t.TrackName(), "");
    EXPECT_EQ(t.TrackNumber(), "");
    EXPECT_FALSE(t.MetadataShown());
    EXPECT_EQ(t.Copy().metadata_type, 0);
    // The file information outlives the lines (the stream's log line reads its rate).
    EXPECT_EQ(t.Copy().SampleRateHz(), 44100u);

    // Nothing of the old file's information is left to date the next stream.
    t.ForgetStream();
    EXPECT_FALSE(t.Copy().FileInfoValid());
    EXPECT_EQ(t.Copy().SampleRateHz(), 0u);
    EXPECT_EQ(t.Copy().bit_rate, 0u);
}

struct LineCase {
    const char* what;
    InfoBuilder info;
    const char* type;
    const char* name;
    const char* composer;
    const char* number;
    bool seekable;
};

TEST(TrackInfo, LineTable) {
    // Each case refreshes a fresh TrackInfo with total and remaining both 100, so any elapsed time
    // shows as 0:00. Without Metadata, the name falls back to the file name. A length or duration
    // of 0xFFFFFFFF leaves no K or sec, rate index 12 gives no rate, and bit rate 0 shows as VBR.
    const LineCase cases[] = {
        {"VBR: no elapsed time", InfoBuilder().FileInfo(2, 8, 0, 1, 4, 0xFFFFFFFF, 0xFFFFFFFF),
         "AAC, 48 kHz VBR, mono, ADTS", "clip.aac", "", "", true},
        {"multichannel, unknown rate index", InfoBuilder().FileInfo(4, 12, 64000, 6, 7, 1500, 0),
         "Enhanced aacPlus, 64 kbps, 6 chan, MP4, 1 K", "clip.aac", "", "    0:00", false},
        {"empty artist shows composer; no track count", InfoBuilder().Metadata(3, "T", "", "Comp", 7, 0), "", "T",
         "Comp", "Track 7 ", false},
        {"metadata type 1 has no track line", InfoBuilder().Metadata(1, "T", "A", "", 7, 9), "", "T", "A", "", false},
        {"ADIF, raw, LOAS, 3GPP names", InfoBuilder().FileInfo(3, 0, 8000, 2, 3, 0xFFFFFFFF, 16000),
         "aacPlus, 8 kHz, 8 kbps, stereo, ADIF, 2 sec", "clip.aac", "", "    0:00", false},
    };
    for (const auto& c : cases) {
        TrackInfo t;
        const auto u = t.Refresh(c.info.b.data(), c.info.b.size(), "clip.aac", 100, 100);
        EXPECT_EQ(t.TrackType(), c.type) << c.what;
        EXPECT_EQ(t.TrackName(), c.name) << c.what;
        EXPECT_EQ(t.TrackComposer(), c.composer) << c.what;
        EXPECT_EQ(t.TrackNumber(), c.number) << c.what;
        EXPECT_EQ(u.make_seekable, c.seekable) << c.what;
    }
}

TEST(TrackInfo, NoInformationChangesNothingAndShortPayloadsReadAsZero) {
    TrackInfo t;
    t.SetTrackType("MP3");
    // With no payload, Refresh reports no refresh and the line set earlier stays.
    EXPECT_FALSE(t.Refresh(nullptr, 0, "x.mp3", 0, 0).refreshed);
    EXPECT_EQ(t.TrackType(), "MP3");
    EXPECT_EQ(t.TrackName(), "");
    // Fields past the 20 bytes given read as zero. The expected type line has nothing before its
    // first comma, and the name falls back to the file name.
    const std::uint8_t shortInfo[20] = {0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 7, 0};
    t.Refresh(shortInfo, sizeof shortInfo, "x.mp3", 0, 0);
    EXPECT_EQ(t.Copy().samples, 5u);
    EXPECT_EQ(t.TrackType(), ", 44.1 kHz VBR, stereo, 0 K, 0 sec");
    EXPECT_EQ(t.TrackName(), "x.mp3");
}

TEST(TrackInfo, SampleRates) {
    // Indices 0 to 8 give the listed rates; index 9 is past them and gives 0.
    const std::uint32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 0};
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(InfoSampleRateHz(i), rates[i]);
}

}  // namespace
}  // namespace hostdeck
