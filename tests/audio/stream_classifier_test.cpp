/*
 * Checks file names against the listing and play classifiers using tables of cases, plus the text
 * given for each stream type. Each ListingCase row is fed to ListingImageFor, which returns an
 * optional, and to PlaylistImageFor, which returns a plain value. Each PlayCase row passes a name
 * and the file's first bytes to ClassifyForPlay. The fields of the result are compared only when
 * the row expects the file to be playable.
 */
#include "audio/stream_classifier.h"

#include <gtest/gtest.h>

#include <string>

namespace hostdeck {
namespace {

// An image of -1 means the listing returns no value for the name.
struct ListingCase {
    const char* name;
    int image;  // -1: not listed
};

// Only all-lowercase or all-uppercase extensions are accepted, plus the exact spelling "aacPlus".
// Mixed case such as "Mp3" or "AacPlus", a bare "mp3" and an empty name are all refused.
TEST(StreamClassifier, ListingShowsOnlyKnownSpellings) {
    const ListingCase cases[] = {
        {"a.txt", ImageText},
        {"A.TXT", ImageText},
        {"song.mp3", ImageMp3},
        {"SONG.MP3", ImageMp3},
        {"x.adp", ImageAdpcm},
        {"x.ADP", ImageAdpcm},
        {"x.aac", ImageAac},
        {"x.AAC", ImageAac},
        {"x.aacplus", ImageAac},
        {"x.aacPlus", ImageAac},
        {"x.AACPLUS", ImageAac},
        {"x.mp4", ImageMp4},
        {"x.MP4", ImageMp4},
        {"song.Mp3", -1},
        {"x.pcm", -1},
        {"x.mid", -1},
        {"mp3", -1},
        {"x.AacPlus", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        const auto image = ListingImageFor(c.name);
        // value_or(-1) turns an empty result into the table's -1, so one comparison covers both
        // listed and unlisted names.
        EXPECT_EQ(image.value_or(-1), c.image) << c.name;
        // The playlist has no empty case, so unlisted names must give ImageNone.
        EXPECT_EQ(PlaylistImageFor(c.name), c.image < 0 ? ImageNone : c.image) << c.name;
    }
}

struct PlayCase {
    const char* name;
    const char* head;  // first bytes of the file, for AAC
    bool playable;
    StreamType type;
    const char* text;
    std::size_t chunk;
    bool seekable;
    bool byteProgress;
};

// For AAC, the head bytes decide whether the stream can seek. "ADIF" makes it not seekable, while
// the three-byte "ADI" is too short to match and stays seekable. Text streams use 1024-byte chunks
// and no byte progress. "mp3." is refused because nothing follows the dot.
TEST(StreamClassifier, PlayClassification) {
    const PlayCase cases[] = {
        {"a.b.mp3", "", true, Mp3, "MP3", 2048, true, true},
        {"x.MP3", "", true, Mp3, "MP3", 2048, true, true},
        {"x.aac", "\xFF\xF1\x50\x80", true, Aac, "AAC", 2048, true, true},
        {"x.aacPlus", "ADIF", true, Aac, "AAC", 2048, false, true},
        {"x.AAC", "ADI", true, Aac, "AAC", 2048, true, true},  // short file: not ADIF
        {"x.mp4", "", true, Mpeg4, "MPEG4", 2048, false, true},
        {"x.ADP", "", true, AdpcmPcm, "ADPCM", 2048, false, true},
        {"x.txt", "", true, TtsText, "TTS", 1024, false, false},
        {"x.TXT", "", true, TtsText, "TTS", 1024, false, false},
        {"song.Mp3", "", false, Mp3, "", 0, false, false},
        {"noextension", "", false, Mp3, "", 0, false, false},
        {"x.pcm", "", false, Mp3, "", 0, false, false},
        {"mp3.", "", false, Mp3, "", 0, false, false},
    };
    for (const auto& c : cases) {
        // The head's length is found by strlen, which is fine because none of the heads contain a
        // zero byte.
        const std::string head = c.head;
        const auto pc = ClassifyForPlay(c.name, reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
        // ASSERT ends the case on a mismatch, so pc is never dereferenced when it has no value.
        ASSERT_EQ(pc.has_value(), c.playable) << c.name;
        if (!pc) continue;
        EXPECT_EQ(pc->type, c.type) << c.name;
        EXPECT_STREQ(pc->text, c.text) << c.name;
        EXPECT_EQ(pc->chunk_size, c.chunk) << c.name;
        EXPECT_EQ(pc->seekable, c.seekable) << c.name;
        EXPECT_EQ(pc->byte_progress, c.byteProgress) << c.name;
    }
}

TEST(StreamClassifier, TrackTypeTexts) {
    EXPECT_STREQ(TrackTypeText(Mp3), "MP3");
    EXPECT_STREQ(TrackTypeText(Aac), "AAC");
    EXPECT_STREQ(TrackTypeText(TtsText), "TTS");
    EXPECT_STREQ(TrackTypeText(AdpcmPcm), "ADPCM");
    EXPECT_STREQ(TrackTypeText(Mpeg4), "MPEG4");
    // The value cast from 9 must produce an empty text rather than one of the names.
    EXPECT_STREQ(TrackTypeText(static_cast<StreamType>(9)), "");
}

}  // namespace
}  // namespace hostdeck
