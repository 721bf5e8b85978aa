// The host's own sequencer and request builder against the virtual board over a
// pseudo-terminal, through the host's SerialLink (and through a bare client, so
// a fault on either side shows up as a difference): what the host relies on,
// seen through host code.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "board/chip/sample_material.h"
#include "board/virtual_board.h"
#include "chip/host_message_sequencer.h"
#include "chip/request_builder.h"
#include "link/receive_owner.h"
#include "link/serial_link.h"
#include "protocol/message_ids.h"
#include "scripts/script_player.h"
#include "support/board_client.h"
#include "support/raw_client_channel.h"
#include "support/recording_notifier.h"
#include "support/test_media.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Picks the MessageChannel the fixture drives: the host's SerialLink or the bare test client
// behind a RawClientChannel. Every TEST_P runs once per value, so a failure under only one of them
// points at that side.
enum class Channel { SerialLink, BareClient };

// Each test gets a freshly started VirtualBoard, a sequencer bound to the chosen channel, and
// response buffers the sequencer's Expect steps fill.
class HostAgainstBoard : public ::testing::TestWithParam<Channel> {
protected:
    // The board must start before either channel is built, because both open its PortPath.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(board_.Start(&error)) << error;
        if (GetParam() == Channel::SerialLink) {
            // Only the SerialLink is given owner_. Run and ReceiveDirect wait on that owner only
            // when link_ exists, and poll without waiting for the bare client.
            link_ = std::make_unique<SerialLink>(&owner_, board_.PortPath(), 115200, notifier_);
            channel_ = link_.get();
        } else {
            client_ = std::make_unique<test::RawBoardClient>(board_.PortPath());
            ASSERT_TRUE(client_->IsOpen());
            raw_channel_ = std::make_unique<test::RawClientChannel>(*client_);
            channel_ = raw_channel_.get();
        }
        // Routes the sequencer's sends and receives through channel_, its trace lines into trace_,
        // and its built requests through builder_. TearDown binds nulls again, so this fixture's
        // objects are not left bound once they are destroyed.
        BindSequencerIo(channel_, &trace_, &builder_);
        // message_ is the buffer the sequencer is initialised with. It lives as long as the
        // fixture.
        sequencer_.InitSequencer(message_);
    }
    void TearDown() override {
        BindSequencerIo(nullptr, nullptr, nullptr);
        // link_ is set only in SerialLink mode. The bare client has no Stop here.
        if (link_) link_->Stop();
        // gtest evaluates the streamed text only when the expectation fails. front() is therefore
        // read only when there is at least one notice.
        EXPECT_TRUE(notifier_.Notices().empty()) << notifier_.Notices().front().text;
    }

    // Pumps on every arrival until the list has stopped, or until done() holds.
    bool Run(const std::function<bool()>& done = {}, std::chrono::milliseconds timeout = 5s) {
        // Run returns false when this deadline passes. SilentBoardLeavesTheSequencerWaiting relies
        // on that to see a sequencer that never finishes.
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const int r = sequencer_.Pump();
            // Without done, Run finishes when Pump reports PumpStopped. With done, only done()
            // decides, so indications that arrive after the step list has run can be awaited.
            if (done ? done() : r == PumpStopped) return true;
            // The 10 ms wait ends early when the link wakes the owner, so a quick answer is not
            // delayed by the full wait.
            if (link_) owner_.WaitForMore(10ms);
        }
        return false;
    }
    // Sends a message outside the sequencer and waits for the board to have it.
    void SendDirect(const std::uint8_t* message, std::size_t length) {
        // The count is read before sending and passed to WaitForReceived, so its wait is tied to
        // messages after this send, not to an earlier message with the same id.
        const std::size_t before = board_.ReceivedCount();
        ASSERT_TRUE(channel_->Send(message, length));
        // WaitForReceived gives -1 when the message never arrived (see the playback tests), so >=
        // 0 means the board got it.
        ASSERT_GE(board_.WaitForReceived(MessageIdOf(message), 5s, before), 0);
    }
    // Takes the next message outside the sequencer.
    bool ReceiveDirect(std::chrono::milliseconds timeout = 5s) {
        // The message itself is thrown away. Callers only need to know that one arrived, so the
        // sequencer's next Expect does not see it.
        std::uint8_t buffer[MaxMessageBytes];
        std::size_t length = 0;
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (channel_->Receive(buffer, length)) return true;
            if (link_) owner_.WaitForMore(10ms);
        }
        return false;
    }
    // Trace lines appear in this order (each found after the previous one).
    bool TraceInOrder(const std::vector<std::string>& lines) const {
        // Each search starts just past the previous match, so {"A", "B"} holds for "..A..B.." but
        // not for "..B..A..". Any line that is missing makes the result false.
        std::size_t at = 0;
        for (const auto& line : lines) {
            at = trace_.find(line, at);
            if (at == std::string::npos) return false;
            at += line.size();
        }
        return true;
    }

    board::VirtualBoard board_;
    test::RecordingNotifier notifier_;
    test::WakingOwner owner_;
    std::unique_ptr<SerialLink> link_;
    std::unique_ptr<test::RawBoardClient> client_;
    std::unique_ptr<test::RawClientChannel> raw_channel_;
    MessageChannel* channel_ = nullptr;
    RequestBuilder builder_;
    HostMessageSequencer sequencer_;
    std::string trace_;
    std::uint8_t message_[MaxMessageBytes] = {};
    // Each Expect step writes its response payload into the buffer passed to AddStep. Two buffers
    // let a two-response list keep both statuses for checking afterwards.
    std::uint8_t response_[kMaxPayloadBytes] = {};
    std::uint8_t response2_[kMaxPayloadBytes] = {};
};

