// The host's playback procedure, its sequencer and SerialLink against the virtual
// board: whole streams from the first request to the terminal result.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "audio/playback_procedure.h"
#include "board/virtual_board.h"
#include "chip/host_message_sequencer.h"
#include "link/receive_owner.h"
#include "link/serial_link.h"
#include "protocol/message_ids.h"
#include "support/recording_notifier.h"
#include "support/test_media.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How Play ends a stream once its data runs out, or what it does when information is ready.
enum class Ending { Close, Drain, StopAfterInfo, GpioEvent0 };

struct Outcome {
    // -1 remains if the stream never ended before Play's deadline.
    int result = -1;
    int info_ready = 0;
    std::uint32_t final_offset = 0;
    std::string title;
};

class PlaybackAgainstBoard : public ::testing::Test {
protected:
    void SetUp() override {
        board::BoardOptions options;
        options.starve_ms = 20;
        board_ = std::make_unique<board::VirtualBoard>(options);
        ASSERT_TRUE(board_->Start());
        // The sequencer reaches the board through this SerialLink. wakeup_ lets the play loop
        // sleep until traffic arrives.
        link_ = std::make_unique<SerialLink>(&wakeup_, board_->PortPath(), 461000, notifier_);
        // No request builder is bound here. The playback procedure drives the sequencer itself.
        BindSequencerIo(link_.get(), &trace_, nullptr);
        sequencer_.InitSequencer(message_);
    }
    void TearDown() override {
        BindSequencerIo(nullptr, nullptr, nullptr);
        link_->Stop();
        EXPECT_TRUE(notifier_.Notices().empty());
    }

    // Steps the procedure until it reports an end, feeding data chunk by chunk when asked and
    // reacting to information once it is ready. It fails the test after 10 s.
    Outcome Play(StreamType type, const std::vector<std::uint8_t>& config, const std::vector<unsigned char>& data,
                 std::size_t chunk, Ending ending) {
        Outcome out;
        procedure_ = std::make_unique<PlaybackProcedure>();
        PlaybackProcedure& p = *procedure_;
        EXPECT_TRUE(playback_open_stream(p, sequencer_, type, config.data(), config.size()));
        std::size_t at = 0;
        bool closed = false;
        bool stop_sent = false;
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            const int r = playback_run(p);
            // On an end, the result and the final stream offset are recorded and returned at once.
            if (PlaybackEnded(r)) {
                out.result = r;
                out.final_offset = playback_final_offset(p);
                return out;
            }
            if (r == PlaybackNeedData) {
                // Chunks are at most chunk bytes. For example, 5000 bytes at 2048 go out as 2048,
                // 2048 and 904.
                if (at < data.size()) {
                    const std::size_t n = std::min(chunk, data.size() - at);
                    EXPECT_TRUE(playback_supply_data(p, data.data() + at, n));
                    at += n;
                } else if (ending == Ending::Drain && !closed) {
                    closed = true;
                    playback_supply_data(p, nullptr, 0);  // the alternative close: an empty chunk
                } else if (ending == Ending::Drain) {
                    playback_drain(p);
                } else {
                    playback_end_of_data(p);
                }
                continue;
            }
            if (r == PlaybackInfoReady) {
                ++out.info_ready;
                // The title is read as a C string at offset 110 of the information block, when one
                // is available.
                if (const std::uint8_t* info = playback_info(p)) out.title = reinterpret_cast<const char*>(info + 110);
                // stop_sent ensures the stop or GPIO injection happens only on the first
                // information report.
                if (ending == Ending::StopAfterInfo && !stop_sent) {
                    stop_sent = true;
                    playback_stop(p);
                }
                if (ending == Ending::GpioEvent0 && !stop_sent) {
                    stop_sent = true;
                    board_->InjectGpioEvent(0);
                }
                continue;
            }
            // A failed information read does not end the stream, so the loop continues without
            // waiting.
            if (r == PlaybackInfoFailed) continue;
            wakeup_.WaitForMore(10ms);
        }
        ADD_FAILURE() << "the stream did not end\n" << trace_;
        return out;
    }

    std::vector<std::uint8_t> DecoderConfig(std::uint8_t codec) {
        // A 32-byte configuration with the codec in byte 1. The other bytes are fixed here for all
        // streams.
        std::vector<std::uint8_t> c(32, 0);
        c[1] = codec;
        c[2] = 3;
        return c;
    }

    std::unique_ptr<board::VirtualBoard> board_;
    test::RecordingNotifier notifier_;
    test::WakingOwner wakeup_;
    std::unique_ptr<SerialLink> link_;
    HostMessageSequencer sequencer_;
    std::unique_ptr<PlaybackProcedure> procedure_;
    std::string trace_;
    std::uint8_t message_[MaxMessageBytes] = {};
};

