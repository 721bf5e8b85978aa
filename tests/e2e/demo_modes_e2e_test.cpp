// The Download Scripts dialog and the multi-lingual TTS page over the real serial
// link, talking to the virtual board on a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "board/chip/sample_material.h"
#include "board/virtual_board.h"
#include "chip/audio_settings.h"
#include "chip/request_builder.h"
#include "chip/tts_settings.h"
#include "link/serial_link.h"
#include "link/trace.h"
#include "protocol/message_ids.h"
#include "scripts/download_scripts_logic.h"
#include "support/board_under_test.h"
#include "support/demo_test_support.h"
#include "support/fake_download_view.h"
#include "support/recording_notifier.h"
#include "support/waking_owner.h"
#include "tts/demo_tts_logic.h"

namespace hostdeck {
namespace board {
// Lets gtest print a LineRateRun as its byte count and rate when an expectation on line rates
// fails.
void PrintTo(const LineRateRun& run, std::ostream* os) { *os << run.bytes << " bytes at " << run.rate; }
}  // namespace board
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Message = std::vector<std::uint8_t>;

// The message identifier sits in bytes 2 and 3; 0xFFFF marks a message too short to hold a header.
std::uint16_t IdOf(const Message& m) { return m.size() >= 4 ? ReadU16(m.data() + 2) : 0xFFFF; }

// Writes the sample scripts to a scratch directory, starts the virtual board and opens a serial
// link to it at the demo rate. The DAC gain range is set so that built requests carry a gain on
// the -48..18 scale.
class DemoModesE2E : public ::testing::Test {
protected:
    void SetUp() override {
        HOSTDECK_SKIP_ON_REAL_BOARD();  // reads the board's record (and reflashes it)
        std::string error;
        ASSERT_TRUE(board::WriteSampleMaterial(dir.Path(), error)) << error;
        ASSERT_TRUE(board_.Start(&error)) << error;
        link_ = std::make_unique<SerialLink>(&waiter_, board_.PortPath(), kDemoBaud, notifier_);
        dac_.set_gain_range(kDacMinGainDb, kDacMaxGainDb);
    }
    // Unbinds the sequencer's I/O first, then stops the link before the board it talks to.
    void TearDown() override {
        BindSequencerIo(nullptr, nullptr, nullptr);
        if (link_) link_->Stop();
        board_.Stop();
    }

    // Every page logic gets the same log, settings, builder and buffers from this fixture.
    // restart_link records each requested baud rate in rates_ before it restarts the link, which
    // is how the tests see rate changes.
    PageShared Shared() {
        PageShared s;
        s.log = &log_;
        s.dac = &dac_;
        s.power = &power_;
        s.builder = &builder_;
        s.transmit_buffer = &tx_;
        s.receive_buffer = &rx_;
        s.link = link_.get();
        s.restart_link = [this](int baud) {
            rates_.push_back(baud);
            link_->Restart(baud);
        };
        s.notifier = &notifier_;
        s.directory = dir.Path();
        return s;
    }
    // Pumps link notices until done returns true, handing each arrival to the dialog's logic; a
    // false result means the waiter gave up before done held.
    bool Run(DownloadScriptsLogic& logic, const std::function<bool()>& done) {
        return waiter_.RunUntil(done, [&] { logic.OnMessageArrived(); });
    }
    // Index of the first message with id received by the board at or after from; -1 if none.
    long Find(std::uint16_t id, std::size_t from = 0) const {
        const auto received = board_.ReceivedMessages();
        for (std::size_t i = from; i < received.size(); ++i)
            if (IdOf(received[i]) == id) return static_cast<long>(i);
        return -1;
    }

