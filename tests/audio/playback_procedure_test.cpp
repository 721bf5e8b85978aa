/*
 * Drives the playback procedure through whole streams against a scripted chip, and checks both the
 * messages it sends and the results playback_run returns. ProcedureHarness binds the sequencer's
 * IO to a ScriptedChannel whose responder answers each request as it is sent. A test therefore
 * only queues indications (decoder ready, finished, GPIO) and calls Run until the procedure
 * reaches the state under test. Sent drains the channel's record into a history that LastPayload
 * searches, so payloads can still be checked after the identifiers were read. The tests cover each
 * stream family, chunk framing, information requests, pause and volume, stop, drain, GPIO events,
 * configuration limits and reuse of one procedure.
 */
#include "audio/playback_procedure.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chip/host_message_sequencer.h"
#include "protocol/message_ids.h"
#include "support/scripted_channel.h"

namespace hostdeck {
namespace {

using test::Bytes;
using test::ScriptedChannel;

// A chip stand-in: answers every request with its response (status 0 unless a
// payload was set for it), and answers the GPIO events request with the bits set.
class ProcedureHarness {
public:
    ProcedureHarness() : proc_(std::make_unique<PlaybackProcedure>()) {
        BindSequencerIo(&chan_, &trace_, nullptr);
        seq_.InitSequencer(message_);
        chan_.SetResponder([this](ScriptedChannel& c, const Bytes& sent) {
            // The identifier sits at offset 2 of each sent frame and the payload starts at offset
            // 4, as LastPayload also assumes.
            const std::uint16_t id = ReadU16(sent.data() + 2);
            if (id == ISC_GPIO_EVENTS_REQ) {
                // In the GPIO response, byte 1 carries the summary and bytes 2 to 33 hold one flag
                // per port; for example, Gpio(2) makes byte 4 equal 1.
                Bytes p(34, 0);
                p[1] = gpio_summary_;
                for (int i = 0; i < 32; ++i) p[2 + i] = gpio_events_[i];
                c.Queue(ISC_GPIO_EVENTS_RESP, p);
                return;
            }
            // Silent identifiers get no reply, so the procedure stays inside that exchange until
            // the test queues something itself.
            if (silent_.count(id)) return;
            auto it = replies_.find(id);
            // Each response uses the request identifier plus one; without a scripted payload the
            // reply is the two-byte status 0.
            c.Queue(static_cast<std::uint16_t>(id + 1), it != replies_.end() ? it->second : Bytes{0, 0});
        });
    }
    // Unbinding keeps the sequencer from reaching a channel and trace that are destroyed with this
    // harness.
    ~ProcedureHarness() { BindSequencerIo(nullptr, nullptr, nullptr); }

