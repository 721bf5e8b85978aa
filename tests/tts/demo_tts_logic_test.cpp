/*
 * Tests DemoTtsLogic through FakePage, which records each view call, and a scripted channel whose
 * answers are delivered only when a test calls Deliver. Init sorts and lists the playlist texts
 * and resets voice, rate, parser and DAC settings. VoiceSelected and OpenFile map voices onto the
 * four-entry list. Speak runs a sequencer that sends the config request, then the speak request
 * once the config answer arrives. The first demo activation opens the download dialog, and the
 * page forwards messages to it while it is open. The fixture shares one log, buffer pair, link and
 * notifier between the page and the dialog's DownloadScriptsLogic.
 */
#include "tts/demo_tts_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chip/audio_settings.h"
#include "chip/request_builder.h"
#include "chip/tts_settings.h"
#include "link/trace.h"
#include "protocol/message_ids.h"
#include "scripts/download_scripts_logic.h"
#include "support/demo_test_support.h"
#include "support/fake_download_view.h"
#include "support/recording_notifier.h"

namespace hostdeck {
namespace {

using test::Bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Stores each view call in a public field. The -2 starting values tell "never called" apart from
// -1, which OpenFile shows for a voice outside the four-entry list.
class FakePage : public DemoTtsView {
public:
    void ShowMessageText(const std::string& text) override { shown = text; }
    void ShowText(const std::string& t) override { text = t; }
    void ShowSampleTexts(const std::vector<std::string>& names, int selected) override {
        samples = names;
        sampleSelected = selected;
    }
    void SetOpenFileEnabled(bool enabled) override { openFileEnabled = enabled; }
    void SelectVoice(int position) override { voice = position; }
    void SelectLanguage(int position) override { language = position; }
    // Runs onDialog synchronously, so a test can deliver messages and close the dialog while the
    // page believes it is open.
    void RunDownloadDialog() override {
        ++dialogRuns;
        if (onDialog) onDialog();
    }
    // Forwarding fails when no download logic is attached; otherwise the dialog's OnMessageArrived
    // decides.
    bool ForwardToDownloadDialog() override { return downloads != nullptr && downloads->OnMessageArrived(); }

    std::string shown, text;
    std::vector<std::string> samples;
    int sampleSelected = -2;
    bool openFileEnabled = true;
    int voice = -2, language = -2;
    int dialogRuns = 0;
    std::function<void()> onDialog;
    DownloadScriptsLogic* downloads = nullptr;
};

class DemoTtsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Names chosen so case-insensitive order gives A_first, b_second, c_betty. Only the last
        // two start with directive lines.
        dir.Write("playlist/b_second.txt", "%Dennis\n%French\nBonjour.");
        dir.Write("playlist/A_first.txt", "Hello.");
        dir.Write("playlist/c_betty.txt", "%Betty\n%rate 150\nHi there.");
        dir.Write("sample_download_QZ4702.isc", "8 nothing to do\n");
        link.SetReceiveOwner(&owner);
        // The responder answers each request by itself; tests that step the sequencer clear it and
        // queue answers by hand.
        link.SetResponder(test::AnswerLikeChip);
        builder.SetMode(ModeDemo);
        // With the flag at 0 the first Activate claims the first demo activation and the download
        // dialog runs. Tests that set it to 1 before Init skip the dialog.
        builder.evaluation_flag = 0;
    }
    // Unbinds the sequencer I/O so no later test reaches this fixture's objects after they are
    // destroyed.
    void TearDown() override { BindSequencerIo(nullptr, nullptr, nullptr); }

    PageShared Shared() { return test::DemoTtsSharedOf(DialogShared(), &tts); }
    // The page hands its download dialog the same objects (and the power record).
    PageShared DialogShared() {
        PageShared s;
        s.log = &log;
        s.dac = &dac;
        s.power = &power;
        s.builder = &builder;
        s.transmit_buffer = &tx;
        s.receive_buffer = &rx;
        s.link = &link;
        s.notifier = &notifier;
        s.directory = dir.Path();
        return s;
    }
    // The dialog logic is initialised and attached first, because the page's Initialise already
    // lists samples and writes defaults through the view.
    void Init() {
        downloads.Initialise(DialogShared());
        view.downloads = &downloads;
        page.Initialise(Shared(), &view);
    }
    int Deliver() {
        return owner.Deliver([this] { page.OnMessageArrived(); });
    }

    test::ScratchDir dir;
    test::ScriptedChannel link;
    test::CountingOwner owner;
    test::RecordingNotifier notifier;
    SharedMessageLog log;
    DacSettings dac;
    PowerSettings power;
    TtsSettings tts;
    RequestBuilder builder;
    MessageBytes tx{};
    MessageBytes rx{};
    DownloadScriptsLogic downloads;
    FakePage view;
    DemoTtsLogic page;
};

