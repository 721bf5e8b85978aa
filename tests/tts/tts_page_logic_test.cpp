// The TTS page logic both pages share, driven without a screen: what it lists,
// which bytes its requests carry, and when it refuses.
#include "tts/tts_page_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chip/request_builder.h"
#include "chip/tts_settings.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "support/demo_test_support.h"
#include "support/recording_notifier.h"

namespace hostdeck {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// Records each view call. SendRequest copies as many bytes as the length in the message's first
// two bytes. The "untouched" text and the all-9 directives show whether Show was ever called.
class RecordingView : public TtsPageView {
public:
    void SendRequest(const std::uint8_t* message) override { sent.emplace_back(message, message + ReadU16(message)); }
    void ShowText(const std::string& bytes) override { text = bytes; }
    void ShowSampleTexts(const std::vector<std::string>& names, int selected) override {
        samples = names;
        sampleSelected = selected;
    }
    void SetOpenFileEnabled(bool enabled) override { openFile = enabled; }
    void ShowDirectives(const TextDirectives& d) override { directives = d; }
    void SetTabsLocked(bool locked) override { tabsLocked = locked; }
    void ShowSpeakerFiles(const std::vector<std::string>& names) override { speakers = names; }
    void ShowVoice(int v) override { voice = v; }

    std::vector<Bytes> sent;
    std::string text = "untouched";
    std::vector<std::string> samples, speakers;
    int sampleSelected = -2, voice = -2;
    bool openFile = true, tabsLocked = false;
    TextDirectives directives{9, 9, 9, 9};
};

class TtsPageLogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The literal is split after \xA0 because a hex escape would otherwise also swallow the
        // following 'd'. The high bytes check that the file's raw bytes reach the request
        // unchanged.
        dir.Write("playlist/b.txt",
                  "%French\n%Wendy\n%rate 150\nLigne un\nLigne\xA0"
                  "deux \x80\x9F\xFF\n");
        dir.Write("playlist/A.txt", "Hello.");
        dir.Write("playlist/c.TXT", "%rate 0\nZero.");
        // Only the case differs in order: case-insensitive sorting puts alpha before Zed.
        dir.Write("Zed.spd", "x");
        dir.Write("alpha.spd", "x");
        // Non-default voice and rate, so the defaults Init writes are visible.
        tts.SetVoice(3);
        tts.SetWordRate(90, notifier);
    }
    void Init() {
        PageShared shared;
        shared.tts = &tts;
        shared.builder = &builder;
        shared.notifier = &notifier;
        shared.transmit_buffer = &tx;
        shared.directory = dir.Path();
        logic.Initialise(shared, &view);
    }
    std::string SpokenText(std::size_t index) const {
        const Bytes& m = view.sent.at(index);
        EXPECT_EQ(ReadU16(m.data() + 2), ISC_TTS_SPEAK_REQ);
        // Drops the 5 header bytes and the trailing zero.
        return std::string(m.begin() + 5, m.end() - 1);
    }

    test::ScratchDir dir;
    test::RecordingNotifier notifier;
    TtsSettings tts;
    RequestBuilder builder;
    MessageBytes tx{};
    RecordingView view;
    TtsPageLogic logic;
};

