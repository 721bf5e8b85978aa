/*
 * Tests DownloadScriptsLogic against fakes: wildcard matching of script file names, listing by the
 * builder's mode, playing scripts over a scripted channel, reset and reboot, the reflash sequence,
 * the configuration sequence and closing. The fixture writes four script files into a scratch
 * directory and wires a channel whose responder answers each request like the chip until a test
 * clears it. Open must run before anything else: it fills a PageShared, calls Initialise and then
 * Shown. Deliver hands queued messages to the owner, which calls OnMessageArrived, so every
 * response reaches the logic through that one path.
 */
#include "scripts/download_scripts_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "chip/audio_settings.h"
#include "chip/request_builder.h"
#include "link/trace.h"
#include "protocol/message_ids.h"
#include "support/demo_test_support.h"
#include "support/fake_download_view.h"
#include "support/recording_notifier.h"

namespace hostdeck {
namespace {

using test::Bytes;
using test::MakeMessage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A message of `length` bytes as a script line: "3 n b0 b1 ...".
std::string TransmitLine(std::uint16_t id, std::uint16_t length) {
    // Lays the message out as the test expects bytes on the wire: length low, length high, id low,
    // id high, then zeros up to `length`. For example, length 6 gives "3 6 6 0 <id low> <id high>
    // 0 0"; the loop starts at 4 because the four header bytes are already written.
    std::string line = "3 " + std::to_string(length) + " " + std::to_string(length & 0xFF) + " " +
                       std::to_string(length >> 8) + " " + std::to_string(id & 0xFF) + " " + std::to_string(id >> 8);
    for (int i = 4; i < length; ++i) line += " 0";
    return line + "\n";
}

// Two exchanges: a TTS stop request (6 bytes) answered by a 6-byte response each.
const std::string kDownloadScript = "0 1 2 3 4 5\n8 Loading firmware\n" + TransmitLine(ISC_TTS_STOP_REQ, 6) + "1 6\n" +
                                    TransmitLine(ISC_TTS_STOP_REQ, 6) + "1 6\n";
// A single exchange under a caption; the reflash test finds that caption in the script log to show
// this file was the one played.
const std::string kBridgeScript = "8 Loading bridge firmware\n" + TransmitLine(ISC_TTS_STOP_REQ, 6) + "1 6\n";

// Each test gets fresh fakes, and the members here are handed to the logic by pointer, so they
// must outlive it.
class DownloadScriptsTest : public ::testing::Test {
protected:
    // Two names match the demo pattern in different letter case, one matches only the bridge
    // pattern, and "other.isc" matches none, so listings show filtering and case handling.
    void SetUp() override {
        dir.Write("fw_download_QZ4702.isc", kDownloadScript);
        dir.Write("Second_DOWNLOAD_qz4702_b.ISC", kDownloadScript);
        dir.Write("sample_flash_bridge_QZ4702.isc", kBridgeScript);
        dir.Write("other.isc", kDownloadScript);
        link.SetReceiveOwner(&owner);
        link.SetResponder(test::AnswerLikeChip);
    }
    // Binds the sequencer I/O to null after each test so nothing stays bound to members of a
    // fixture that is being destroyed.
    void TearDown() override { BindSequencerIo(nullptr, nullptr, nullptr); }

    // The mode is set on the builder before Initialise because the listing follows the builder's
    // mode. restart_link only records the requested baud, so tests can check restarts without a
    // real link.
    void Open(int mode) {
        builder.SetMode(mode);
        PageShared shared;
        shared.log = &log;
        shared.dac = &dac;
        shared.power = &power;
        shared.builder = &builder;
        shared.transmit_buffer = &tx;
        shared.receive_buffer = &rx;
        shared.link = &link;
        shared.restart_link = [this](int baud) { restarts.push_back(baud); };
        shared.notifier = &notifier;
        shared.directory = dir.Path();
        logic.Initialise(shared);
        logic.Shown(&view);
    }
    // Returns the owner's count from the delivery.
    int Deliver() {
        return owner.Deliver([this] { logic.OnMessageArrived(); });
    }
    std::vector<std::uint16_t> SentIds() const { return link.SentIds(); }

