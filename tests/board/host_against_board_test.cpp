// The host's own sequencer and request builder against the virtual board over a
// pseudo-terminal: what the host relies on, seen through host code.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "board/virtual_board.h"
#include "link/host_message_sequencer.h"
#include "link/message_ids.h"
#include "link/request_builder.h"
#include "support/board_client.h"
#include "support/raw_client_channel.h"
#include "support/test_media.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HostAgainstBoard : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(board_.Start(&error)) << error;
        client_ = std::make_unique<test::RawBoardClient>(board_.PortPath());
        ASSERT_TRUE(client_->IsOpen());
        channel_ = std::make_unique<test::RawClientChannel>(*client_);
        BindSequencerIo(channel_.get(), &trace_, &builder_);
        sequencer_.InitSequencer(message_);
    }
    void TearDown() override { BindSequencerIo(nullptr, nullptr, nullptr); }

    // Pumps until the list has stopped, or until done() holds when given.
    bool Run(const std::function<bool()>& done = {}, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const int r = sequencer_.Pump();
            if (done ? done() : r == PumpStopped) return true;
        }
        return false;
    }
    // Trace lines appear in this order (each found after the previous one).
    bool TraceInOrder(const std::vector<std::string>& lines) const {
        std::size_t at = 0;
        for (const auto& line : lines) {
            at = trace_.find(line, at);
            if (at == std::string::npos) return false;
            at += line.size();
        }
        return true;
    }

    board::VirtualBoard board_;
    std::unique_ptr<test::RawBoardClient> client_;
    std::unique_ptr<test::RawClientChannel> channel_;
    RequestBuilder builder_;
    HostMessageSequencer sequencer_;
    std::string trace_;
    std::uint8_t message_[MaxMessageBytes] = {};
    std::uint8_t response_[kMaxPayloadBytes] = {};
    std::uint8_t response2_[kMaxPayloadBytes] = {};
};

TEST_F(HostAgainstBoard, ConfigurationThenSpeakThroughTheSequencer) {
    auto config = test::TtsConfigPayload(0, 8, 1, 200);
    auto speak = test::SpeakPayload("Speaking through the host sequencer.");
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_TTS_CONFIG_REQ, config.data());
    sequencer_.AddStep(ExpectStep, ISC_TTS_CONFIG_RESP, response_);
    sequencer_.AddStep(SendStep, ISC_TTS_SPEAK_REQ, speak.data());
    sequencer_.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, response2_);
    ASSERT_TRUE(Run());
    EXPECT_EQ(sequencer_.TakeError(), 0);
    EXPECT_EQ(ReadU16(response_), 0);
    EXPECT_EQ(ReadU16(response2_), 0);
    int ready = 0;
    ASSERT_TRUE(Run([&] { return (ready |= sequencer_.TakeReady()) && sequencer_.TakeFinished(); }));
    EXPECT_EQ(sequencer_.TakeError(), 0);
    EXPECT_TRUE(TraceInOrder({"ISC_TTS_CONFIG_REQ : sending", "ISC_TTS_CONFIG_RESP: success",
                              "ISC_TTS_SPEAK_REQ : sending", "ISC_TTS_SPEAK_RESP: success", "ISC_TTS_READY_IND",
                              "ISC_TTS_FINISHED_IND"}))
        << trace_;
}

TEST_F(HostAgainstBoard, RefusalsAndInjectedStatusesAreRecordedAsErrors) {
    // Speak before any configuration.
    auto speak = test::SpeakPayload("Not yet.");
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_TTS_SPEAK_REQ, speak.data());
    sequencer_.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, response_);
    ASSERT_TRUE(Run());
    EXPECT_EQ(sequencer_.TakeError(), 0x4044);
    EXPECT_NE(trace_.find("ISC_TTS_SPEAK_RESP: error code = 0x4044  - TTS requires configuation "), std::string::npos)
        << trace_;

    board_.InjectErrorStatus(ISC_AUDIO_VOLUME_REQ, 0x4021);
    std::uint8_t volume[2] = {0xFD, 0xFF};
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_AUDIO_VOLUME_REQ, volume);
    sequencer_.AddStep(ExpectStep, ISC_AUDIO_VOLUME_RESP, response_);
    ASSERT_TRUE(Run());
    // The sequencer does not record this response's status; the page reads it.
    EXPECT_EQ(ReadU16(response_), 0x4021);
    EXPECT_NE(trace_.find("ISC_AUDIO_VOLUME_RESP: error code = 0x4021  - Parameter out of range "), std::string::npos);
}