TEST_F(PlaybackAgainstBoard, TaggedMp3PlaysToTheFinishedIndicationAfterItsClose) {
    const auto path = test::TaggedMp3WithPicture();
    ASSERT_TRUE(path);
    const auto file = test::ReadFileBytes(*path);
    const Outcome out = Play(Mp3, DecoderConfig(1), file, 2048, Ending::Close);
    EXPECT_EQ(out.result, PlaybackFinished) << trace_;
    EXPECT_EQ(out.info_ready, 1);
    EXPECT_EQ(out.title, test::kMediaTitle);
    // The final offset equals the file size, so every byte was consumed before the stream
    // finished.
    EXPECT_EQ(out.final_offset, file.size());  // stopped after everything had played
    // Every stream starts by stopping speech, then configures the decoder.
    const auto received = board_->ReceivedMessages();
    // The first two messages on the board's side show the order the procedure opens a stream in.
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(MessageIdOf(received[0].data()), ISC_TTS_STOP_REQ);
    EXPECT_EQ(MessageIdOf(received[1].data()), ISC_AUDIODEC_CONFIG_REQ);
    EXPECT_GE(board_->WaitForReceived(ISC_AUDIODEC_CLOSE_REQ, 1s), 0);
}

TEST_F(PlaybackAgainstBoard, DrainEndsOnThePauseIndicationWhenFeedingStops) {
    const auto path = test::AdtsAac();
    ASSERT_TRUE(path);
    const Outcome out = Play(Aac, DecoderConfig(2), test::ReadFileBytes(*path), 2048, Ending::Drain);
    EXPECT_EQ(out.result, PlaybackFinished) << trace_;
    // The short 10 ms wait returns -1: a drained stream never sends a close request.
    EXPECT_EQ(board_->WaitForReceived(ISC_AUDIODEC_CLOSE_REQ, 10ms), -1);  // no close on this path
}

TEST_F(PlaybackAgainstBoard, StopReportsWhereTheDecoderStopped) {
    const auto path = test::TaggedMp3WithPicture();
    ASSERT_TRUE(path);
    const auto file = test::ReadFileBytes(*path);
    const Outcome out = Play(Mp3, DecoderConfig(1), file, 2048, Ending::StopAfterInfo);
    EXPECT_EQ(out.result, PlaybackStopped) << trace_;
    // At full speed the chip has played all it was given when the stop arrives.
    EXPECT_GT(out.final_offset, 0u);
    EXPECT_LT(out.final_offset, file.size());
    // Data goes in 2048-byte chunks and the chip has played everything it was given, so the stop
    // lands on a chunk boundary, short of the whole file.
    EXPECT_EQ(out.final_offset % 2048, 0u);
}

TEST_F(PlaybackAgainstBoard, GpioEventZeroEndsTheStream) {
    const auto path = test::TaggedMp3WithPicture();
    ASSERT_TRUE(path);
    // The injected event 0 ends playback with its own result rather than Stopped or Finished.
    const Outcome out = Play(Mp3, DecoderConfig(1), test::ReadFileBytes(*path), 1024, Ending::GpioEvent0);
    EXPECT_EQ(out.result, PlaybackGpioEvent0) << trace_;
}

TEST_F(PlaybackAgainstBoard, TextAndAdpcmStreamsFinishToo) {
    std::vector<std::uint8_t> tts(28, 0);
    tts[0] = 1;
    tts[2] = 1;
    tts[4] = 200;
    std::string text;
    // Sixty sentences make the text long enough to need many 1024-byte chunks.
    for (int i = 0; i < 60; ++i) text += "Sentence number " + std::to_string(i) + " of the sample text. ";
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    Outcome out = Play(TtsText, tts, bytes, 1024, Ending::Close);
    EXPECT_EQ(out.result, PlaybackFinished) << trace_;
    // A text stream is closed with the TTS close request rather than the decoder's.
    EXPECT_GE(board_->WaitForReceived(ISC_TTS_CLOSE_REQ, 1s), 0);

    std::vector<std::uint8_t> adpcm(32, 0);
    adpcm[0] = 1;
    adpcm[1] = 1;
    adpcm[24] = 2;
    // 5000 is not a multiple of 2048, so the last chunk is short (904 bytes).
    out = Play(AdpcmPcm, adpcm, std::vector<unsigned char>(5000, 0x5A), 2048, Ending::Close);
    EXPECT_EQ(out.result, PlaybackFinished) << trace_;
}

}  // namespace
}  // namespace hostdeck