TEST_P(HostAgainstBoard, ConfigurationThenSpeakThroughTheSequencer) {
    auto config = test::TtsConfigPayload(0, 8, 1, 200);
    auto speak = test::SpeakPayload("Speaking through the host sequencer.");
    sequencer_.ClearSteps();
    // Steps run in the order added: each SendStep sends its payload, and the following ExpectStep
    // waits for the named response.
    sequencer_.AddStep(SendStep, ISC_TTS_CONFIG_REQ, config.data());
    sequencer_.AddStep(ExpectStep, ISC_TTS_CONFIG_RESP, response_);
    sequencer_.AddStep(SendStep, ISC_TTS_SPEAK_REQ, speak.data());
    sequencer_.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, response2_);
    ASSERT_TRUE(Run());
    EXPECT_EQ(sequencer_.TakeError(), 0);
    // Offset 0 of each response payload holds the status. 0 is success.
    EXPECT_EQ(ReadU16(response_), 0);
    EXPECT_EQ(ReadU16(response2_), 0);
    int ready = 0;
    // TakeReady and TakeFinished are read and cleared on each pump, so the ready flag is ORed into
    // ready across pumps. Because of &&, TakeFinished is called only once ready has been seen.
    ASSERT_TRUE(Run([&] { return (ready |= sequencer_.TakeReady()) && sequencer_.TakeFinished(); }));
    EXPECT_EQ(sequencer_.TakeError(), 0);
    // The trace must show the two request/response pairs and then both indications, in this order.
    EXPECT_TRUE(
        TraceInOrder({"ISC_TTS_CONFIG_REQ : sending", "ISC_TTS_CONFIG_RESP: success", "ISC_TTS_SPEAK_REQ : sending",
                      "ISC_TTS_SPEAK_RESP: success", "ISC_TTS_READY_IND", "ISC_TTS_FINISHED_IND"}))
        << trace_;
}

