/*
 * Tests the demo playlist and its helper choices. Transfer copies a listing record and picks the
 * icon from the extension. Next steps through the entries and wraps at the end, and Remove checks
 * its index. The directory double-click action and the Delete All state are plain functions of
 * their flags.
 */
#include "audio/demo_playlist.h"

#include <gtest/gtest.h>

namespace hostdeck {
namespace {

TEST(DemoPlaylistTest, TransferCopiesTheRecordWithTheIconByExtension) {
    struct Case {
        const char* name;
        int image;
    } cases[] = {
        {"a.txt", 4}, {"a.TXT", 4}, {"a.mp3", 2},     {"a.MP3", 2},     {"a.adp", 5},     {"a.ADP", 5},
        {"a.aac", 6}, {"a.AAC", 6}, {"a.aacplus", 6}, {"a.aacPlus", 6}, {"a.AACPLUS", 6}, {"a.mp4", 8},
        {"a.MP4", 8}, {"a.Mp3", 0}, {"a.wav", 0},     {"mp3", 0},       {"", 0},
    };
    DemoPlaylist list;
    for (const Case& c : cases) {
        // Transfer returns the index of the new entry, which is used here to read it back.
        const int index = list.Transfer({c.name, "music/", 0, 1, 0});
        const PlaylistEntry& e = list.Entries()[static_cast<std::size_t>(index)];
        EXPECT_EQ(e.image, c.image) << c.name;
        EXPECT_EQ(e.playable, c.image != 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(e.directory, "music/");
        EXPECT_EQ(e.name, c.name);
    }
}

TEST(DemoPlaylistTest, SameFileTwiceDeleteAndWrapAround) {
    DemoPlaylist list;
    // Next on an empty list gives -1.
    EXPECT_EQ(list.Next(0), -1);
    list.Transfer({"one.mp3", "", 0, 1, 0});
    list.Transfer({"two.aac", "", 0, 1, 0});
    // The same file may be transferred twice; each call adds an entry.
    list.Transfer({"one.mp3", "", 0, 1, 0});
    ASSERT_EQ(list.Size(), 3);
    EXPECT_EQ(list.Next(0), 1);
    EXPECT_EQ(list.Next(1), 2);
    EXPECT_EQ(list.Next(2), 0);
    // Starting from -1 gives the first entry.
    EXPECT_EQ(list.Next(-1), 0);

    // Indexes outside 0 to Size-1 are refused.
    EXPECT_FALSE(list.Remove(3));
    EXPECT_FALSE(list.Remove(-1));
    EXPECT_TRUE(list.Remove(1));
    // After index 1 is removed, the later entry moves down into its place.
    EXPECT_EQ(list.Entries()[1].name, "one.mp3");
    EXPECT_EQ(list.Next(1), 0);
    list.Clear();
    EXPECT_TRUE(list.Empty());
}

TEST(DemoPlaylistTest, DirectoryDoubleClick) {
    EXPECT_EQ(DirectoryDoubleClick(false, true, false), DirectoryClickAction::Transfer);
    EXPECT_EQ(DirectoryDoubleClick(false, false, false), DirectoryClickAction::Nothing);
    EXPECT_EQ(DirectoryDoubleClick(true, false, true), DirectoryClickAction::Collapse);
    EXPECT_EQ(DirectoryDoubleClick(true, false, false), DirectoryClickAction::ChangeDirectory);
    EXPECT_TRUE(DeleteAllEnabled(false));
    EXPECT_FALSE(DeleteAllEnabled(true));
}

}  // namespace
}  // namespace hostdeck