    bool Open(StreamType type, Bytes config = Bytes(32, 0)) {
        // The configuration is copied into a member so the pointer handed to the procedure stays
        // valid for the harness's lifetime.
        config_ = config;
        return playback_open_stream(*proc_, seq_, type, config_.data(), config_.size());
    }
    int Run() { return playback_run(*proc_); }
    int Supply(const Bytes& data) {
        data_ = data;
        // Supplying is expected to be accepted, and the next Run result is returned, so one call
        // both hands over the chunk and pushes it.
        EXPECT_TRUE(playback_supply_data(*proc_, data_.data(), data_.size()));
        return Run();
    }
    // A decoder ready indication with the given flags byte (offset 12).
    void Ready(std::uint16_t id = ISC_AUDIODEC_READY_IND, std::uint8_t flags = 0) {
        Bytes p(16, 0);
        p[12] = flags;
        // The indication is only queued; nothing happens until the next Run reads it.
        chan_.Queue(id, p);
    }
    void Gpio(int port, std::uint8_t summary = 0) {
        // Port flags are never cleared, so a second Gpio call on the same harness would also
        // report the earlier ports.
        gpio_events_[port] = 1;
        gpio_summary_ = summary;
        // The indication carries no bits itself; the procedure must send the events request, which
        // the responder answers from these fields.
        chan_.Queue(ISC_GPIO_EVENTS_IND, {0, 0});
    }
    // Messages sent since the last call, as identifiers.
    std::vector<std::uint16_t> Sent() {
        auto ids = chan_.SentIds();
        // Messages move into history_ before the channel is cleared, so LastPayload can still find
        // them.
        for (const auto& m : chan_.Sent()) history_.push_back(m);
        chan_.ClearSent();
        return ids;
    }
    // Payload of the last message with this identifier sent so far.
    Bytes LastPayload(std::uint16_t id) const {
        // The search runs from the newest message backward, so it returns the latest payload; an
        // identifier never sent yields an empty vector.
        auto all = history_;
        for (const auto& m : chan_.Sent()) all.push_back(m);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (ReadU16(it->data() + 2) == id) return Bytes(it->begin() + 4, it->end());
        return {};
    }
    // Plays up to the point where the decoder waits for the next ready indication.
    void Start(StreamType type) {
        ASSERT_TRUE(Open(type));
        // Run first sends the leading TTS stop and the configure request, and asks for data once
        // both are answered.
        ASSERT_EQ(Run(), PlaybackNeedData);
        ASSERT_EQ(Supply({1, 2, 3, 4}), PlaybackNeedData);  // first chunk sent and answered
        ASSERT_EQ(Supply({5, 6}), PlaybackWaiting);         // second one held until the chip is ready
        // Clearing here means later Sent calls report only what the test itself triggered; the
        // payloads stay in history.
        Sent();
    }