TEST_P(HostAgainstBoard, RefusalsAndInjectedStatusesAreRecordedAsErrors) {
    // Speak before any configuration.
    auto speak = test::SpeakPayload("Not yet.");
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_TTS_SPEAK_REQ, speak.data());
    sequencer_.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, response_);
    ASSERT_TRUE(Run());
    // With no configuration, the board's refusal of the speak request becomes the sequencer's
    // recorded error. The trace line below gives that code's text.
    EXPECT_EQ(sequencer_.TakeError(), 0x4044);
    EXPECT_NE(trace_.find("ISC_TTS_SPEAK_RESP: error code = 0x4044  - TTS requires configuation "), std::string::npos)
        << trace_;

    // The board is told to answer the next volume request with the given status in place of its
    // own result.
    board_.InjectErrorStatus(ISC_AUDIO_VOLUME_REQ, 0x4021);
    std::uint8_t volume[2] = {0xFD, 0xFF};
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_AUDIO_VOLUME_REQ, volume);
    sequencer_.AddStep(ExpectStep, ISC_AUDIO_VOLUME_RESP, response_);
    // The list still runs to its end: this status appears only in the response buffer and the
    // trace, not in TakeError.
    ASSERT_TRUE(Run());
    // The sequencer does not record this response's status; the page reads it.
    EXPECT_EQ(ReadU16(response_), 0x4021);
    EXPECT_NE(trace_.find("ISC_AUDIO_VOLUME_RESP: error code = 0x4021  - Parameter out of range "), std::string::npos);
}

TEST_P(HostAgainstBoard, StandbyBlocksRequestsUntilTheExitMessage) {
    auto config = test::TtsConfigPayload(0, 0, 1, 200);
    MessageBytes standby{};
    ASSERT_TRUE(builder_.BuildStandbyEnter(standby));
    // A length of 4 sends only the message's 4-byte header, with no payload.
    SendDirect(standby.data(), 4);
    // The standby response is taken here, outside the sequencer, so it is not mistaken for the
    // configuration response.
    ASSERT_TRUE(ReceiveDirect());  // its response
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_TTS_CONFIG_REQ, config.data());
    sequencer_.AddStep(ExpectStep, ISC_TTS_CONFIG_RESP, response_);
    ASSERT_TRUE(Run());
    // The refused configuration is recorded as the standby refusal code.
    EXPECT_EQ(sequencer_.TakeError(), board::kStandbyRefusal);
    // In this refusal the code sits at offset 2 of the payload, not at offset 0 where the success
    // checks look.
    EXPECT_EQ(ReadU16(response_ + 2), board::kStandbyRefusal);

    MessageBytes wake{};
    ASSERT_TRUE(builder_.BuildStandbyExit(wake));
    // After the exit message reaches the board, the same configuration request is accepted with no
    // error.
    SendDirect(wake.data(), 4);
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_TTS_CONFIG_REQ, config.data());
    sequencer_.AddStep(ExpectStep, ISC_TTS_CONFIG_RESP, response_);
    ASSERT_TRUE(Run());
    EXPECT_EQ(sequencer_.TakeError(), 0);
}

TEST_P(HostAgainstBoard, GpioEventsReachTheSequencerThroughItsOwnRequest) {
    sequencer_.ClearSteps();
    // The step list is empty. Whatever the sequencer does next comes from the injected event and
    // card status alone.
    board_.InjectGpioEvent(1, 1, true);
    board_.InjectCardStatus(3);
    bool summary = false;
    // Waits until the event for pin 1 is recorded and the GPIO state reads back 0.
    ASSERT_TRUE(Run([&] { return sequencer_.GpioState() == 0 && sequencer_.GpioEvents(1) != 0; }));
    summary = sequencer_.TakeGpioSummary();
    EXPECT_TRUE(summary);
    // The board received a GPIO events request, so the sequencer itself asked for the events after
    // the indication.
    EXPECT_GE(board_.WaitForReceived(ISC_GPIO_EVENTS_REQ, 1s), 0);
    // The card status change arrives through the same pumping, after the GPIO handling.
    ASSERT_TRUE(Run([&] { return sequencer_.TakeCardStatus() == 1; }));
    EXPECT_EQ(sequencer_.TakeError(), 0);
}

