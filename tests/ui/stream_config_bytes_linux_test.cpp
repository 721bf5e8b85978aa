// The decoder configurations the "Playback - Stream" page sends, as the virtual board
// receives them: every format, with the init file's descramble option and the two
// decoder option lists each on and off.
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/ui/Streamed.h"
#include "board_fixture.h"
#include "protocol/message_ids.h"
#include "support/test_media.h"

namespace hostdeck {
namespace {

using test::Bytes;

constexpr int kStreamTab = 2;
constexpr std::uint8_t kDescrambleBit = 1 << 3;

// ISC_AUDIODEC_CONFIG_REQ as sent: codec, 3, channels, u32 sample rate, 0, flags and a
// name length of 0 (no name follows).
Bytes AudioDecoderConfig(std::uint8_t codec, std::uint8_t channels, std::uint32_t rate, std::uint8_t flags) {
    Bytes m = {16, 0, ISC_AUDIODEC_CONFIG_REQ, 0, 0, codec, 3, channels, 0, 0, 0, 0, 0, flags, 0, 0};
    WriteU32(m.data() + 8, rate);
    return m;
}

// ISC_SPCODEC_CONFIG_REQ: host stream, playback, u32 2 at payload offset 24; no option changes it.
Bytes AdpcmConfig() {
    Bytes m(36, 0);
    m[0] = 36;
    m[2] = ISC_SPCODEC_CONFIG_REQ;
    m[4] = 1;
    m[5] = 1;
    m[28] = 2;
    return m;
}

// The parameter: the init file's descramble option.
class StreamConfigBytesTest : public test::BoardFixture, public ::testing::WithParamInterface<bool> {
protected:
    void PrepareFiles() override {
        test::WriteFile("init_file.inf", GetParam() ? "target_mode 0\ndescramble 1\n" : "target_mode 0\n");
        const auto mp3 = test::TaggedMp3WithPicture();
        const auto aac = test::AdtsAac();
        const auto mp4 = test::Mp4Aac();
        if (!mp3 || !aac || !mp4) return;
        std::filesystem::copy_file(*mp3, "tone.mp3");
        std::filesystem::copy_file(*aac, "tone.aac");
        std::filesystem::copy_file(*mp4, "tone.mp4");
        test::WriteFile("tone.adp", std::string(3000, '\x11'));
        media_ready_ = true;
    }
    void SetUp() override {
        BoardFixture::SetUp();
        if (!media_ready_) GTEST_SKIP() << "ffmpeg could not make the test media";
        RunEvaluation();
        page = ShowPage<Streamed>(kStreamTab);
        ASSERT_NE(page, nullptr);
        tree = page->findChild<QTreeWidget*>("streamTree");
        ASSERT_NE(tree, nullptr);
    }

    // Plays the file to its end and returns the configuration request it began with.
    Bytes ConfigurationOf(const char* file, std::uint16_t id) {
        const auto items = tree->findItems(QString::fromLatin1(file), Qt::MatchExactly);
        if (items.size() != 1) return {};
        tree->setCurrentItem(items[0]);
        const std::size_t before = board_.ReceivedCount();
        Click(page, "play");
        if (!test::WaitUntil([&] { return !page->Engine().playing(); }, 20000)) return {};
        const auto all = board_.ReceivedMessages();
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].size() >= 4 && ReadU16(all[i].data() + 2) == id) return all[i];
        return {};
    }

    bool media_ready_ = false;
    Streamed* page = nullptr;
    QTreeWidget* tree = nullptr;
};

TEST_P(StreamConfigBytesTest, FlagsFollowTheDescrambleOptionAndTheDecoderOptionLists) {
    ASSERT_EQ(page->Engine().options().descramble, GetParam());
    const std::uint8_t d = GetParam() ? kDescrambleBit : 0;
    struct Case {
        int option1;  // "disabled" 0, "enabled" 1
        int option2;
        std::uint8_t mp3_aac_flags;
        std::uint8_t mp4_flags;
    };
    const Case cases[] = {
        {0, 0, d, d},
        // The first list: bit 5 for MP3 and AAC, bit 4 for MP4.
        {1, 0, static_cast<std::uint8_t>(d | 1 << 5), static_cast<std::uint8_t>(d | 1 << 4)},
        // The second list: bit 5 for MP4 only.
        {0, 1, d, static_cast<std::uint8_t>(d | 1 << 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("options " + std::to_string(c.option1) + " " + std::to_string(c.option2));
        Choose(List(page, "decoderOption1"), c.option1);
        Choose(List(page, "decoderOption2"), c.option2);
        EXPECT_EQ(ConfigurationOf("tone.mp3", ISC_AUDIODEC_CONFIG_REQ), AudioDecoderConfig(1, 0, 0, c.mp3_aac_flags));
        EXPECT_EQ(ConfigurationOf("tone.aac", ISC_AUDIODEC_CONFIG_REQ), AudioDecoderConfig(2, 0, 0, c.mp3_aac_flags));
        // MP4: channels and sample rate from the file's audio track.
        EXPECT_EQ(ConfigurationOf("tone.mp4", ISC_AUDIODEC_CONFIG_REQ), AudioDecoderConfig(5, 2, 44100, c.mp4_flags));
        EXPECT_EQ(ConfigurationOf("tone.adp", ISC_SPCODEC_CONFIG_REQ), AdpcmConfig());
    }
}

INSTANTIATE_TEST_SUITE_P(Descramble, StreamConfigBytesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace hostdeck