    test::ScratchDir dir;
    test::ScriptedChannel link;
    test::CountingOwner owner;
    test::RecordingNotifier notifier;
    SharedMessageLog log;
    DacSettings dac;
    PowerSettings power;
    RequestBuilder builder;
    MessageBytes tx{};
    MessageBytes rx{};
    std::vector<int> restarts;
    test::FakeDownloadView view;
    DownloadScriptsLogic logic;
};

// From these cases: '*' matches any run, including an empty one, '?' matches one character, case
// is ignored, and the whole name must match, so a ".bak" suffix fails. The long run of 'a's ending
// in 'c' must return false.
TEST(WildcardMatchTest, StarsAndCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*download*QZ4702*.isc", "sample_download_QZ4702.isc", true},
        {"*download*QZ4702*.isc", "DOWNLOAD_qz4702.ISC", true},
        {"*download*QZ4702*.isc", "download_QZ4702.isc.bak", false},
        {"*download*QZ4702*.isc", "downlad_QZ4702.isc", false},
        {"*flash_bridge_QZ4702*.isc", "x_flash_bridge_QZ4702_v2.isc", true},
        {"*flash_bridge_QZ4702*.isc", "flash_bridge_QZ4701.isc", false},
        {"*.txt", ".txt", true},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
        {"a?c", "abc", true},
        {"", "", true},
    };
    // Prints the pattern and name on failure so the failing case can be identified.
    for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(DownloadScriptsTest, ListingFollowsTheModeAndInitialControlStates) {
    // The name matches the demo pattern but is a directory, so it must be left out.
    dir.Write("download_QZ4702_folder.isc/inner", "");  // a folder is never listed
    Open(ModeDemo);
    // Case is ignored when sorting: "fw_" comes before "Second_" although 'S' sorts before 'f' in
    // plain ASCII.
    EXPECT_THAT(view.listing, ElementsAre("fw_download_QZ4702.isc", "Second_DOWNLOAD_qz4702_b.ISC"));
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(logic.SelectedName(), "fw_download_QZ4702.isc");
    EXPECT_TRUE(view.Enabled(DownloadControl::DownloadFirmware));
    for (auto c : {DownloadControl::Reflash, DownloadControl::Configure, DownloadControl::Reset,
                   DownloadControl::Reboot, DownloadControl::Cancel})
        EXPECT_FALSE(view.Enabled(c)) << static_cast<int>(c);

    // A second object whose shared data holds only directory, builder and notifier, enough for
    // Initialise and Shown to build a listing.
    DownloadScriptsLogic reflash;
    builder.SetMode(ModeReflash);
    PageShared shared;
    shared.directory = dir.Path();
    shared.builder = &builder;
    shared.notifier = &notifier;
    test::FakeDownloadView reflashView;
    reflash.Initialise(shared);
    reflash.Shown(&reflashView);
    EXPECT_THAT(reflashView.listing, ElementsAre("sample_flash_bridge_QZ4702.isc"));
    EXPECT_TRUE(reflashView.Enabled(DownloadControl::Reflash));
    EXPECT_FALSE(reflashView.Enabled(DownloadControl::DownloadFirmware));
    // Scripts were found, so no warning notice was posted.
    EXPECT_TRUE(notifier.Notices().empty());
}

TEST_F(DownloadScriptsTest, NoMatchingScriptWarnsOncePerUpdateAndDownloadPlaysNothing) {
    test::ScratchDir empty;
    builder.SetMode(ModeDemo);
    PageShared shared;
    shared.directory = empty.Path();
    shared.builder = &builder;
    shared.link = &link;
    shared.notifier = &notifier;
    logic.Initialise(shared);
    logic.Shown(&view);
    // Shown and UpdateListing each post the no-scripts warning, which makes two notices.
    logic.UpdateListing();
    ASSERT_EQ(notifier.Notices().size(), 2u);
    EXPECT_EQ(notifier.Notices()[0].text, kNoScriptsText);
    EXPECT_EQ(notifier.Notices()[0].caption, "Warning Message");
    // -1 means nothing is selected.
    EXPECT_EQ(view.selected, -1);

    // With nothing selected, the download posts one more notice and sends nothing.
    logic.DownloadFirmware();
    EXPECT_EQ(notifier.Notices().size(), 3u);
    EXPECT_TRUE(link.Sent().empty());
    EXPECT_FALSE(logic.ScriptRunning());
}

TEST_F(DownloadScriptsTest, DemoDownloadShowsNoticeThenWholeLogAndEnablesConfiguration) {
    log.Store("earlier text\r\n");
    Open(ModeDemo);
    // Shown shows the text already in the shared log.
    EXPECT_EQ(view.shown, "earlier text\r\n");

    link.SetResponder(nullptr);  // answer by hand to look at the running state
    // While the script runs, both view and log are replaced by the downloading notice. Progress
    // (1, 2) means the first of the two exchanges in kDownloadScript.
    logic.DownloadFirmware();
    EXPECT_TRUE(logic.ScriptRunning());
    EXPECT_EQ(view.shown, std::string(kNowDownloadingText) + "\r\n");
    EXPECT_EQ(log.Text(), view.shown);
    EXPECT_TRUE(view.progressVisible);
    EXPECT_EQ(view.progress.back(), std::make_pair(1, 2));

    logic.DownloadFirmware();  // while running: nothing
    EXPECT_EQ(link.Sent().size(), 1u);

    // A 2-byte payload makes a 6-byte message, the length the script's "1 6" line expects.
    link.Queue(ISC_TTS_STOP_RESP, {0, 0});
    Deliver();
    link.Queue(ISC_TTS_STOP_RESP, {0, 0});
    Deliver();
    EXPECT_FALSE(logic.ScriptRunning());
    EXPECT_FALSE(view.progressVisible);
    // The caption from the "8" line and each TX/RX pair appear in order between the start and
    // finish markers.
    const std::string expectedLog =
        "*** starting script\r\n*** Loading firmware\r\nTX: 0006 0018 00 00\r\nRX: 0006 0019 00 00\r\n"
        "TX: 0006 0018 00 00\r\nRX: 0006 0019 00 00\r\n*** script finished\r\n";
    EXPECT_EQ(view.shown, expectedLog);
    EXPECT_EQ(log.Text(), expectedLog);
    // After a demo download, only Configure is enabled among the controls checked.
    EXPECT_TRUE(view.Enabled(DownloadControl::Configure));
    for (auto c : {DownloadControl::DownloadFirmware, DownloadControl::Reset, DownloadControl::Reboot})
        EXPECT_FALSE(view.Enabled(c));

    // A second run in the same dialog object shows both runs when it ends.
    link.SetResponder(test::AnswerLikeChip);
    // The run completes within one Deliver call, and the new log is appended to the first run's
    // log, not put in its place.
    logic.DownloadFirmware();
    Deliver();
    EXPECT_EQ(view.shown, expectedLog + expectedLog);
    EXPECT_EQ(logic.Player().Phase(), ScriptPhase::Idle);
}

// A 4-byte payload makes an 8-byte response where the script expects 6, so the script ends with
// Failed.
TEST_F(DownloadScriptsTest, OvershootingResponseEndsScriptLikeAFinishedOneButKeepsTheNotice) {
    Open(ModeDemo);
    link.SetResponder([](test::ScriptedChannel& c, const Bytes&) { c.Queue(ISC_TTS_STOP_RESP, {0, 0, 0, 0}); });
    logic.DownloadFirmware();
    Deliver();
    EXPECT_FALSE(logic.ScriptRunning());
    EXPECT_EQ(logic.Player().LastEnd(), ScriptEnd::Failed);
    // On failure the view keeps the downloading notice; the failure text is only in the script
    // log.
    EXPECT_EQ(view.shown, std::string(kNowDownloadingText) + "\r\n");
    EXPECT_THAT(logic.ScriptLog(), HasSubstr("*** unexpected number of bytes received - ending script\r\n"));
    EXPECT_TRUE(view.Enabled(DownloadControl::Configure));
    EXPECT_FALSE(view.Enabled(DownloadControl::DownloadFirmware));
    // The script ended at the first exchange, so the second request was never sent.
    EXPECT_EQ(link.Sent().size(), 1u);

    // A later message is traced, not given to the ended script.
    link.Queue(ISC_TTS_STOP_RESP, {0, 0});
    // Once the script has ended, the message is traced like one that arrives while idle.
    Deliver();
    EXPECT_THAT(view.shown, HasSubstr("ISC_TTS_STOP_RESP: success"));
}

TEST_F(DownloadScriptsTest, UnreadableAndEmptyScriptsAreReportedAndNotPlayed) {
    dir.Write("empty_download_QZ4702.isc", "");
    Open(ModeDemo);
    // The empty file sorts first, so index 0 selects it.
    ASSERT_THAT(logic.Listing(),
                ElementsAre("empty_download_QZ4702.isc", "fw_download_QZ4702.isc", "Second_DOWNLOAD_qz4702_b.ISC"));
    logic.SelectionChanged(0);
    logic.DownloadFirmware();
    ASSERT_EQ(notifier.Notices().size(), 1u);
    EXPECT_EQ(notifier.Notices()[0].text, "The file is empty.  Cannot read an empty file.");
    EXPECT_EQ(notifier.Notices()[0].caption, "Warning Message");

    // Removing the file after listing leaves a stale entry, so opening it fails and posts an
    // error, not a warning.
    std::filesystem::remove(dir.Path() + "/fw_download_QZ4702.isc");
    logic.SelectionChanged(1);
    logic.DownloadFirmware();
    ASSERT_EQ(notifier.Notices().size(), 2u);
    EXPECT_THAT(notifier.Notices()[1].text, HasSubstr("Can't open file "));
    EXPECT_THAT(notifier.Notices()[1].text, HasSubstr("fw_download_QZ4702.isc. "));
    EXPECT_EQ(notifier.Notices()[1].caption, "Error Message");
    EXPECT_TRUE(link.Sent().empty());
    EXPECT_FALSE(logic.ScriptRunning());
    // Neither failure starts a script, so the download control stays enabled.
    EXPECT_TRUE(view.Enabled(DownloadControl::DownloadFirmware));
}

TEST_F(DownloadScriptsTest, ResetSendsDirectlyAndRebootRunsThroughTheSequencer) {
    Open(ModeDemo);
    logic.Reset();
    ASSERT_EQ(link.Sent().size(), 1u);
    std::uint8_t expected[MaxMessageBytes] = {};
    builder.BuildResetRequest(expected);
    // ReadU16 reads the length from the first two bytes, so the whole sent message is compared
    // byte for byte.
    EXPECT_EQ(link.Sent()[0], Bytes(expected, expected + ReadU16(expected)));
    // Byte 4 tells Reset and Reboot apart: 0 here, 1 for the reboot below.
    EXPECT_EQ(link.Sent()[0][4], 0);
    EXPECT_THAT(view.shown, HasSubstr("ISC_RESET_REQ : sending"));
    Deliver();  // the answer is traced
    EXPECT_THAT(view.shown, HasSubstr("ISC_RESET_RESP"));
    EXPECT_FALSE(logic.SequencerRunning());

    link.ClearSent();
    link.SetResponder(nullptr);
    logic.Reboot();
    ASSERT_EQ(link.Sent().size(), 1u);
    // Byte 2 holds the id's low byte, as in TransmitLine's layout.
    EXPECT_EQ(link.Sent()[0][2], ISC_RESET_REQ);
    EXPECT_EQ(link.Sent()[0][4], 1);
    EXPECT_TRUE(logic.SequencerRunning());
    link.Queue(ISC_RESET_RESP, {0, 0});
    Deliver();
    EXPECT_FALSE(logic.SequencerRunning());
    // In demo mode a reboot restarts no link and arms no timer.
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(view.timerMs, 0);
}

TEST_F(DownloadScriptsTest, MessageWhileIdleIsTraced) {
    Open(ModeDemo);
    link.Queue(ISC_TTS_SPEAK_RESP, {0x05, 0x00});
    Deliver();
    // The error code is printed as four hex digits.
    EXPECT_THAT(view.shown, HasSubstr("ISC_TTS_SPEAK_RESP: error code = 0x0005"));
    EXPECT_EQ(log.Text(), view.shown);
}

TEST_F(DownloadScriptsTest, ReflashRebootsChangesRatePlaysBridgeThenSwitchesToDemo) {
    Open(ModeReflash);
    logic.Reflash();
    EXPECT_FALSE(view.Enabled(DownloadControl::Reflash));
    EXPECT_TRUE(logic.ReflashInProgress());
    Deliver();  // the reboot response stops the step list
    // The reboot response leads to a restart at the reflash rate and arms the timer; only the
    // reset request has been sent so far.
    EXPECT_THAT(restarts, ElementsAre(kReflashBaud));
    EXPECT_EQ(view.timerMs, kReflashTimerMs);
    EXPECT_THAT(SentIds(), ElementsAre(ISC_RESET_REQ));

    // The tick stops the timer and starts the bridge script, which the next Deliver plays to its
    // end.
    logic.OnTimer();
    EXPECT_EQ(view.timerMs, 0);
    Deliver();
    EXPECT_THAT(logic.ScriptLog(), HasSubstr("*** Loading bridge firmware"));
    EXPECT_THAT(logic.ScriptLog(), HasSubstr("*** script finished"));
    // After the bridge script, the link goes back to the demo rate and both builder and logic
    // switch to demo mode.
    EXPECT_THAT(restarts, ElementsAre(kReflashBaud, kDemoBaud));
    EXPECT_EQ(builder.GetMode(), ModeDemo);
    EXPECT_EQ(logic.Mode(), ModeDemo);
    EXPECT_FALSE(logic.ReflashInProgress());
    EXPECT_TRUE(view.Enabled(DownloadControl::DownloadFirmware));
    EXPECT_FALSE(view.Enabled(DownloadControl::Reflash));
    // The listing is rebuilt for the demo pattern.
    EXPECT_THAT(view.listing, ElementsAre("fw_download_QZ4702.isc", "Second_DOWNLOAD_qz4702_b.ISC"));

    // Demo mode from here on: a download enables the configuration.
    logic.DownloadFirmware();
    Deliver();
    EXPECT_TRUE(view.Enabled(DownloadControl::Configure));
    // A demo download asks for no further restarts.
    EXPECT_THAT(restarts, ElementsAre(kReflashBaud, kDemoBaud));
}

TEST_F(DownloadScriptsTest, ReflashGoesOnWhenTheRebootCannotBeSent) {
    Open(ModeReflash);
    // Every send fails, so the reboot request cannot go out.
    link.SetSendFails(true);
    logic.Reflash();
    EXPECT_FALSE(logic.SequencerRunning());
    // Even then the restart and timer follow, as they would after a reboot response.
    EXPECT_THAT(restarts, ElementsAre(kReflashBaud));
    EXPECT_EQ(view.timerMs, kReflashTimerMs);
}

TEST_F(DownloadScriptsTest, ConfigurationSequenceSetsTheBoardSettingsAndWaitsForEachResponse) {
    Open(ModeDemo);
    // Non-default values show that Configure overwrites each of these fields.
    dac.set_gain_range(kDacMinGainDb, kDacMaxGainDb);
    dac.set_gain(-10);
    dac.set_sample_rate(3);
    dac.set_routing(2);
    link.SetResponder(nullptr);
    logic.Configure();
    // The settings are changed before the first request is sent.
    EXPECT_EQ(dac.routing(), 0);
    EXPECT_EQ(dac.clock_source(), 0);
    EXPECT_EQ(dac.sample_rate(), 9);
    EXPECT_EQ(dac.amplifier(), 1);
    EXPECT_EQ(dac.gain(), 0);
    EXPECT_EQ(power.audio_mode(), 2);

    // Each next request goes out only after the previous response arrives, three requests in all.
    EXPECT_THAT(SentIds(), ElementsAre(ISC_AUDIO_CONFIG_REQ));
    link.Queue(ISC_AUDIO_CONFIG_RESP, {0, 0});
    Deliver();
    EXPECT_THAT(SentIds(), ElementsAre(ISC_AUDIO_CONFIG_REQ, ISC_PMAN_CONFIG_REQ));
    link.Queue(ISC_PMAN_CONFIG_RESP, {0, 0});
    Deliver();
    EXPECT_THAT(SentIds(), ElementsAre(ISC_AUDIO_CONFIG_REQ, ISC_PMAN_CONFIG_REQ, ISC_AUDIO_POSTFILTER_CONFIG_REQ));
    EXPECT_TRUE(logic.SequencerRunning());
    link.Queue(ISC_AUDIO_POSTFILTER_CONFIG_RESP, {0, 0});
    Deliver();
    EXPECT_FALSE(logic.SequencerRunning());

    std::uint8_t expected[MaxMessageBytes] = {};
    builder.BuildAudioConfig(dac, expected);
    EXPECT_EQ(link.Sent()[0], Bytes(expected, expected + ReadU16(expected)));
    // The post-filter request is built with argument 0.
    builder.BuildPostFilterConfig(0, expected);
    EXPECT_EQ(link.Sent()[2], Bytes(expected, expected + ReadU16(expected)));
    EXPECT_THAT(view.shown, HasSubstr("ISC_AUDIO_POSTFILTER_CONFIG_RESP: success"));
    EXPECT_TRUE(restarts.empty());
}

TEST_F(DownloadScriptsTest, ClosingStopsARunningScriptAndAPendingReflashTimer) {
    Open(ModeDemo);
    link.SetResponder(nullptr);
    logic.DownloadFirmware();
    ASSERT_TRUE(logic.ScriptRunning());
    // Closing ends the running script and logs that it stopped early.
    logic.Closed();
    EXPECT_FALSE(logic.ScriptRunning());
    EXPECT_THAT(logic.ScriptLog(), HasSubstr("*** script terminated before completion"));
    EXPECT_FALSE(logic.IsShown());

    // Reopened: the next run shows its notice again; buttons start over.
    Open(ModeDemo);
    EXPECT_TRUE(view.Enabled(DownloadControl::DownloadFirmware));
    logic.DownloadFirmware();
    // The notice appears on every opening's first run, not just once per object.
    EXPECT_EQ(view.shown, std::string(kNowDownloadingText) + "\r\n");
    logic.Closed();

    // A reflash that has reached its timer wait is closed next: Closed must stop the timer.
    Open(ModeReflash);
    link.SetResponder(test::AnswerLikeChip);
    logic.Reflash();
    Deliver();
    ASSERT_EQ(view.timerMs, kReflashTimerMs);
    logic.Closed();
    EXPECT_EQ(view.timerMs, 0);
    link.ClearSent();
    logic.OnTimer();  // a late tick does nothing
    EXPECT_TRUE(link.Sent().empty());
}

}  // namespace
}  // namespace hostdeck