TEST_P(HostAgainstBoard, Mp3StreamedThroughTheSequencerGivesProgressAndInformation) {
    const auto path = test::TaggedMp3WithPicture();
    ASSERT_TRUE(path) << "ffmpeg could not make the test file";
    const auto file = test::ReadFileBytes(*path);
    auto config = test::DecoderConfigPayload(1);
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_AUDIODEC_CONFIG_REQ, config.data());
    sequencer_.AddStep(ExpectStep, ISC_AUDIODEC_CONFIG_RESP, response_);
    ASSERT_TRUE(Run());
    ASSERT_EQ(sequencer_.TakeError(), 0);

    // The layout is 4 bytes of room before the data, up to 2048 data bytes copied at offset 4, and
    // 2 bytes after them.
    static std::uint8_t chunk[4 + 2048 + 2];
    bool info_complete = false;
    std::uint32_t samples = 0, pads = 0, last_samples = 0;
    for (std::size_t at = 0; at < file.size(); at += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, file.size() - at);
        std::memcpy(chunk + 4, file.data() + at, n);
        sequencer_.ClearSteps();
        // Tells the sequencer how many data bytes the next decode request carries: 2048 for every
        // chunk except possibly the last.
        sequencer_.SetStreamData(static_cast<std::uint32_t>(n), 0);
        sequencer_.AddStep(SendStep, ISC_AUDIODEC_DECODE_REQ, chunk);
        sequencer_.AddStep(ExpectStep, ISC_AUDIODEC_DECODE_RESP, response_);
        // A chunk is done only when the list has finished and a ready indication has been taken.
        // The next chunk is sent only after that.
        ASSERT_TRUE(Run([&] { return sequencer_.Done() && sequencer_.TakeReady(); }));
        // Kept sticky, because the completion flag is taken once and may come with any chunk.
        info_complete = info_complete || sequencer_.TakeDecodeInfoComplete();
        sequencer_.GetDecodeProgress(samples, pads);
        // The decoded sample count never falls from one chunk to the next.
        EXPECT_GE(samples, last_samples);
        last_samples = samples;
    }
    EXPECT_TRUE(info_complete);
    EXPECT_GT(samples, 40000u);
    std::uint8_t info_request[2] = {};
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_AUDIODEC_INFO_REQ, info_request);
    sequencer_.AddStep(ExpectStep, ISC_AUDIODEC_INFO_RESP, response_);
    ASSERT_TRUE(Run());
    // The information response agrees with ffprobe on the same file.
    auto probe = test::Probe(*path);
    const std::uint8_t* info = response_;
    // Each text field is read as a C string starting 2 bytes after its offset.
    auto text = [&](std::size_t at) { return std::string(reinterpret_cast<const char*>(info + at + 2)); };
    // The response carries an index into this table rather than a rate. For example, index 8 means
    // 48000 Hz.
    const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    EXPECT_EQ(ReadU16(info), 0);
    EXPECT_EQ(info[16] & 1, 1);
    EXPECT_EQ(info[20], 1);  // MP3
    EXPECT_EQ(std::to_string(info[17]), probe["channels"]);
    // The index is checked first so the table lookups below stay in range.
    ASSERT_LT(ReadU16(info + 18), 9);
    EXPECT_EQ(std::to_string(rates[ReadU16(info + 18)]), probe["sample_rate"]);
    EXPECT_EQ(std::to_string(ReadU32(info + 24)), probe["bit_rate"]);
    // Duration is the sample count divided by the rate. For example, 144000 samples at 48000 Hz is
    // 3.0 s, and it must be within 0.06 s of ffprobe's value.
    EXPECT_NEAR(ReadU32(info + 32) / static_cast<double>(rates[ReadU16(info + 18)]), std::stod(probe["duration"]),
                0.06);
    EXPECT_NE(info[36], 0);
    EXPECT_EQ(text(44), probe["TAG:artist"]);
    EXPECT_EQ(text(108), probe["TAG:title"]);
    EXPECT_EQ(text(172), probe["TAG:album"]);
    EXPECT_EQ(text(236), probe["TAG:composer"]);
    // Track number and total are two u16 fields, compared against ffprobe's "n/m" form.
    EXPECT_EQ(std::to_string(ReadU16(info + 300)) + "/" + std::to_string(ReadU16(info + 302)), probe["TAG:track"]);
    // The album-art pointer and size pick the picture out of the file itself.
    const auto jpeg = test::ReadFileBytes(*test::TestJpeg());
    const std::uint32_t image_at = ReadU32(info + 304);
    const std::uint32_t image_size = ReadU32(info + 308);
    // The picture's offset and size index the file as sent, so they must fit inside it before it
    // is sliced.
    ASSERT_LE(static_cast<std::size_t>(image_at) + image_size, file.size());
    EXPECT_EQ(std::vector<unsigned char>(file.begin() + image_at, file.begin() + image_at + image_size), jpeg);
    EXPECT_EQ(info[314], 0);

    std::uint8_t close[2] = {};
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_AUDIODEC_CLOSE_REQ, close);
    sequencer_.AddStep(ExpectStep, ISC_AUDIODEC_CLOSE_RESP, response_);
    // After the close response, the list also waits for the finished indication.
    ASSERT_TRUE(Run([&] { return sequencer_.Done() && sequencer_.TakeFinished(); }));
    EXPECT_EQ(sequencer_.TakeError(), 0);
}

