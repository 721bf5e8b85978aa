/*
 * Tests, on Linux, the audio helpers that touch the host file system. They cover removing
 * unsynchronisation from embedded pictures, reading a picture out of an open stream and writing it
 * under the fixed file name, and the playback log's line formats and appending. They also cover
 * refusing symbolic links at the fixed names, and listing a host directory with icons in
 * case-insensitive name order. The file tests each run in their own scratch directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "audio/album_art.h"
#include "audio/playback_log.h"
#include "audio/stream_listing.h"
#include "support/recording_notifier.h"
#include "support/scratch_dir.h"
#include "support/test_media.h"

namespace hostdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(AlbumArt, Unsynchronisation) {
    struct Case {
        Bytes in, out;
    };
    // With the flag set, a zero after 0xFF is dropped and other bytes are copied. In the second
    // case only the first zero is dropped and the later 0xFF 0x00 pair stays, which the expected
    // output pins down.
    const Case cases[] = {
        {{0xFF, 0x00, 0xE3}, {0xFF, 0xE3}},
        {{0xFF, 0x00, 0xFF, 0x00, 0xE0}, {0xFF, 0xFF, 0x00, 0xE0}},
        {{0x01, 0xFF}, {0x01, 0xFF}},  // a final 0xFF is copied
        {{0xFF, 0x00}, {0xFF}},
        {{0xFF, 0x01, 0x00}, {0xFF, 0x01, 0x00}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeAlbumArt(c.in.data(), c.in.size(), kImageUnsynchronised), c.out);
        // With flags 0, every input comes back unchanged, including the empty one.
        EXPECT_EQ(DecodeAlbumArt(c.in.data(), c.in.size(), 0), c.in);
    }
    // A constant seed makes the random inputs the same on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {  // random FF/00-heavy input: bounded output, no overrun
        Bytes in(rng() % 64);
        // Half the bytes are 0xFF, and about half of the rest are 0x00, so FF-00 pairs and a
        // trailing 0xFF turn up often.
        for (auto& b : in) b = (rng() & 1) ? 0xFF : static_cast<std::uint8_t>(rng() & 1 ? 0 : rng());
        // Decoding only drops bytes, so the output may never be longer than the input.
        EXPECT_LE(DecodeAlbumArt(in.data(), in.size(), kImageUnsynchronised).size(), in.size());
    }
}

// Each test gets its own scratch directory; SetUp stops the test when that directory is not valid.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Valid()); }
    test::ScratchDir scratch_{"audio"};
    // dir_ is declared after scratch_, so it is initialised from a scratch directory that already
    // exists.
    const std::string dir_ = scratch_.Path();
};

TEST_F(InTempDir, FetchAndWritePicture) {
    const std::string stream = dir_ + "/song.mp3";
    // The picture fetched below is the five bytes from offset 3: 0xFF 0x00 0xD8 0xFF 0xE0.
    const Bytes content = {'I', 'D', '3', 0xFF, 0x00, 0xD8, 0xFF, 0xE0, 'x'};
    ASSERT_TRUE(test::WriteFileBytes(stream, content));
    std::FILE* f = std::fopen(stream.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 2, SEEK_SET);
    Bytes picture;
    ASSERT_TRUE(FetchAlbumArt(f, 3, 5, picture));
    EXPECT_EQ(std::ftell(f), 2);                    // position restored
    // Offset 5 plus length 5 reaches byte 10, but the file holds only 9 bytes.
    EXPECT_FALSE(FetchAlbumArt(f, 5, 5, picture));  // runs past the end
    EXPECT_TRUE(picture.empty());
    // 0xFFFFFFF0 + 0x20 passes 2^32, so a 32-bit sum would wrap to 0x10 and fit; the fetch must
    // still fail.
    EXPECT_FALSE(FetchAlbumArt(f, 0xFFFFFFF0, 0x20, picture));
    // The picture is fetched again because the failed calls above left it empty.
    ASSERT_TRUE(FetchAlbumArt(f, 3, 5, picture));
    std::fclose(f);

    const std::string out = dir_ + "/" + kAlbumArtFileName;
    ASSERT_TRUE(test::WriteFileBytes(out, Bytes(100, 0x11)));  // an old picture is replaced
    ASSERT_TRUE(WriteAlbumArt(out, picture, kImageUnsynchronised));
    // The zero after the first 0xFF is gone, and none of the 100 old bytes remain, so the old file
    // was truncated rather than written over in place.
    EXPECT_EQ(test::ReadFileBytes(out), (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
    std::string error;
    // A parent directory that does not exist makes the write fail and fills in the error text.
    EXPECT_FALSE(WriteAlbumArt(dir_ + "/missing/x.jpg", picture, 0, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(InTempDir, PlaybackLogLines) {
    EXPECT_EQ(FileOpenLogLine("music/a.mp3"), "File Open: music/a.mp3\n");
    // The length is the sample count divided by the rate: 441000 / 44100 = 10 s.
    EXPECT_EQ(FileCloseLogLine("a.mp3", 441000, 44100), "File Close: a.mp3\nLength: 10s\nSample Rate: 44100Hz\n\n");
    // A rate of 0 is shown as 1 Hz, and the length then equals the raw count, 7.
    EXPECT_EQ(FileCloseLogLine("a.mp3", 7, 0), "File Close: a.mp3\nLength: 7s\nSample Rate: 1Hz\n\n");
    // 96000 output samples at 48000 Hz give 2 s.
    EXPECT_EQ(PaddingLogLine(576, 96000, 48000), "Padding: 576 samples, after 96000 output samples (2s)\n");

    test::RecordingNotifier notifier;
    const std::string log = dir_ + "/" + kPlaybackLogFileName;
    ASSERT_TRUE(AppendPlaybackLog("one\n", &notifier, log));
    // The second append extends the file; it does not replace it.
    ASSERT_TRUE(AppendPlaybackLog("two\n", &notifier, log));
    const Bytes text = test::ReadFileBytes(log);
    EXPECT_EQ(std::string(text.begin(), text.end()), "one\ntwo\n");
    EXPECT_FALSE(AppendPlaybackLog("x", &notifier, dir_ + "/no/such/dir/log_file.txt"));
    ASSERT_EQ(notifier.Notices().size(), 1u);
    // The notice names only the last path component, followed by the system's error text.
    EXPECT_EQ(notifier.Notices()[0].text, "Can't open file log_file.txt. No such file or directory");
    EXPECT_EQ(notifier.Notices()[0].caption, "Error Message");
}

// The pages write these under fixed names in a folder others may write to: a link
// planted at either name is refused with its reason, the file it points to untouched.
TEST_F(InTempDir, PlantedLinksAtTheFixedNamesAreRefused) {
    // The links point at this file, whose four bytes must survive both refused writes.
    const std::string victim = dir_ + "/victim.txt";
    ASSERT_TRUE(test::WriteFileBytes(victim, {'k', 'e', 'e', 'p'}));
    const std::string log = dir_ + "/" + kPlaybackLogFileName;
    const std::string art = dir_ + "/" + kAlbumArtFileName;
    ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), art.c_str()), 0);

    test::RecordingNotifier notifier;
    EXPECT_FALSE(AppendPlaybackLog("File Open: x.mp3\n", &notifier, log));
    ASSERT_EQ(notifier.Notices().size(), 1u);
    EXPECT_EQ(notifier.Notices()[0].text,
              "Can't open file log_file.txt. It is a symbolic link, which is not followed.");
    std::string error;
    EXPECT_FALSE(WriteAlbumArt(art, {0xFF, 0xD8}, 0, &error));
    EXPECT_EQ(error, "It is a symbolic link, which is not followed.");
    // The target still holds its bytes, so neither call wrote through a link.
    EXPECT_EQ(test::ReadFileBytes(victim), (Bytes{'k', 'e', 'e', 'p'}));
}

// Of the .mp3 files, only lowercase a.mp3 and mixed-case b.Mp3 are made; d.pcm and b.Mp3 must be
// left out of the listing.
TEST_F(InTempDir, HostListing) {
    for (const char* name : {"a.mp3", "b.Mp3", "c.txt", "d.pcm", "e.aacPlus", "f.MP4", "g.adp"})
        ASSERT_TRUE(test::WriteFileBytes(dir_ + "/" + name, {1}));
    ASSERT_EQ(::mkdir((dir_ + "/pop").c_str(), 0755), 0);
    ASSERT_TRUE(test::WriteFileBytes(dir_ + "/pop/x.mid", {1}));

    auto listing = ListHostDirectory(dir_ + "/");
    EXPECT_TRUE(listing.found_any);
    std::vector<std::string> shown;
    for (const auto& li : listing.items)
        shown.push_back(li.item.name + ":" + std::to_string(li.image) + ":" + std::to_string(li.item.is_directory) +
                        std::to_string(li.item.playable));
    std::sort(shown.begin(), shown.end());
    // Each entry reads name:image:is_directory followed by playable; the folder pop gets image 1
    // and is not playable.
    EXPECT_EQ(shown, (std::vector<std::string>{"a.mp3:2:01", "c.txt:4:01", "e.aacPlus:6:01", "f.MP4:8:01", "g.adp:5:01",
                                               "pop:1:10"}));
    // Each item carries the directory exactly as it was passed, trailing slash included.
    EXPECT_EQ(listing.items[0].item.directory, dir_ + "/");

    // Only unsupported files: listed nothing, but the directory was searched.
    listing = ListHostDirectory(dir_ + "/pop/");
    EXPECT_TRUE(listing.found_any);
    EXPECT_TRUE(listing.items.empty());
    // A directory that cannot be read reports found_any false, which tells it apart from one
    // holding nothing supported.
    EXPECT_FALSE(ListHostDirectory(dir_ + "/nowhere/").found_any);
}

TEST_F(InTempDir, HostListingIsInNameOrderIgnoringCase) {
    // Made out of order: the listing must not depend on the directory's own order.
    for (const char* name : {"song.mp3", "alpha.mp3", "Zeta.mp3", "Music/", "Song.mp3", "beta.txt", "Beta/"}) {
        const std::string path = dir_ + "/" + name;
        // A trailing slash in the list marks a directory to create.
        if (path.back() == '/')
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        else
            ASSERT_TRUE(test::WriteFileBytes(path, {1}));
    }
    std::vector<std::string> shown;
    for (const auto& li : ListHostDirectory(dir_ + "/").items) shown.push_back(li.item.name);
    // Folders stand among the files by name; names equal but for case keep byte order.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"alpha.mp3", "Beta", "beta.txt", "Music", "Song.mp3", "song.mp3", "Zeta.mp3"}));
    // Compared without case, "a_b" sorts before "a_c" because b comes before c.
    EXPECT_TRUE(LessIgnoringCase("a_b", "A_c"));
    EXPECT_FALSE(LessIgnoringCase("abc", "abc"));
    // A name that is a prefix of another sorts first.
    EXPECT_TRUE(LessIgnoringCase("ab", "abc"));
}

TEST(StreamListing, Paths) {
    EXPECT_EQ(FolderHostPath({"music"}, "pop"), "music/pop/");
    EXPECT_EQ(EvaluationFilePath({"music", "pop"}, "a.mp3"), "music/pop/a.mp3");
    EXPECT_EQ(EvaluationFilePath({}, "a.mp3"), "a.mp3");
    EXPECT_EQ(PlaylistFilePath(StreamItem{"a.mp3", 0, 1, "music/*"}), "music/a.mp3");
    EXPECT_EQ(OpenFailureText("x.mp3", ENOENT), "Can't open file x.mp3. No such file or directory");
}

}  // namespace
}  // namespace hostdeck
