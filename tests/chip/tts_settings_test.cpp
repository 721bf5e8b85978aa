/*
 * Tests TtsSettings: its default values, how a sample rate selection becomes the code that is
 * sent, and that the voice, language and parser setters store values unchanged. It also tests that
 * word rate is checked, with a rejected value reported through the notifier.
 */
#include "chip/tts_settings.h"

#include <gtest/gtest.h>

#include "support/recording_notifier.h"

namespace hostdeck {
namespace {

TEST(TtsSettings, Defaults) {
    const TtsSettings s;
    EXPECT_EQ(s.GetSampleRateCode(), 0);
    EXPECT_EQ(s.GetVoice(), 0);
    EXPECT_EQ(s.GetParser(), 1);
    EXPECT_EQ(s.GetLanguage(), 0);
    EXPECT_EQ(s.GetWordRate(), 80);
    EXPECT_EQ(s.GetReserved(), 0);
}

TEST(TtsSettings, SampleRateSelection) {
    struct Case {
        int start;
        int position;
        int code;
    };
    const Case cases[] = {
        {0, 0, 1}, {1, 1, 0}, {1, 2, 0}, {1, 5, 1}, {0, 5, 0}, {1, -1, 1},
    };
    for (const auto& c : cases) {
        TtsSettings s;
        // The first call sets a known earlier selection, the opposite of the one the case starts
        // from. The cases then show that positions 5 and -1 leave the earlier code unchanged,
        // while positions 1 and 2 both give 0.
        s.SetSampleRateSelection(c.start == 1 ? 0 : 1);
        s.SetSampleRateSelection(c.position);
        EXPECT_EQ(s.GetSampleRateCode(), c.code) << c.position;
    }
}

TEST(TtsSettings, SettersStoreValuesUnchanged) {
    TtsSettings s;
    s.SetVoice(9);
    s.SetLanguage(4);
    s.SetParser(0);
    EXPECT_EQ(s.GetVoice(), 9);
    EXPECT_EQ(s.GetLanguage(), 4);
    EXPECT_EQ(s.GetParser(), 0);
}

TEST(TtsSettings, WordRate) {
    struct Case {
        int rate;
        bool accepted;
        int stored;
    };
    // Rates 0 and -5 are rejected, leave the default 80 in place and post exactly one notice; 1
    // and 65535 are stored as given.
    const Case cases[] = {{150, true, 150}, {1, true, 1}, {0, false, 80}, {-5, false, 80}, {65535, true, 65535}};
    for (const auto& c : cases) {
        TtsSettings s;
        test::RecordingNotifier notifier;
        EXPECT_EQ(s.SetWordRate(c.rate, notifier), c.accepted) << c.rate;
        EXPECT_EQ(s.GetWordRate(), c.stored) << c.rate;
        const auto notices = notifier.Notices();
        if (c.accepted) {
            EXPECT_TRUE(notices.empty()) << c.rate;
        } else {
            ASSERT_EQ(notices.size(), 1u) << c.rate;
            EXPECT_EQ(notices[0].text, "Error: Words per minute must be greater than zero");
            EXPECT_EQ(notices[0].caption, "Error Message");
        }
    }
}

}  // namespace
}  // namespace hostdeck