TEST_F(TtsPageLogicTest, InitialisationListsSortedAndSetsTheDefaultsOfAFileWithoutDirectives) {
    Init();
    EXPECT_THAT(view.samples, ElementsAre("A.txt", "b.txt", "c.TXT"));
    EXPECT_EQ(view.sampleSelected, 1);
    EXPECT_THAT(view.speakers, ElementsAre("alpha.spd", "Zed.spd"));
    // Selection 1 is only highlighted: no file is read at Init, so the text stays empty while the
    // defaults are shown.
    EXPECT_EQ(view.text, "");
    EXPECT_EQ(view.directives.voice, 0);
    EXPECT_EQ(view.directives.word_rate, 200);
    EXPECT_EQ(tts.GetVoice(), 0);
    EXPECT_EQ(tts.GetWordRate(), 200);
    EXPECT_EQ(tts.GetParser(), 1);
    EXPECT_EQ(tts.GetSampleRateCode(), 1);
    EXPECT_TRUE(view.openFile);
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(TtsPageLogicTest, WithoutSampleTextsOpenFileIsDisabledAndRefused) {
    std::filesystem::remove_all(dir.Path() + "/playlist");
    Init();
    EXPECT_FALSE(view.openFile);
    // -1 means no selection, so OpenSample refuses with a second notice.
    EXPECT_EQ(view.sampleSelected, -1);
    logic.OpenSample();
    EXPECT_EQ(notifier.Texts(), (std::vector<std::string>{kNoSampleTextsText, kNoSampleSelectedText}));
}

TEST_F(TtsPageLogicTest, OpenedTextIsSentAsTheFilesBytesAndInsertAppendsToThem) {
    Init();
    logic.OpenSample();
    const std::string body =
        "Ligne un\nLigne\xA0"
        "deux \x80\x9F\xFF\n";
    EXPECT_EQ(view.text, body);
    EXPECT_EQ(view.directives.language, 2);
    EXPECT_EQ(tts.GetVoice(), 8);
    EXPECT_EQ(tts.GetWordRate(), 150);
    // Insert appends to the opened text, and Speak sends those bytes unchanged.
    logic.Insert("\xF6 ");
    logic.Speak();
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(SpokenText(0), body + "\xF6 ");

    // A refused rate is shown but the record keeps the old one.
    logic.SampleSelected(2);
    logic.OpenSample();
    EXPECT_EQ(view.directives.word_rate, 0);
    EXPECT_EQ(tts.GetWordRate(), 150);
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{kWordRateErrorText});

    std::filesystem::remove(dir.Path() + "/playlist/A.txt");
    logic.SampleSelected(0);
    logic.OpenSample();
    EXPECT_EQ(notifier.Texts().back(), "Can't open file playlist/A.txt. No such file or directory");
    EXPECT_EQ(logic.Text(), "Zero.");
}

TEST_F(TtsPageLogicTest, LimitCountsTheBytesThatGoOutAndSpeakLocksTabsUntilAnAnswer) {
    Init();
    logic.TextTyped(std::string(1000, 'a'));
    logic.Speak();
    EXPECT_TRUE(view.sent.empty());
    EXPECT_FALSE(view.tabsLocked);
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{kSpeakTooLongText});

    // 997 'a's plus "\r\n" make 999 bytes, so the line end is counted and sent as two bytes.
    logic.TextTyped(std::string(997, 'a') + "\r\n");
    logic.Speak();
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(SpokenText(0).size(), 999u);
    EXPECT_TRUE(view.tabsLocked);
    // Any answer unlocks the tabs that Speak locked.
    logic.MessageArrived();
    EXPECT_FALSE(view.tabsLocked);
}

TEST_F(TtsPageLogicTest, PauseAlternatesAndSpeakStopAndResetStartOver) {
    Init();
    logic.TextTyped("Hi");
    logic.TogglePause();
    logic.TogglePause();
    logic.TogglePause();
    logic.Speak();
    logic.TogglePause();
    logic.Stop();
    logic.TogglePause();
    logic.Reset();
    logic.TogglePause();
    std::vector<int> pauses;
    for (const Bytes& m : view.sent)
        if (ReadU16(m.data() + 2) == ISC_TTS_PAUSE_REQ) pauses.push_back(m[4]);
    // Pause goes 1, 0, 1. Speak, Stop and Reset each restart the toggle, so each following pause
    // sends 1. In send order the Stop is message 5 and the Reset message 7.
    EXPECT_THAT(pauses, ElementsAre(1, 0, 1, 1, 1, 1));
    EXPECT_EQ(view.sent[5][4], 0);  // TTS Stop
    EXPECT_EQ(view.sent[7][4], 1);  // TTS Reset
}

TEST(PackSpeakerParameters, LittleEndianWordsWithAnOddLastByteInTheLowHalf) {
    // Bytes pair little-endian: 01 02 gives 0x0201, and the odd 05 alone fills the low half of
    // 0x0005.
    EXPECT_THAT(PackSpeakerParameters({0x01, 0x02, 0x03, 0x04, 0x05}), ElementsAre(0x0201, 0x0403, 0x0005));
    EXPECT_TRUE(PackSpeakerParameters({}).empty());
}

}  // namespace
}  // namespace hostdeck