TEST_F(HostAgainstBoard, StandbyBlocksRequestsUntilTheExitMessage) {
    auto config = test::TtsConfigPayload(0, 0, 1, 200);
    std::uint8_t standby[4];
    ASSERT_TRUE(builder_.BuildStandbyEnter(standby));
    ASSERT_TRUE(channel_->Send(standby, 4));
    ASSERT_TRUE(client_->Receive(5s));  // its response
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_TTS_CONFIG_REQ, config.data());
    sequencer_.AddStep(ExpectStep, ISC_TTS_CONFIG_RESP, response_);
    ASSERT_TRUE(Run());
    EXPECT_EQ(sequencer_.TakeError(), board::kStandbyRefusal);
    EXPECT_EQ(ReadU16(response_ + 2), board::kStandbyRefusal);

    std::uint8_t wake[4];
    ASSERT_TRUE(builder_.BuildStandbyExit(wake));
    ASSERT_TRUE(channel_->Send(wake, 4));
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_TTS_CONFIG_REQ, config.data());
    sequencer_.AddStep(ExpectStep, ISC_TTS_CONFIG_RESP, response_);
    ASSERT_TRUE(Run());
    EXPECT_EQ(sequencer_.TakeError(), 0);
}

TEST_F(HostAgainstBoard, GpioEventsReachTheSequencerThroughItsOwnRequest) {
    sequencer_.ClearSteps();
    board_.InjectGpioEvent(1, 1, true);
    board_.InjectCardStatus(3);
    bool summary = false;
    ASSERT_TRUE(Run([&] { return sequencer_.GpioState() == 0 && sequencer_.GpioEvents(1) != 0; }));
    summary = sequencer_.TakeGpioSummary();
    EXPECT_TRUE(summary);
    EXPECT_GE(board_.WaitForReceived(ISC_GPIO_EVENTS_REQ, 1s), 0);
    ASSERT_TRUE(Run([&] { return sequencer_.TakeCardStatus() == 1; }));
    EXPECT_EQ(sequencer_.TakeError(), 0);
}

TEST_F(HostAgainstBoard, Mp3StreamedThroughTheSequencerGivesProgressAndInformation) {
    const auto path = test::TaggedMp3WithPicture();
    ASSERT_TRUE(path) << "ffmpeg could not make the test file";
    const auto file = test::ReadWholeFile(*path);
    auto config = test::DecoderConfigPayload(1);
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_AUDIODEC_CONFIG_REQ, config.data());
    sequencer_.AddStep(ExpectStep, ISC_AUDIODEC_CONFIG_RESP, response_);
    ASSERT_TRUE(Run());
    ASSERT_EQ(sequencer_.TakeError(), 0);

    static std::uint8_t chunk[4 + 2048 + 2];
    bool info_complete = false;
    std::uint32_t samples = 0, pads = 0, last_samples = 0;
    for (std::size_t at = 0; at < file.size(); at += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, file.size() - at);
        std::memcpy(chunk + 4, file.data() + at, n);
        sequencer_.ClearSteps();
        sequencer_.SetStreamData(static_cast<std::uint32_t>(n), 0);
        sequencer_.AddStep(SendStep, ISC_AUDIODEC_DECODE_REQ, chunk);
        sequencer_.AddStep(ExpectStep, ISC_AUDIODEC_DECODE_RESP, response_);
        ASSERT_TRUE(Run([&] { return sequencer_.Done() && sequencer_.TakeReady(); }));
        info_complete = info_complete || sequencer_.TakeDecodeInfoComplete();
        sequencer_.GetDecodeProgress(samples, pads);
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
    EXPECT_EQ(ReadU16(response_), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(response_ + 108 + 2)), test::kMediaTitle);

    std::uint8_t close[2] = {};
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_AUDIODEC_CLOSE_REQ, close);
    sequencer_.AddStep(ExpectStep, ISC_AUDIODEC_CLOSE_RESP, response_);
    ASSERT_TRUE(Run([&] { return sequencer_.Done() && sequencer_.TakeFinished(); }));
    EXPECT_EQ(sequencer_.TakeError(), 0);
}

TEST_F(HostAgainstBoard, SilentBoardLeavesTheSequencerWaiting) {
    board_.SetSilent(true);
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_AUDIO_MUTE_REQ, response2_);
    sequencer_.AddStep(ExpectStep, ISC_AUDIO_MUTE_RESP, response_);
    EXPECT_FALSE(Run({}, 150ms));
    EXPECT_EQ(sequencer_.Current(), 1u);
    board_.SetSilent(false);
}

}  // namespace
}  // namespace hostdeck