TEST_P(HostAgainstBoard, SilentBoardLeavesTheSequencerWaiting) {
    // A silent board receives requests but sends no responses.
    board_.SetSilent(true);
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_AUDIO_MUTE_REQ, response2_);
    sequencer_.AddStep(ExpectStep, ISC_AUDIO_MUTE_RESP, response_);
    // With no response, the Expect step never completes and Run gives up after 150 ms.
    EXPECT_FALSE(Run({}, 150ms));
    // Step index 1, the Expect, is still current: the send went out and the sequencer is waiting.
    EXPECT_EQ(sequencer_.Current(), 1u);
    // Silence is turned off before TearDown stops the link.
    board_.SetSilent(false);
}

INSTANTIATE_TEST_SUITE_P(Channels, HostAgainstBoard, ::testing::Values(Channel::SerialLink, Channel::BareClient),
                         [](const auto& info) {
                             // Gives each instance a readable suffix in test names, in place of a
                             // numeric index.
                             return info.param == Channel::SerialLink ? "SerialLink" : "BareClient";
                         });

// Faults of the line, as the host's SerialLink sees them.
class LinkFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board_.Start());
        // LinkFaults always uses SerialLink, because the counters and notices checked here belong
        // to it.
        link_ = std::make_unique<SerialLink>(&owner_, board_.PortPath(), 115200, notifier_);
    }
    // Returns the message resized to its real length, or an empty vector on timeout.
    std::vector<std::uint8_t> Receive(std::chrono::milliseconds timeout = 5s) {
        std::vector<std::uint8_t> buffer(MaxMessageBytes);
        std::size_t length = 0;
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (link_->Receive(MessageBuffer(buffer), length)) {
                buffer.resize(length);
                return buffer;
            }
            owner_.WaitForMore(10ms);
        }
        return {};
    }
    // Used on both sides of an injection, so the tests check the counters only after a full round
    // trip has been received.
    bool VersionRoundTrip() {
        MessageBytes request{};
        builder_.BuildVersionRequest(request);
        if (!link_->Send(request.data(), 4)) return false;
        // Other messages that arrive first are skipped. A timeout with no version response gives
        // false.
        for (;;) {
            const auto m = Receive();
            if (m.empty()) return false;
            if (MessageIdOf(m.data()) == ISC_VERSION_RESP) return true;
        }
    }

    board::VirtualBoard board_;
    test::RecordingNotifier notifier_;
    test::WakingOwner owner_;
    RequestBuilder builder_;
    std::unique_ptr<SerialLink> link_;
};