    test::ScratchDir dir;
    board::VirtualBoard board_;
    test::NoticeWaiter waiter_;
    test::RecordingNotifier notifier_;
    std::unique_ptr<SerialLink> link_;
    SharedMessageLog log_;
    DacSettings dac_;
    PowerSettings power_;
    TtsSettings tts_;
    RequestBuilder builder_;
    MessageBytes tx_{};
    MessageBytes rx_{};
    std::vector<int> rates_;
};

// Reflash reboots the chip (ISC_RESET_REQ with payload byte 1) and moves the link to the reflash
// rate. The dialog's timer then plays the bridge script, after which the mode is demo, the link is
// back at the demo rate and the listing changes from the bridge script to the download script.
TEST_F(DemoModesE2E, ReflashRunReachesDemoModeAndListsTheDownloadScripts) {
    builder_.SetMode(ModeReflash);
    DownloadScriptsLogic logic;
    test::FakeDownloadView view;
    logic.Initialise(Shared());
    logic.Shown(&view);
    ASSERT_THAT(view.listing, ElementsAre(board::kBridgeScriptName));

    logic.Reflash();
    // A nonzero timerMs means the dialog has asked for its timer, which it does once the reboot
    // has been sent.
    ASSERT_TRUE(Run(logic, [&] { return view.timerMs != 0; }));
    EXPECT_THAT(rates_, ElementsAre(kReflashBaud));
    EXPECT_EQ(link_->BaudRate(), kReflashBaud);
    const auto reboot = board_.ReceivedMessages().at(0);
    EXPECT_EQ(IdOf(reboot), ISC_RESET_REQ);
    EXPECT_EQ(reboot.at(4), 1);

    logic.OnTimer();  // the view's 500 ms timer fires
    ASSERT_TRUE(Run(logic, [&] { return logic.Mode() == ModeDemo; }));
    EXPECT_THAT(rates_, ElementsAre(kReflashBaud, kDemoBaud));
    EXPECT_EQ(link_->BaudRate(), kDemoBaud);
    EXPECT_EQ(builder_.GetMode(), ModeDemo);
    EXPECT_EQ(logic.Player().LastEnd(), ScriptEnd::Finished);
    EXPECT_THAT(view.shown, HasSubstr("*** Bridge reflash complete\r\n*** script finished\r\n"));
    // The reboot takes index 0, so the channel close must come at index 1 or later.
    EXPECT_GE(Find(ISC_ROM_CHAN_CLOSE_REQ), 1);
    EXPECT_THAT(view.listing, ElementsAre(board::kDownloadScriptName));
    EXPECT_TRUE(view.Enabled(DownloadControl::DownloadFirmware));
    EXPECT_FALSE(view.Enabled(DownloadControl::Reflash));
    EXPECT_TRUE(notifier_.Notices().empty());

    // The board still answers at the new rate.
    logic.Reboot();
    // Rebooting after the reflash runs the sequencer again over the link at the demo rate.
    EXPECT_TRUE(Run(logic, [&] { return !logic.SequencerRunning(); }));
    EXPECT_EQ(logic.Player().LastEnd(), ScriptEnd::Finished);
}

// A bridge script that waits for nothing ends inside its start, and the dialog moves
// the link to the demo rate at once: its Transmits, still queued then (the board takes
// nothing until the rate change has been asked for), go out at the reflash rate all
// the same.
TEST_F(DemoModesE2E, TransmitsQueuedBeforeTheRateChangeGoOutAtTheOldRate) {
    // Each transmit adds a line made of 3, the message's byte count and each of its bytes in
    // decimal.
    std::string script = "8 Bridge firmware, sent without waiting\n";
    std::size_t scriptBytes = 0;
    // Fills the header with the message's own length and identifier and the payload with the
    // pattern i * 7 mod 256. It also adds the size to scriptBytes for the line-rate check.
    auto transmit = [&](std::uint16_t id, std::size_t payloadBytes) {
        Message m(IscHeaderBytes + payloadBytes);
        WriteU16(m.data(), static_cast<std::uint16_t>(m.size()));
        WriteU16(m.data() + 2, id);
        for (std::size_t i = IscHeaderBytes; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(i * 7);
        script += "3 " + std::to_string(m.size());
        for (std::uint8_t b : m) script += " " + std::to_string(b);
        script += "\n";
        scriptBytes += m.size();
    };
    // That is 40 fill messages of 4 + 4000 = 4004 bytes and a 6-byte close, so scriptBytes is 40 ×
    // 4004 + 6 = 160166.
    for (int i = 0; i < 40; ++i) transmit(ISC_ROM_DATA_FILL_REQ, 4000);
    transmit(ISC_ROM_CHAN_CLOSE_REQ, 2);
    std::ofstream(std::filesystem::path(dir.Path()) / board::kBridgeScriptName, std::ios::binary) << script;

    builder_.SetMode(ModeReflash);
    DownloadScriptsLogic logic;
    test::FakeDownloadView view;
    PageShared shared = Shared();
    std::atomic<bool> changingRate{false};
    // Wraps the fixture's restart_link so that a request for the demo rate is flagged before the
    // restart runs. The flag is atomic because the timer thread sets it and this thread reads it.
    shared.restart_link = [&, restart = shared.restart_link](int baud) {
        if (baud == kDemoBaud) changingRate = true;
        restart(baud);
    };
    logic.Initialise(shared);
    logic.Shown(&view);
    logic.Reflash();
    ASSERT_TRUE(Run(logic, [&] { return view.timerMs != 0; }));

    // While the board holds its input, none of the queued transmits can reach it before the rate
    // change is asked for.
    board_.HoldInput(true);
    // The dialog's timer plays the script; the rate change may wait for the board.
    std::thread timer([&] { logic.OnTimer(); });
    // Polls until the change to the demo rate is asked for. The hold is released whatever the
    // result, so the timer thread can finish before join.
    const bool asked = test::Eventually([&] { return changingRate.load(); });
    board_.HoldInput(false);
    timer.join();
    ASSERT_TRUE(asked);
    EXPECT_EQ(logic.Mode(), ModeDemo);
    EXPECT_THAT(rates_, ElementsAre(kReflashBaud, kDemoBaud));
    ASSERT_GE(board_.WaitForReceived(ISC_ROM_CHAN_CLOSE_REQ, 5s), 0);

    // One message sent after the change marks where the new rate begins.
    const std::size_t before = board_.ReceivedCount();
    // A bare version request built by hand: the length 4, then the identifier, low byte first.
    const std::uint8_t version[IscHeaderBytes] = {4, 0, ISC_VERSION_REQ & 0xFF, ISC_VERSION_REQ >> 8};
    ASSERT_TRUE(link_->Send(version, sizeof version));
    ASSERT_GE(board_.WaitForReceived(ISC_VERSION_REQ, 5s, before), 0);
    // The reboot was the first message the board received, and it went out at the demo rate the
    // link opened with.
    const std::size_t reboot = board_.ReceivedMessages().at(0).size();
    // The board saw three runs: the reboot at the demo rate, every script byte at the reflash rate
    // even though the change to the demo rate was already asked for, then the 4-byte version
    // request at the demo rate.
    EXPECT_EQ(board_.ReceivedLineRates(),
              (std::vector<board::LineRateRun>{{kDemoBaud, reboot}, {kReflashBaud, scriptBytes}, {kDemoBaud, 4}}));
    EXPECT_TRUE(notifier_.Notices().empty());
}

// The multi-lingual page's first activation opens the dialog; the user downloads the
// firmware and configures the board while every message goes to the dialog.
TEST_F(DemoModesE2E, FirstActivationDownloadThenConfigurationThroughTheDialog) {
    // Starts with evaluation_flag 0, which makes the first Activate run the download dialog; the
    // flag is expected to be 1 once the board is configured.
    builder_.SetMode(ModeDemo);
    builder_.evaluation_flag = 0;
    DownloadScriptsLogic downloads;
    test::FakeDownloadView dialog;
    struct PageView : DemoTtsView {
        void ShowMessageText(const std::string& t) override { shown = t; }
        void ShowText(const std::string&) override {}
        void ShowSampleTexts(const std::vector<std::string>&, int) override {}
        void SetOpenFileEnabled(bool) override {}
        void SelectVoice(int) override {}
        void SelectLanguage(int) override {}
        void RunDownloadDialog() override { onDialog(); }
        bool ForwardToDownloadDialog() override { return downloads->OnMessageArrived(); }
        std::function<void()> onDialog;
        std::string shown;
        DownloadScriptsLogic* downloads = nullptr;
    } pageView;
    pageView.downloads = &downloads;
    DemoTtsLogic page;
    downloads.Initialise(Shared());
    page.Initialise(test::DemoTtsSharedOf(Shared(), &tts_), &pageView);

    bool downloaded = false, configured = false;
    // Stands in for the modal dialog: it downloads, waits for the script to end, then configures
    // and waits for the sequencer. Arrivals are delivered through the page, so its forwarding to
    // the dialog is exercised.
    pageView.onDialog = [&] {
        downloads.Shown(&dialog);
        const auto deliver = [&] { page.OnMessageArrived(); };
        downloads.DownloadFirmware();
        downloaded = waiter_.RunUntil([&] { return !downloads.ScriptRunning(); }, deliver);
        ASSERT_TRUE(dialog.Enabled(DownloadControl::Configure));
        downloads.Configure();
        configured = waiter_.RunUntil([&] { return !downloads.SequencerRunning(); }, deliver);
        downloads.Closed();
    };
    ASSERT_TRUE(page.Activate(&waiter_));
    page.SystemReconfiguration();
    ASSERT_TRUE(downloaded);
    ASSERT_TRUE(configured);
    EXPECT_EQ(downloads.Player().LastEnd(), ScriptEnd::Finished);
    EXPECT_THAT(downloads.ScriptLog(), HasSubstr("*** Firmware download complete\r\n*** script finished\r\n"));

    // The board received the three configuration requests, in order, as built.
    const auto received = board_.ReceivedMessages();
    const long audio = Find(ISC_AUDIO_CONFIG_REQ);
    ASSERT_GE(audio, 0);
    // Exactly three messages from the audio request on: audio, then power, then post-filter.
    ASSERT_EQ(received.size(), static_cast<std::size_t>(audio) + 3);
    std::uint8_t expected[MaxMessageBytes] = {};
    builder_.BuildAudioConfig(dac_, expected);
    // The sequencer sends the request's fixed payload length.
    EXPECT_EQ(received[audio], Message(expected, expected + 4 + 8));
    EXPECT_EQ(received[audio][5], 49);  // gain 0 dB on the -48..18 scale
    EXPECT_EQ(received[audio][6], 1);   // headphones
    EXPECT_EQ(received[audio][7], 9);   // sample rate set by the application
    builder_.BuildPowerConfig(power_, expected);
    // The power and post-filter requests go out at the length written in their own headers.
    EXPECT_EQ(received[audio + 1], Message(expected, expected + ReadU16(expected)));
    EXPECT_EQ(received[audio + 1][4], 2);  // audio mode
    builder_.BuildPostFilterConfig(0, expected);
    EXPECT_EQ(received[audio + 2], Message(expected, expected + ReadU16(expected)));

    // Every answer went to the dialog: its text holds them, the page's sequencer never ran.
    EXPECT_THAT(dialog.shown, HasSubstr("ISC_AUDIO_CONFIG_RESP: success"));
    EXPECT_THAT(dialog.shown, HasSubstr("ISC_AUDIO_POSTFILTER_CONFIG_RESP: success"));
    EXPECT_FALSE(page.SequencerRunning());
    // The page's message text is the same text the dialog shows.
    EXPECT_EQ(page.MessageText(), dialog.shown);
    EXPECT_EQ(builder_.evaluation_flag, 1);
}

// The script sends a version request whose answer does not match its "1 4" line, so the player
// ends it as Failed. The dialog still enables Configure and disables Download, as it does after a
// finished run, and the view shows only the downloading notice.
TEST_F(DemoModesE2E, OvershootingScriptEndsLikeAFinishedOneAndKeepsTheNotice) {
    const std::string versionRequest = "3 4 4 0 " + std::to_string(ISC_VERSION_REQ) + " 0\n";
    dir.Write("bad_download_QZ4702.isc", "8 Version check\n" + versionRequest + "1 4\n" + versionRequest + "1 4\n");
    builder_.SetMode(ModeDemo);
    DownloadScriptsLogic logic;
    test::FakeDownloadView view;
    logic.Initialise(Shared());
    logic.Shown(&view);
    ASSERT_EQ(logic.SelectedName(), "bad_download_QZ4702.isc");
    logic.DownloadFirmware();
    ASSERT_TRUE(Run(logic, [&] { return !logic.ScriptRunning(); }));
    EXPECT_EQ(logic.Player().LastEnd(), ScriptEnd::Failed);
    EXPECT_EQ(view.shown, std::string(kNowDownloadingText) + "\r\n");
    EXPECT_THAT(logic.ScriptLog(), HasSubstr("*** unexpected number of bytes received - ending script"));
    EXPECT_TRUE(view.Enabled(DownloadControl::Configure));
    EXPECT_FALSE(view.Enabled(DownloadControl::DownloadFirmware));
    EXPECT_EQ(board_.ReceivedCount(), 1u);  // the second request never went out
}

// A 1000-character text is refused with a notice before anything is sent. A 999-character text
// goes out as a TTS config request followed by a speak request.
TEST_F(DemoModesE2E, SpeakWith999CharactersReachesTheBoardAnd1000DoesNot) {
    builder_.SetMode(ModeDemo);
    builder_.evaluation_flag = 1;
    DownloadScriptsLogic downloads;
    struct QuietView : DemoTtsView {
        void ShowMessageText(const std::string&) override {}
        void ShowText(const std::string&) override {}
        void ShowSampleTexts(const std::vector<std::string>&, int) override {}
        void SetOpenFileEnabled(bool) override {}
        void SelectVoice(int) override {}
        void SelectLanguage(int) override {}
        void RunDownloadDialog() override { ++runs; }
        bool ForwardToDownloadDialog() override { return false; }
        int runs = 0;
    } view;
    DemoTtsLogic page;
    downloads.Initialise(Shared());
    page.Initialise(test::DemoTtsSharedOf(Shared(), &tts_), &view);
    // With evaluation_flag 1, Activate returns false.
    EXPECT_FALSE(page.Activate(&waiter_));
    const auto deliver = [&] { page.OnMessageArrived(); };

    page.SetText(std::string(1000, 'x'));
    page.Speak();
    EXPECT_THAT(notifier_.Texts(), ElementsAre(kDemoSpeakLimitText));
    waiter_.RunFor(100ms, deliver);
    EXPECT_EQ(board_.ReceivedCount(), 0u);

    std::string text;
    while (text.size() < 999) text += "Speak this. ";
    // Repeats a 12-character sentence past 999 characters and cuts it to exactly 999.
    text.resize(999);
    page.SetText(text);
    page.Speak();
    ASSERT_TRUE(waiter_.RunUntil([&] { return !page.SequencerRunning(); }, deliver));
    const auto received = board_.ReceivedMessages();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(IdOf(received[0]), ISC_TTS_CONFIG_REQ);
    EXPECT_EQ(IdOf(received[1]), ISC_TTS_SPEAK_REQ);
    // In the speak request, byte 4 comes before the text, which fills bytes 5 to 1003.
    EXPECT_EQ(std::string(received[1].begin() + 5, received[1].begin() + 5 + 999), text);
    EXPECT_THAT(page.MessageText(), HasSubstr("ISC_TTS_SPEAK_RESP: success"));
    // The chip's indications that follow are traced by the page.
    ASSERT_TRUE(waiter_.RunUntil([&] { return page.MessageText().find("ISC_TTS_FINISHED_IND") != std::string::npos; },
                                 deliver));
}

}  // namespace
}  // namespace hostdeck