// Voice 8, rate 90 and sample-rate selection 1 are set beforehand, so every default checked below
// is proven to be written by Init. Selection 1 is b_second.txt.
TEST_F(DemoTtsTest, InitialisationListsSamplesAndSetsDefaults) {
    tts.SetVoice(8);
    tts.SetWordRate(90, notifier);
    tts.SetSampleRateSelection(1);
    Init();
    EXPECT_THAT(view.samples, ElementsAre("A_first.txt", "b_second.txt", "c_betty.txt"));
    EXPECT_EQ(view.sampleSelected, 1);
    EXPECT_EQ(view.voice, 0);
    EXPECT_EQ(view.language, 0);
    EXPECT_EQ(tts.GetVoice(), 0);
    EXPECT_EQ(tts.GetWordRate(), 200);
    EXPECT_EQ(tts.GetSampleRateCode(), 1);
    EXPECT_EQ(tts.GetParser(), 1);
    EXPECT_EQ(dac.sample_rate(), 9);
    EXPECT_EQ(dac.amplifier(), 2);
    EXPECT_EQ(dac.routing(), 0);
    EXPECT_TRUE(notifier.Notices().empty());
}

// With no playlist there is one warning. OpenFile is still callable, adds a second notice and
// leaves the text empty.
TEST_F(DemoTtsTest, NoSampleTextsWarnsAndDisablesOpenFile) {
    std::filesystem::remove_all(dir.Path() + "/playlist");
    Init();
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Notices()[0].text, kNoSampleTextsText);
    EXPECT_EQ(notifier.Notices()[0].caption, "Warning Message");
    EXPECT_FALSE(view.openFileEnabled);
    page.OpenFile();
    EXPECT_EQ(notifier.Texts().size(), 2u);
    EXPECT_EQ(page.Text(), "");
}

// Positions 0 to 3 give voices 0, 1, 4 and 8. Position 6 is out of range: voice and position fall
// back to 0 with one notice, overwriting the 8 set by position 3.
TEST_F(DemoTtsTest, FourVoiceMapping) {
    Init();
    const int voices[] = {0, 1, 4, 8};
    for (int position = 0; position < 4; ++position) {
        page.VoiceSelected(position);
        EXPECT_EQ(tts.GetVoice(), voices[position]);
        EXPECT_EQ(view.voice, position);
    }
    page.VoiceSelected(3);
    page.VoiceSelected(6);
    EXPECT_EQ(tts.GetVoice(), 0);
    EXPECT_EQ(view.voice, 0);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], "Selected voice unsupported. Select from Paul, Harry, Dennis or Wendy");
}

// b_second's %Dennis is list position 2 (voice 4) and %French is language 2. c_betty's %Betty is
// not in the list, so the view shows -1 while the settings still take voice 2 and rate 150. A
// missing file gives an error and keeps the previous text.
TEST_F(DemoTtsTest, OpenFileSelectsTheFilesVoiceWhenTheListHoldsIt) {
    Init();
    page.OpenFile();  // position 1: b_second.txt
    EXPECT_EQ(view.voice, 2);
    EXPECT_EQ(tts.GetVoice(), 4);
    EXPECT_EQ(view.language, 2);
    EXPECT_EQ(tts.GetLanguage(), 2);
    EXPECT_EQ(view.text, "Bonjour.");

    page.SampleSelected(2);
    page.OpenFile();
    EXPECT_EQ(view.voice, -1);
    EXPECT_EQ(tts.GetVoice(), 2);
    EXPECT_EQ(tts.GetWordRate(), 150);
    EXPECT_EQ(page.Text(), "Hi there.");

    std::filesystem::remove(dir.Path() + "/playlist/A_first.txt");
    page.SampleSelected(0);
    page.OpenFile();
    ASSERT_EQ(notifier.Notices().size(), 1u);
    EXPECT_THAT(notifier.Notices()[0].text, HasSubstr("Can't open file playlist/A_first.txt. "));
    EXPECT_EQ(notifier.Notices()[0].caption, "Error Message");
    EXPECT_EQ(page.Text(), "Hi there.");
}