TEST_F(LinkFaults, OversizeLengthFieldIsSkippedAndReportedOnce) {
    ASSERT_TRUE(VersionRoundTrip());
    // A length field of 5000 is injected, followed by 5000 - 4 further bytes.
    board_.InjectBadLength(5000, ISC_TTS_READY_IND, 5000 - 4);
    ASSERT_TRUE(VersionRoundTrip());
    // The oversized message is dropped and counted once. The version round trip after it still
    // succeeds, so the link resynchronised.
    EXPECT_EQ(link_->OversizeDropped(), 1u);
    ASSERT_EQ(notifier_.Notices().size(), 1u);
    EXPECT_NE(notifier_.Notices()[0].text.find("5000"), std::string::npos) << notifier_.Notices()[0].text;
}

TEST_F(LinkFaults, ShortLengthFieldDropsOnlyItsHeader) {
    ASSERT_TRUE(VersionRoundTrip());
    // A length of 2 cannot start a message: its header goes, and the indication
    // right behind it is framed and arrives.
    board_.InjectBadLength(2, ISC_TTS_READY_IND);
    // A consistent 8-byte message (4 header bytes and 4 payload bytes) right behind the short
    // header.
    board_.InjectBadLength(8, ISC_TTS_READY_IND, 4);
    ASSERT_TRUE(VersionRoundTrip());
    EXPECT_EQ(link_->ShortHeadersDropped(), 1u);
    EXPECT_EQ(link_->OversizeDropped(), 0u);
}

// Closing the board's side of the pseudo-terminal must show up as a lost port and one
// "disconnected" notice.
TEST_F(LinkFaults, HangUpIsSeenAsAnUnpluggedAdapter) {
    ASSERT_TRUE(VersionRoundTrip());
    board_.HangUp();
    const auto deadline = Clock::now() + 5s;
    while (!link_->HasLostPort() && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(link_->HasLostPort());
    // The link is stopped before the notices are read, so the count checked includes everything
    // the link reported.
    link_->Stop();
    const auto notices = notifier_.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].text.find("disconnected"), std::string::npos) << notices[0].text;
}

// The sample scripts, played by the host's script player over SerialLink, end
// with every Expect satisfied and nothing unexpected.
class LinesView : public ScriptView {
public:
    // Collects every line the player prints so a failure can show the whole transcript.
    void PrintLine(const std::string& text) override { lines.push_back(text); }
    void ScriptEnded(ScriptEnd how) override { end = how; }
    std::vector<std::string> lines;
    ScriptEnd end = ScriptEnd::None;
};

// Each sample script gets its own board and link, so nothing carries over from one script to the
// next.
TEST(SampleScripts, PlayToTheirEndThroughTheHostsPlayer) {
    for (const auto& script : {board::DownloadScriptText(), board::BridgeScriptText(), board::PlainScriptText()}) {
        board::VirtualBoard board;
        ASSERT_TRUE(board.Start());
        test::RecordingNotifier notifier;
        test::WakingOwner owner;
        SerialLink link(&owner, board.PortPath(), 461000, notifier);
        LinesView view;
        ScriptPlayer player(&link, &view);
        ASSERT_TRUE(player.Start(script));
        const auto deadline = Clock::now() + 10s;
        while (player.IsRunning() && Clock::now() < deadline) {
            // When Pump has nothing to do, the loop waits on the owner instead of spinning.
            if (!player.Pump()) owner.WaitForMore(10ms);
        }
        link.Stop();
        std::string all;
        for (const auto& line : view.lines) all += line + "\n";
        // A script passes only if it reached Finished, printed the finished line last, printed no
        // "unexpected" line, and raised no notices.
        EXPECT_EQ(view.end, ScriptEnd::Finished) << all;
        ASSERT_FALSE(view.lines.empty());
        EXPECT_EQ(view.lines.back(), "*** script finished") << all;
        EXPECT_EQ(all.find("unexpected"), std::string::npos) << all;
        EXPECT_TRUE(notifier.Notices().empty());
    }
}

}  // namespace
}  // namespace hostdeck