    PlaybackProcedure& proc() { return *proc_; }
    HostMessageSequencer& seq() { return seq_; }
    ScriptedChannel chan_;
    std::map<std::uint16_t, Bytes> replies_;
    std::map<std::uint16_t, bool> silent_;
    std::string trace_;

private:
    HostMessageSequencer seq_;
    std::uint8_t message_[MaxMessageBytes] = {};
    std::unique_ptr<PlaybackProcedure> proc_;
    Bytes config_, data_;
    std::vector<Bytes> history_;
    std::uint8_t gpio_summary_ = 0;
    std::uint8_t gpio_events_[32] = {};
};

// Describes one stream family: the requests it uses to configure, send data, stop, close and
// pause, plus stopValue, the first 16-bit field expected in its stop request.
struct FamilyCase {
    StreamType type;
    std::uint16_t configure, decode, stop, close, pause;
    std::uint16_t stopValue;
};

const FamilyCase kFamilies[] = {
    {Mp3, ISC_AUDIODEC_CONFIG_REQ, ISC_AUDIODEC_DECODE_REQ, ISC_AUDIODEC_STOP_REQ, ISC_AUDIODEC_CLOSE_REQ,
     ISC_AUDIODEC_PAUSE_REQ, 1},
    {Aac, ISC_AUDIODEC_CONFIG_REQ, ISC_AUDIODEC_DECODE_REQ, ISC_AUDIODEC_STOP_REQ, ISC_AUDIODEC_CLOSE_REQ,
     ISC_AUDIODEC_PAUSE_REQ, 1},
    {Mpeg4, ISC_AUDIODEC_CONFIG_REQ, ISC_AUDIODEC_DECODE_REQ, ISC_AUDIODEC_STOP_REQ, ISC_AUDIODEC_CLOSE_REQ,
     ISC_AUDIODEC_PAUSE_REQ, 1},
    {TtsText, ISC_TTS_CONFIG_REQ, ISC_TTS_SPEAK_REQ, ISC_TTS_STOP_REQ, ISC_TTS_CLOSE_REQ, ISC_TTS_PAUSE_REQ, 0},
    {AdpcmPcm, ISC_SPCODEC_CONFIG_REQ, ISC_SPCODEC_START_REQ, ISC_SPCODEC_STOP_REQ, ISC_SPCODEC_CLOSE_REQ,
     ISC_SPCODEC_PAUSE_REQ, 1},
};

// Maps a family to the indication that says the chip can take more data; the three decoder types
// share one.
std::uint16_t ReadyFor(StreamType t) {
    return t == TtsText ? ISC_TTS_READY_IND : t == AdpcmPcm ? ISC_SPCODEC_READY_IND : ISC_AUDIODEC_READY_IND;
}
// Maps a family to the indication that ends its stream; the three decoder types share one.
std::uint16_t FinishedFor(StreamType t) {
    return t == TtsText ? ISC_TTS_FINISHED_IND : t == AdpcmPcm ? ISC_SPCODEC_FINISHED_IND : ISC_AUDIODEC_FINISHED_IND;
}

// Every family: leading TTS stop, configure, chunks, end of data with one close,
// the finished indication, the stop of the family.
TEST(PlaybackProcedure, EveryFamilyPlaysToTheEnd) {
    // Each family gets a fresh harness, so no message or state carries over between them.
    for (const auto& f : kFamilies) {
        SCOPED_TRACE(TrackTypeText(f.type));
        ProcedureHarness h;
        Bytes config(32, 0);
        // A marker byte that must reappear at offset 1 of the configure payload.
        config[1] = 0x42;
        ASSERT_TRUE(h.Open(f.type, config));
        EXPECT_EQ(h.Run(), PlaybackNeedData);
        // The leading TTS stop carries 1 as its first 16-bit field for every family.
        EXPECT_EQ(h.LastPayload(ISC_TTS_STOP_REQ), (Bytes{1, 0}));
        EXPECT_EQ(h.LastPayload(f.configure).at(1), 0x42);
        EXPECT_EQ(h.Sent(), (std::vector<std::uint16_t>{ISC_TTS_STOP_REQ, f.configure}));

        EXPECT_EQ(h.Supply({'a', 'b', 'c'}), PlaybackNeedData);
        EXPECT_EQ(h.Sent(), std::vector<std::uint16_t>{f.decode});
        EXPECT_EQ(h.Supply({'d', 'e'}), PlaybackWaiting);
        EXPECT_TRUE(h.Sent().empty());  // held until the chip asks
        h.Ready(ReadyFor(f.type));
        EXPECT_EQ(h.Run(), PlaybackNeedData);
        EXPECT_EQ(h.Sent(), std::vector<std::uint16_t>{f.decode});

        // Ending the data sends the family's close request once, after which Run waits for the
        // finished indication instead of asking for data.
        playback_end_of_data(h.proc());
        EXPECT_EQ(h.Run(), PlaybackWaiting);
        EXPECT_EQ(h.Sent(), std::vector<std::uint16_t>{f.close});
        for (int i = 0; i < 3; ++i) {  // later ready indications neither close again nor ask for data
            h.Ready(ReadyFor(f.type));
            EXPECT_EQ(h.Run(), PlaybackWaiting);
        }
        EXPECT_TRUE(h.Sent().empty());
        // The finished indication makes Run send the family's stop request; TTS stops with 0, the
        // other families with 1.
        h.chan_.Queue(FinishedFor(f.type));
        EXPECT_EQ(h.Run(), PlaybackFinished);
        EXPECT_EQ(ReadU16(h.LastPayload(f.stop).data()), f.stopValue);
        EXPECT_EQ(h.Sent(), std::vector<std::uint16_t>{f.stop});
        EXPECT_EQ(h.Run(), PlaybackFinished);  // ended: the same result every time
        EXPECT_TRUE(h.Sent().empty());
    }
}

TEST(PlaybackProcedure, ChunkPayloads) {
    ProcedureHarness h;
    ASSERT_TRUE(h.Open(Mp3));
    h.Run();
    h.Sent();
    h.Supply({1, 2, 3, 4, 5, 6, 7});
    // The decoder chunk holds the byte count 7 in its first four bytes, then the seven data bytes,
    // then one zero pad byte, so 4 + 7 = 11 bytes become 12.
    EXPECT_EQ(h.LastPayload(ISC_AUDIODEC_DECODE_REQ), (Bytes{7, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0}));
    h.Supply({});  // an empty chunk carries only the count
    // The empty chunk was held as the second chunk, so it only goes out on the next ready
    // indication.
    h.Ready();
    h.Run();
    EXPECT_EQ(h.LastPayload(ISC_AUDIODEC_DECODE_REQ), (Bytes{0, 0, 0, 0}));

    ProcedureHarness a;
    ASSERT_TRUE(a.Open(AdpcmPcm));
    a.Run();
    a.Supply({9, 8, 7});
    // ADPCM chunks carry the data bytes alone, with no count.
    EXPECT_EQ(a.LastPayload(ISC_SPCODEC_START_REQ), (Bytes{9, 8, 7}));

    ProcedureHarness t;
    ASSERT_TRUE(t.Open(TtsText, Bytes(28, 0)));
    t.Run();
    t.Supply(Bytes(1500, 'x'));  // cut to 1038 characters
    const Bytes speak = t.LastPayload(ISC_TTS_SPEAK_REQ);
    // The speak payload is a zero byte, kPlaybackTextBytes characters and a closing zero, hence
    // the text size plus 2.
    ASSERT_EQ(speak.size(), kPlaybackTextBytes + 2);
    EXPECT_EQ(speak[0], 0);
    EXPECT_EQ(speak[1], 'x');
    EXPECT_EQ(speak[kPlaybackTextBytes], 'x');
    EXPECT_EQ(speak.back(), 0);

    // A chunk longer than kPlaybackMaxChunk is refused.
    EXPECT_FALSE(playback_supply_data(h.proc(), nullptr, kPlaybackMaxChunk + 1));
}

TEST(PlaybackProcedure, InformationOnceAvailableAndOnRequest) {
    ProcedureHarness h;
    h.Start(Mp3);
    // The information reply is kPlaybackInfoBytes long, with status 0 in its first two bytes; byte
    // 20 is set only so the stored copy can be recognised later.
    Bytes info(kPlaybackInfoBytes, 0);
    info[20] = 1;  // codec MP3
    h.replies_[ISC_AUDIODEC_INFO_REQ] = info;

    h.Ready(ISC_AUDIODEC_READY_IND, 3);  // information available
    EXPECT_EQ(h.Run(), PlaybackInfoReady);
    EXPECT_EQ(h.Sent(), std::vector<std::uint16_t>{ISC_AUDIODEC_INFO_REQ});
    ASSERT_NE(playback_info(h.proc()), nullptr);
    EXPECT_EQ(playback_info(h.proc())[20], 1);
    EXPECT_EQ(h.Run(), PlaybackNeedData);  // the held chunk goes out after the information
    EXPECT_EQ(h.Sent(), std::vector<std::uint16_t>{ISC_AUDIODEC_DECODE_REQ});

    h.Supply({1});
    h.Ready(ISC_AUDIODEC_READY_IND, 3);  // already known: data, not information
    EXPECT_EQ(h.Run(), PlaybackNeedData);
    EXPECT_EQ(h.Sent(), std::vector<std::uint16_t>{ISC_AUDIODEC_DECODE_REQ});

    h.Supply({2});
    // An explicit request is served on the next ready indication, ahead of the held chunk.
    playback_request_info(h.proc());
    h.replies_[ISC_AUDIODEC_INFO_REQ] = Bytes(kPlaybackInfoBytes, 0x07);  // status 0x0707
    h.Ready();
    // A nonzero status fails the request, and the stored information is left as it was.
    EXPECT_EQ(h.Run(), PlaybackInfoFailed);
    EXPECT_EQ(playback_info(h.proc())[20], 1);  // the last good information stays
    EXPECT_EQ(h.Run(), PlaybackNeedData);
    // After the failure has been reported once, the request flag is cleared and data flows again.
    EXPECT_EQ(h.proc().info_request, 0);

    // An exchange cut short by an unexpected message reads as failed, not as stale success.
    h.Supply({3});
    playback_request_info(h.proc());
    h.silent_[ISC_AUDIODEC_INFO_REQ] = true;
    h.Ready();
    // Without a reply the exchange stays open, and Run keeps waiting.
    EXPECT_EQ(h.Run(), PlaybackWaiting);
    h.chan_.Queue(ISC_RESET_RESP, {0, 0});
    EXPECT_EQ(h.Run(), PlaybackInfoFailed);
    EXPECT_EQ(playback_info(h.proc())[20], 1);
}

TEST(PlaybackProcedure, PauseWithVolumeAndMuteWhilePaused) {
    ProcedureHarness h;
    h.Start(Mp3);
    // Flags written directly into the procedure travel in the pause request's second 16-bit field;
    // the first field is 1 for pause.
    h.proc().resume_flags = 0x08;
    playback_pause(h.proc());
    EXPECT_EQ(h.Run(), PlaybackWaiting);
    EXPECT_EQ(h.Sent(), std::vector<std::uint16_t>{ISC_AUDIODEC_PAUSE_REQ});
    EXPECT_EQ(h.LastPayload(ISC_AUDIODEC_PAUSE_REQ), (Bytes{1, 0, 0x08, 0}));

    // 0xFFFD uses all 16 bits and goes out little-endian as FD FF.
    playback_set_volume(h.proc(), 0xFFFD);
    playback_set_mute(h.proc(), 1);
    playback_set_postfilter_volume(h.proc(), 5);
    EXPECT_EQ(h.Run(), PlaybackWaiting);
    // The procedure sends postfilter volume, volume and mute in this order, not in the order of
    // the calls.
    EXPECT_EQ(h.Sent(),
              (std::vector<std::uint16_t>{ISC_AUDIO_POSTFILTER_VOLUME_REQ, ISC_AUDIO_VOLUME_REQ, ISC_AUDIO_MUTE_REQ}));
    EXPECT_EQ(h.LastPayload(ISC_AUDIO_VOLUME_REQ), (Bytes{0xFD, 0xFF}));
    EXPECT_EQ(h.LastPayload(ISC_AUDIO_MUTE_REQ), (Bytes{1, 0}));
    h.Ready();  // the chip's indications do not end the pause
    EXPECT_EQ(h.Run(), PlaybackWaiting);
    EXPECT_TRUE(h.Sent().empty());
    // 8 is the paused state value; the GPIO test expects the same value after event 2.
    EXPECT_EQ(h.proc().state, 8u);

    // Resume sends 0 in the first field and the new flags in the second.
    playback_resume_with_flags(h.proc(), 0x28);
    EXPECT_EQ(h.Run(), PlaybackNeedData);  // resumed; the ready that came during the pause sends data
    EXPECT_EQ(h.Sent(), (std::vector<std::uint16_t>{ISC_AUDIODEC_PAUSE_REQ, ISC_AUDIODEC_DECODE_REQ}));
    EXPECT_EQ(h.LastPayload(ISC_AUDIODEC_PAUSE_REQ), (Bytes{0, 0, 0x28, 0}));

    // Volume while playing goes through the monitoring state.
    playback_set_volume(h.proc(), 3);
    EXPECT_EQ(h.Run(), PlaybackWaiting);
    EXPECT_EQ(h.Sent(), std::vector<std::uint16_t>{ISC_AUDIO_VOLUME_REQ});
}

TEST(PlaybackProcedure, StopReportsFinalOffset) {
    ProcedureHarness h;
    h.Start(Mp3);
    Bytes stopResp(16, 0);
    WriteU32(&stopResp[12], 123456);
    // The stop response has status 0 in its first two bytes and the final offset as a 32-bit value
    // at offset 12.
    h.replies_[ISC_AUDIODEC_STOP_REQ] = stopResp;
    playback_stop(h.proc());
    EXPECT_EQ(h.Run(), PlaybackStopped);
    EXPECT_EQ(h.Sent(), std::vector<std::uint16_t>{ISC_AUDIODEC_STOP_REQ});
    // The decoder stop request is 16 bytes long.
    EXPECT_EQ(h.LastPayload(ISC_AUDIODEC_STOP_REQ).size(), 16u);
    EXPECT_EQ(playback_final_offset(h.proc()), 123456u);

    // A failed stop leaves the offset at 0.
    ProcedureHarness f;
    f.Start(Aac);
    // Only the status changes and the offset 123456 is still in the reply, so the 0 result shows
    // that a nonzero status discards it.
    WriteU16(stopResp.data(), 0x21);
    f.replies_[ISC_AUDIODEC_STOP_REQ] = stopResp;
    playback_stop(f.proc());
    EXPECT_EQ(f.Run(), PlaybackStopped);
    EXPECT_EQ(playback_final_offset(f.proc()), 0u);
}

TEST(PlaybackProcedure, StopWhilePausedAndBeforeTheFirstChunk) {
    ProcedureHarness h;
    h.Start(Mp3);
    playback_pause(h.proc());
    h.Run();
    playback_stop(h.proc());
    EXPECT_EQ(h.Run(), PlaybackStopped);
    EXPECT_EQ(h.Sent(), (std::vector<std::uint16_t>{ISC_AUDIODEC_PAUSE_REQ, ISC_AUDIODEC_STOP_REQ}));

    // Stop while the configuration is still under way ends the stream as stopped.
    ProcedureHarness early;
    early.silent_[ISC_AUDIODEC_CONFIG_REQ] = true;
    ASSERT_TRUE(early.Open(Mp3));
    // The configure request was sent but not answered, yet Run already reports PlaybackNeedData.
    EXPECT_EQ(early.Run(), PlaybackNeedData);
    playback_stop(early.proc());
    // The stop is held until the configuration exchange ends.
    EXPECT_EQ(early.Run(), PlaybackWaiting);
    early.chan_.Queue(ISC_AUDIODEC_CONFIG_RESP, {0, 0});
    // Once the configure response arrives, the stop goes out and the stream ends as stopped.
    EXPECT_EQ(early.Run(), PlaybackStopped);
    EXPECT_EQ(early.Sent(),
              (std::vector<std::uint16_t>{ISC_TTS_STOP_REQ, ISC_AUDIODEC_CONFIG_REQ, ISC_AUDIODEC_STOP_REQ}));
}

TEST(PlaybackProcedure, DrainEndsOnThePauseIndication) {
    ProcedureHarness h;
    h.Start(Mp3);
    h.Ready();
    EXPECT_EQ(h.Run(), PlaybackNeedData);  // the held chunk goes
    // After drain, ready indications no longer ask for data; only the audio pause indication ends
    // the stream, with a decoder stop.
    playback_drain(h.proc());              // and the host has nothing more
    EXPECT_EQ(h.Run(), PlaybackWaiting);
    h.Ready();
    EXPECT_EQ(h.Run(), PlaybackWaiting);
    h.chan_.Queue(ISC_AUDIO_PAUSE_IND);
    EXPECT_EQ(h.Run(), PlaybackFinished);
    EXPECT_EQ(h.Sent(), (std::vector<std::uint16_t>{ISC_AUDIODEC_DECODE_REQ, ISC_AUDIODEC_STOP_REQ}));
}

struct GpioCase {
    const char* what;
    int port;
    std::uint8_t summary;
    bool paused;
    int result;  // 0: not ended
    // The identifier expected last among the messages the event triggers.
    std::uint16_t sentLast;
};

TEST(PlaybackProcedure, GpioEvents) {
    // Events 0 and 1 stop the stream whether it is playing or paused, and the summary bit chooses
    // between the two event-1 results. Event 2 pauses a playing stream and stops a paused one, and
    // event 3 resumes a paused stream.
    const GpioCase cases[] = {
        {"event 0 while playing", 0, 0, false, PlaybackGpioEvent0, ISC_AUDIODEC_STOP_REQ},
        {"event 1 with the summary bit", 1, 1, false, PlaybackGpioEvent1Modifier, ISC_AUDIODEC_STOP_REQ},
        {"event 1 alone", 1, 0, false, PlaybackGpioEvent1, ISC_AUDIODEC_STOP_REQ},
        {"event 2 pauses", 2, 0, false, 0, ISC_AUDIODEC_PAUSE_REQ},
        {"event 0 while paused", 0, 0, true, PlaybackGpioEvent0, ISC_AUDIODEC_STOP_REQ},
        {"event 1 while paused", 1, 1, true, PlaybackGpioEvent1Modifier, ISC_AUDIODEC_STOP_REQ},
        {"event 2 while paused stops", 2, 0, true, PlaybackStopped, ISC_AUDIODEC_STOP_REQ},
        {"event 3 while paused resumes", 3, 0, true, 0, ISC_AUDIODEC_PAUSE_REQ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcedureHarness h;
        h.Start(Mp3);
        if (c.paused) {
            playback_pause(h.proc());
            h.Run();
            h.Sent();
        }
        h.Gpio(c.port, c.summary);
        const int r = h.Run();
        // Cases with result 0 leave the stream playing or paused, so Run reports PlaybackWaiting.
        EXPECT_EQ(r, c.result == 0 ? PlaybackWaiting : c.result);
        const auto sent = h.Sent();
        // Every event first triggers the events request, followed by at least the request for its
        // action.
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent.front(), ISC_GPIO_EVENTS_REQ);
        EXPECT_EQ(sent.back(), c.sentLast);
        if (c.port == 3) {
            // Resume carries 0 in the first field of the pause request.
            EXPECT_EQ(h.LastPayload(ISC_AUDIODEC_PAUSE_REQ).at(0), 0);
        }
        if (c.port == 2 && !c.paused) {
            EXPECT_EQ(h.proc().state, 8u);
        }
        EXPECT_FALSE(h.seq().TakeGpioSummary());  // the record was consumed
    }
}

TEST(PlaybackProcedure, OpenRejectsOversizedConfiguration) {
    ProcedureHarness h;
    // A configuration one byte over kPlaybackConfigBytes is refused outright.
    EXPECT_FALSE(h.Open(Mp3, Bytes(kPlaybackConfigBytes + 1, 0)));
    Bytes config(32, 0);
    WriteU16(&config[10], 2000);  // a name running past the configuration area
    EXPECT_FALSE(h.Open(Mp3, config));
    WriteU16(&config[10], 4);
    config[12] = 'a';
    // A failed open leaves the procedure usable; with a four-byte name, the configure request
    // carries 16 bytes rather than the whole 32-byte configuration.
    EXPECT_TRUE(h.Open(Mp3, config));
    h.Run();
    EXPECT_EQ(h.LastPayload(ISC_AUDIODEC_CONFIG_REQ).size(), 16u);
}

// The same procedure object plays one stream after another.
TEST(PlaybackProcedure, ReopenAfterTheEnd) {
    ProcedureHarness h;
    h.Start(Mp3);
    playback_stop(h.proc());
    EXPECT_EQ(h.Run(), PlaybackStopped);
    // The second Start reopens the same procedure, which clears result to 0; the TTS family's
    // finished indication then ends the stream.
    h.Start(TtsText);
    EXPECT_EQ(h.proc().result, 0u);
    h.chan_.Queue(ISC_TTS_FINISHED_IND);
    EXPECT_EQ(h.Run(), PlaybackFinished);
}

}  // namespace
}  // namespace hostdeck