TEST_F(DemoTtsTest, SpeakSendsConfigurationThenTextThroughTheSequencer) {
    builder.evaluation_flag = 1;
    Init();
    page.Activate(&owner);
    // From here answers come only from link.Queue, so each Deliver advances the sequencer one
    // step.
    link.SetResponder(nullptr);

    page.SetText(std::string(1000, 'a'));
    // 1000 characters exceed the limit, so nothing is sent; 999 is accepted below.
    page.Speak();
    EXPECT_TRUE(link.Sent().empty());
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], kDemoSpeakLimitText);

    const std::string text(999, 'b');
    page.SetText(text);
    page.Speak();
    EXPECT_THAT(link.SentIds(), ElementsAre(ISC_TTS_CONFIG_REQ));
    link.Queue(ISC_TTS_CONFIG_RESP, {0, 0});
    Deliver();
    ASSERT_THAT(link.SentIds(), ElementsAre(ISC_TTS_CONFIG_REQ, ISC_TTS_SPEAK_REQ));
    const Bytes speak = link.Sent()[1];
    // Bytes 0-1 of a message hold its length and bytes 2-3 its id. The text starts at byte 5 and
    // is followed by a zero byte.
    EXPECT_EQ(std::string(speak.begin() + 5, speak.begin() + 5 + 999), text);
    EXPECT_EQ(speak[5 + 999], 0);
    EXPECT_TRUE(page.SequencerRunning());
    link.Queue(ISC_TTS_SPEAK_RESP, {0, 0});
    Deliver();
    EXPECT_FALSE(page.SequencerRunning());
    EXPECT_THAT(view.shown, HasSubstr("ISC_TTS_CONFIG_REQ : sending\r\nISC_TTS_CONFIG_RESP: success\r\n"
                                      "ISC_TTS_SPEAK_REQ : sending\r\nISC_TTS_SPEAK_RESP: success\r\n"));
    EXPECT_EQ(log.Text(), view.shown);

    // Afterwards a message is simply traced.
    link.Queue(ISC_TTS_STOP_RESP, {0, 0});
    Deliver();
    EXPECT_THAT(view.shown, HasSubstr("ISC_TTS_STOP_RESP: success"));
}

// Pause flags go 1, 0, 1. Stop carries 0 in byte 4 and restarts the toggle, so the next pause
// sends 1 again.
TEST_F(DemoTtsTest, PauseTogglesAndSpeakOrStopClearsIt) {
    builder.evaluation_flag = 1;
    Init();
    page.Activate(&owner);
    link.SetResponder(nullptr);
    page.Pause();
    page.Pause();
    page.Pause();
    page.TtsStop();
    page.Pause();
    const auto sent = link.Sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(ReadU16(sent[0].data() + 2), ISC_TTS_PAUSE_REQ);
    EXPECT_EQ(sent[0][4], 1);
    EXPECT_EQ(sent[1][4], 0);
    EXPECT_EQ(sent[2][4], 1);
    EXPECT_EQ(ReadU16(sent[3].data() + 2), ISC_TTS_STOP_REQ);
    EXPECT_EQ(sent[3][4], 0);
    EXPECT_EQ(sent[4][4], 1);
    EXPECT_THAT(view.shown, HasSubstr("ISC_TTS_PAUSE_REQ : sending"));
}

TEST_F(DemoTtsTest, FirstActivationOpensTheDialogOnceAndForwardsEveryMessage) {
    Init();
    log.Store("before\r\n");
    test::FakeDownloadView dialog;
    std::string pageTextDuringDialog;
    // Runs while the dialog is open: both queued answers must land in the dialog's trace, and the
    // page's text must stay "before".
    view.onDialog = [&] {
        downloads.Shown(&dialog);
        EXPECT_TRUE(page.Forwarding());
        pageTextDuringDialog = page.MessageText();
        link.Queue(ISC_TTS_STOP_RESP, {0, 0});
        link.Queue(ISC_AUDIO_CONFIG_RESP, {0, 0});
        Deliver();
        downloads.Closed();
    };
    ASSERT_TRUE(page.Activate(&owner));
    page.SystemReconfiguration();
    EXPECT_EQ(view.dialogRuns, 1);
    EXPECT_EQ(builder.evaluation_flag, 1);
    EXPECT_FALSE(page.Forwarding());
    // Both messages went to the dialog's trace, none to the page's while it was open.
    EXPECT_THAT(dialog.shown, HasSubstr("ISC_TTS_STOP_RESP: success\r\nISC_AUDIO_CONFIG_RESP: success\r\n"));
    EXPECT_EQ(pageTextDuringDialog, "before\r\n");
    // The page carries on from the dialog's text and traces into its own text again.
    EXPECT_EQ(page.MessageText(), dialog.shown);
    builder.evaluation_flag = 1;
    page.SetText("Hi");
    page.Speak();
    EXPECT_THAT(page.MessageText(), HasSubstr("ISC_TTS_CONFIG_REQ : sending"));

    // Another demo page (or this one again) does not open it by itself.
    EXPECT_FALSE(page.Activate(&owner));
    DemoTtsLogic other;
    FakePage otherView;
    other.Initialise(Shared(), &otherView);
    EXPECT_FALSE(other.Activate(&owner));
    EXPECT_EQ(view.dialogRuns, 1);
    EXPECT_EQ(otherView.dialogRuns, 0);
    EXPECT_FALSE(ClaimFirstDemoActivation(builder));

    // SystemReconfiguration still opens the dialog on request, so the run count becomes 2.
    page.SystemReconfiguration();
    EXPECT_EQ(view.dialogRuns, 2);
}

}  // namespace
}  // namespace hostdeck
