/*
 * Tests SpeakerDefinitionFile on files built by SpdBytes, with the marker at byte 0, version at 4,
 * count at 20 and data after kSpdefHeaderBytes. A failed header check shows exactly one notifier
 * message and leaves FailureReason empty. A missing, short or overlong file sets FailureReason and
 * sends no message. It also tests the case-insensitive listings of .spd and playlist .txt files.
 */
#include "tts/speaker_definition_file.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "protocol/isc_message.h"
#include "support/recording_notifier.h"
#include "support/scratch_dir.h"

namespace hostdeck {
namespace {

// Header bytes not written stay zero. Each data byte holds its own index truncated to 8 bits, so a
// test can check positions such as data[157] == 157.
std::vector<std::uint8_t> SpdBytes(std::uint32_t marker, std::uint32_t version, std::uint32_t count,
                                   std::size_t dataBytes) {
    std::vector<std::uint8_t> bytes(kSpdefHeaderBytes + dataBytes, 0);
    WriteU32(bytes.data(), marker);
    WriteU32(bytes.data() + 4, version);
    WriteU32(bytes.data() + 20, count);
    for (std::size_t i = 0; i < dataBytes; ++i) bytes[kSpdefHeaderBytes + i] = static_cast<std::uint8_t>(i);
    return bytes;
}

class SpeakerDefinitionFileTest : public ::testing::Test {
protected:
    // A counter gives each call a fresh name, so files written in a loop never overwrite one
    // another.
    std::string Write(const std::vector<std::uint8_t>& bytes) {
        const std::string path = scratch_ / ("file_" + std::to_string(files_++) + ".spd");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    test::ScratchDir scratch_{"spd"};
    int files_ = 0;
    test::RecordingNotifier notifier;
};

TEST_F(SpeakerDefinitionFileTest, AGoodFileHandsOverItsParameterData) {
    SpeakerDefinitionFile file(notifier);
    ASSERT_TRUE(file.Open(Write(SpdBytes(SPDEF_FILE_HEADER_MARKER, 1, 158, 158))));
    EXPECT_EQ(file.DataLength(), 158u);
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(file.ReadData(data));
    ASSERT_EQ(data.size(), 158u);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[157], 157);
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(SpeakerDefinitionFileTest, AHeaderWithoutDataIsAccepted) {
    SpeakerDefinitionFile file(notifier);
    ASSERT_TRUE(file.Open(Write(SpdBytes(SPDEF_FILE_HEADER_MARKER, 1, 158, 0))));
    std::vector<std::uint8_t> data{1, 2};
    // ReadData replaces the caller's contents, so a header-only file leaves the vector empty
    // rather than {1, 2}.
    EXPECT_TRUE(file.ReadData(data));
    EXPECT_TRUE(data.empty());
}

TEST_F(SpeakerDefinitionFileTest, HeaderChecksRunInOrderAndShowOneMessage) {
    struct Case {
        std::uint32_t marker, version, count;
        const char* message;
    };
    // Checks run marker, then version, then count. The second case is wrong in both marker and
    // count yet reports only the marker, and the fourth reports version before the bad count.
    const Case cases[] = {
        {0xEF5DEF5D, 1, 158, kSpdefBadMarkerText},  // bytes 5D EF 5D EF
        {0xEF5DEF5D, 2, 0, kSpdefBadMarkerText},    // marker first
        {SPDEF_FILE_HEADER_MARKER, 2, 158, kSpdefBadVersionText},
        {SPDEF_FILE_HEADER_MARKER, 2, 0x158, kSpdefBadVersionText},
        {SPDEF_FILE_HEADER_MARKER, 1, 0x158, kSpdefBadCountText},
    };
    for (const Case& c : cases) {
        notifier.Clear();
        SpeakerDefinitionFile file(notifier);
        EXPECT_FALSE(file.Open(Write(SpdBytes(c.marker, c.version, c.count, 158))));
        EXPECT_EQ(notifier.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(file.FailureReason(), "");
    }
}

// The head bytes are written over a zero marker and Open accepts them, so the marker is compared
// as a little-endian 32-bit word.
TEST_F(SpeakerDefinitionFileTest, MarkerIsReadLittleEndian) {
    const std::vector<std::uint8_t> head = {0xEF, 0x5D, 0xEF, 0x5D};
    auto bytes = SpdBytes(0, 1, 158, 4);
    std::copy(head.begin(), head.end(), bytes.begin());
    SpeakerDefinitionFile file(notifier);
    EXPECT_TRUE(file.Open(Write(bytes)));
}

// One file object is reused, so each Open must replace the previous reason: the system error text,
// then "shorter" for 20 bytes, then a reason naming 510 for 512 data bytes.
TEST_F(SpeakerDefinitionFileTest, MissingShortAndOverlongFilesGiveAReasonAndNoHeaderMessage) {
    SpeakerDefinitionFile file(notifier);
    EXPECT_FALSE(file.Open("/nonexistent/voice.spd"));
    EXPECT_EQ(file.FailureReason(), "No such file or directory");
    auto shortFile = SpdBytes(SPDEF_FILE_HEADER_MARKER, 1, 158, 0);
    shortFile.resize(20);
    EXPECT_FALSE(file.Open(Write(shortFile)));
    EXPECT_NE(file.FailureReason().find("shorter"), std::string::npos);
    EXPECT_FALSE(file.Open(Write(SpdBytes(SPDEF_FILE_HEADER_MARKER, 1, 158, 512))));
    EXPECT_NE(file.FailureReason().find("510"), std::string::npos);
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST(SampleFileListings, MatchTheirExtensionWithoutRegardToCase) {
    const test::ScratchDir scratch("listing");
    const std::filesystem::path dir = scratch.Path();
    std::filesystem::create_directories(dir / "playlist");
    for (const char* name : {"a.spd", "B.SPD", "c.spdx", "spd"}) std::ofstream(dir / name) << "x";
    for (const char* name : {"one.txt", "two.TXT", "three.text"}) std::ofstream(dir / "playlist" / name) << "x";
    std::filesystem::create_directories(dir / "dir.spd");
    // Listed in name order ignoring case.
    EXPECT_EQ(ListSpeakerDefinitionFiles(dir.string()), (std::vector<std::string>{"a.spd", "B.SPD"}));
    EXPECT_EQ(ListSampleTextFiles(dir.string()), (std::vector<std::string>{"one.txt", "two.TXT"}));
}

}  // namespace
}  // namespace hostdeck
