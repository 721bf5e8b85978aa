// The chip model on its own, driven with whole messages and a clock of the
// test's choosing (no line, no threads, no sleeping).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "board/chip/chip_model.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "support/board_client.h"

namespace hostdeck::board {
namespace {

using namespace std::chrono_literals;
using test::DecodePayload;
using test::DecoderConfigPayload;
using test::SpeakPayload;
using test::TtsConfigPayload;

// Tests ChipModel on its own. The Chip wrapper frames each request with FrameMessage and passes it
// to Handle at a time point the test owns. It then calls Tick at that same instant and turns
// whatever TakeOutput holds into Out records (id plus payload). Time moves only through Advance,
// which shifts that time point and ticks again, so timed indications such as ready, finished and
// pause appear at the step that passes their deadline. The tests cover plain request/response
// pairs, standby, injected statuses, silence, GPIO and card indications, text-to-speech rules and
// timing, and the decoders fed with a synthetic ADTS stream. Out's readers return all-ones values
// when the payload is too short, so a missing field fails its comparison instead of reading past
// the end.
struct Out {
    std::uint16_t id;
    std::vector<std::uint8_t> payload;
    // Reads a field at a payload offset only when it fits. For example, U16(0) on a one-byte
    // payload gives 0xFFFF, because 0 + 2 > 1.
    std::uint16_t U16(std::size_t at) const { return at + 2 <= payload.size() ? ReadU16(payload.data() + at) : 0xFFFF; }
    std::uint32_t U32(std::size_t at) const {
        return at + 4 <= payload.size() ? ReadU32(payload.data() + at) : 0xFFFFFFFF;
    }
};

// Holds one ChipModel and the time it is driven with. Tests pass scale 1.0 when they step through
// spoken or decoded durations. They keep the default 0.0 when answers and ready indications should
// come in the same batch as the request. starve is the second ChipOptions field; the dry-running
// decoder test sets it to 100 ms.
class Chip {
public:
    // Clock::now() only seeds now_. After that the model sees nothing but now_ plus the steps
    // taken by Advance.
    explicit Chip(double scale = 0.0, Clock::duration starve = 100ms)
        : model_(ChipOptions{Timing{scale}, starve}), now_(Clock::now()) {}

    std::vector<Out> Send(std::uint16_t id, const std::vector<std::uint8_t>& payload = {}) {
        // Four header bytes go ahead of the payload; Take strips the same four with begin() + 4.
        std::vector<std::uint8_t> m(4 + payload.size());
        FrameMessage(id, payload.data(), payload.size(), m.data());
        model_.Handle(m.data(), m.size(), now_);
        // Ticking at the very instant of Handle puts anything already due (a ready indication at
        // scale 0) into the same returned batch as the response.
        model_.Tick(now_);
        return Take();
    }
    // Keeps only the first message. If nothing came back, it records a failure and returns id
    // 0xFFFF with an empty payload, whose U16(0) is also 0xFFFF, so the later checks fail without
    // indexing an empty vector.
    Out Request(std::uint16_t id, const std::vector<std::uint8_t>& payload = {}) {
        auto out = Send(id, payload);
        EXPECT_FALSE(out.empty()) << "no answer to " << id;
        return out.empty() ? Out{0xFFFF, {}} : out.front();
    }
    // Ticking only at now_ + d means a deadline inside the step fires here, not at its exact time.
    // The tests therefore bracket each deadline with one step short of it and one step past it.
    std::vector<Out> Advance(Clock::duration d) {
        now_ += d;
        model_.Tick(now_);
        return Take();
    }
    // Drains the model's queue. It is also called directly after RaiseGpioEvent and
    // SendCardStatus, which queue output without any request.
    std::vector<Out> Take() {
        std::vector<Out> out;
        for (auto& m : model_.TakeOutput()) out.push_back({MessageIdOf(m.data()), {m.begin() + 4, m.end()}});
        return out;
    }
    ChipModel& Model() { return model_; }
    Clock::time_point Now() const { return now_; }

private:
    ChipModel model_;
    Clock::time_point now_;
};

std::vector<std::uint16_t> Ids(const std::vector<Out>& out) {
    std::vector<std::uint16_t> ids;
    for (const auto& m : out) ids.push_back(m.id);
    return ids;
}

// Requests that need no set-up answer with their response and status 0 where
// the host reads a status.
TEST(ChipModel, AnswersEveryPlainRequestWithItsResponseAndStatusZero) {
    // Each payload has the length its request reads; the status checked is the first 16-bit field
    // of the answer.
    const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> requests = {
        {ISC_AUDIO_CONFIG_REQ, {0, 49, 2, 9, 0, 0, 0, 0}},
        {ISC_AUDIO_VOLUME_REQ, {0xFD, 0xFF}},
        {ISC_AUDIO_MUTE_REQ, {1, 0}},
        {ISC_AUDIO_CONFIG_ADC_REQ, {18, 12, 0, 3, 9, 0}},
        {ISC_AUDIO_CONFIG_I2S_REQ, std::vector<std::uint8_t>(18, 0)},
        {ISC_PMAN_CONFIG_REQ, {2, 0, 26, 0}},
        {ISC_AUDIO_POSTFILTER_CONFIG_REQ, std::vector<std::uint8_t>(186, 0)},
        {ISC_AUDIO_POSTFILTER_VOLUME_REQ, {1, 0}},
        {ISC_TTS_STOP_REQ, {1, 0}},
        {ISC_GPIO_REGISTER_REQ, {0, 0}},
        {ISC_GPIO_INPUT_CONFIG_REQ, std::vector<std::uint8_t>(34, 0)},
        {ISC_GPIO_OUTPUT_SET_REQ, std::vector<std::uint8_t>(8, 0)},
        {ISC_CARD_CONFIG_REQ, std::vector<std::uint8_t>(12, 0)},
        {ISC_FILE_MOUNT_REQ, std::vector<std::uint8_t>(6, 0)},
        {ISC_FILE_OPEN_REQ, std::vector<std::uint8_t>(16, 0)},
        {ISC_FILE_CLOSE_REQ, {0, 0}},
        {ISC_FILE_DATA_REQ, std::vector<std::uint8_t>(10, 0)},
        {ISC_FILE_DIRLIST_REQ, std::vector<std::uint8_t>(6, 0)},
        {ISC_FILE_CHDIR_REQ, {0, 0, 'a', 0}},
        {ISC_ROM_QUERY_REQ, std::vector<std::uint8_t>(8, 0)},
        {ISC_ROM_DATA_FILL_REQ, {0, 0}},
        {ISC_MIDI_CONFIG_REQ, std::vector<std::uint8_t>(12, 0)},
        {ISC_SEQUENCER_START_REQ, {0, 0}},
        {ISC_SPCODEC_CONFIG_REQ, std::vector<std::uint8_t>(32, 0)},
    };
    Chip chip;
    for (const auto& [id, payload] : requests) {
        SCOPED_TRACE(id);
        const Out r = chip.Request(id, payload);
        // The tests rely on every response id being its request id plus one.
        EXPECT_EQ(r.id, id + 1);
        EXPECT_EQ(r.U16(0), 0);
    }
    // Every request of the catalogue gets its response.
    for (std::uint16_t id = 0; id < 256; ++id) {
        if (!IsRequest(id) || id == ISC_PMAN_STANDBY_ENTRY_REQ) continue;
        // A fresh chip per id keeps state left by one request (an open stream, a configuration)
        // from changing the next answer. Forty zero bytes are enough for any length check to pass.
        Chip fresh;
        const auto out = fresh.Send(id, std::vector<std::uint8_t>(40, 0));
        ASSERT_FALSE(out.empty()) << id;
        EXPECT_EQ(out.front().id, id + 1) << id;
    }
}

TEST(ChipModel, VersionResetAndI2sPutTheirFieldsWhereTheHostReadsThem) {
    Chip chip;
    const Out version = chip.Request(ISC_VERSION_REQ);
    ASSERT_EQ(version.id, ISC_VERSION_RESP);
    // The payload index is the message offset from the comment below minus the four header bytes.
    const ChipVersion& v = chip.Model().Version();
    // Message offsets 4..7 hardware/firmware versions, 8 and 12 feature words, 16 build.
    EXPECT_EQ(version.payload[0], v.hardware_major);
    EXPECT_EQ(version.payload[1], v.hardware_minor);
    EXPECT_EQ(version.payload[2], v.firmware_major);
    EXPECT_EQ(version.payload[3], v.firmware_minor);
    EXPECT_EQ(version.U32(4), v.features_low);
    EXPECT_EQ(version.U32(8), v.features_high);
    EXPECT_EQ(version.payload[12], v.firmware_build);

    // Both reset forms, 0 and 1, are answered with a zero first byte.
    for (std::uint8_t form : {0, 1}) {
        const Out reset = chip.Request(ISC_RESET_REQ, {form, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(reset.id, ISC_RESET_RESP);
        EXPECT_EQ(reset.payload.at(0), 0);
    }
    const Out i2s = chip.Request(ISC_AUDIO_CONFIG_I2S_REQ, std::vector<std::uint8_t>(18, 0));
    // The I2S answer carries 18 bytes, and its last byte is zero when the status is zero.
    ASSERT_EQ(i2s.payload.size(), 18u);
    EXPECT_EQ(i2s.payload[17], 0);

    // After the injected status, the same request answers with that status and a non-zero last
    // byte.
    chip.Model().InjectStatus(ISC_AUDIO_CONFIG_I2S_REQ, 0x402A);
    const Out busy = chip.Request(ISC_AUDIO_CONFIG_I2S_REQ, std::vector<std::uint8_t>(18, 0));
    EXPECT_EQ(busy.U16(0), 0x402A);
    EXPECT_NE(busy.payload[17], 0);
}

TEST(ChipModel, StandbyRefusesEverythingButTheExitMessage) {
    Chip chip;
    EXPECT_EQ(chip.Request(ISC_PMAN_STANDBY_ENTRY_REQ).U16(0), 0);
    // The version request, a configuration request and a second standby entry are all refused the
    // same way. The block response carries the refused id at offset 0 and kStandbyRefusal at
    // offset 2. The TTS payload goes to all three; only the configuration request reads it.
    for (std::uint16_t id : {ISC_VERSION_REQ, ISC_TTS_CONFIG_REQ, ISC_PMAN_STANDBY_ENTRY_REQ}) {
        const Out refused = chip.Request(id, TtsConfigPayload(0, 0, 1, 200));
        EXPECT_EQ(refused.id, ISC_MSG_BLOCK_RESP);
        EXPECT_EQ(refused.U16(0), id);
        EXPECT_EQ(refused.U16(2), kStandbyRefusal);
    }
    // The exit indication gets no reply of its own, yet afterwards requests are served again.
    EXPECT_TRUE(chip.Send(ISC_PMAN_STANDBY_EXIT_IND).empty());
    EXPECT_EQ(chip.Request(ISC_VERSION_REQ).id, ISC_VERSION_RESP);
}

TEST(ChipModel, NonRequestsAreReportedAsUnrecognised) {
    Chip chip;
    // Covers a response id, an indication id and an id outside the catalogue. Each gets ERROR_IND
    // with 0x8020 as its first field.
    for (std::uint16_t id :
         {std::uint16_t{ISC_TTS_SPEAK_RESP}, std::uint16_t{ISC_AUDIODEC_READY_IND}, std::uint16_t{0x00FE}}) {
        const Out r = chip.Request(id);
        EXPECT_EQ(r.id, ISC_ERROR_IND);
        EXPECT_EQ(r.U16(0), 0x8020);
    }
}

TEST(ChipModel, InjectedStatusAnswersOnceInsteadOfCarryingOutTheRequest) {
    Chip chip;
    // The injection is used by the first matching request, which then changes nothing: Tts() stays
    // unconfigured. The repeat request is carried out normally.
    chip.Model().InjectStatus(ISC_TTS_CONFIG_REQ, 0x4045);
    EXPECT_EQ(chip.Request(ISC_TTS_CONFIG_REQ, TtsConfigPayload(0, 0, 1, 200)).U16(0), 0x4045);
    EXPECT_FALSE(chip.Model().Tts().Configured());
    EXPECT_EQ(chip.Request(ISC_TTS_CONFIG_REQ, TtsConfigPayload(0, 0, 1, 200)).U16(0), 0);
}

// One configuration attempt; status is the answer the table expects.
struct ConfigCase {
    std::uint8_t language, voice, parser;
    std::uint16_t rate;
    std::uint16_t status;
};

TEST(ChipTts, ConfigurationIsCheckedWithTheMatchingErrorCode) {
    // Language 5, voices 9 and 10, and parser 2 each get a different refusal. Rates 0 and 65535
    // are refused while kMinWordRate and kMaxWordRate are accepted, so both rate bounds are
    // inclusive.
    const ConfigCase cases[] = {
        {0, 0, 1, 200, 0},
        {4, 8, 0, 200, 0},
        {5, 0, 1, 200, 0x4040},
        {0, 10, 1, 200, 0x4042},
        {0, 9, 1, 200, 0x404E},
        {0, 0, 2, 200, 0x4020},
        {0, 0, 1, 0, 0x4041},
        {0, 0, 1, 65535, 0x4041},
        {0, 0, 1, ChipTts::kMinWordRate, 0},
        {0, 0, 1, ChipTts::kMaxWordRate, 0},
    };
    for (const auto& c : cases) {
        Chip chip;
        const Out r = chip.Request(ISC_TTS_CONFIG_REQ, TtsConfigPayload(c.language, c.voice, c.parser, c.rate));
        EXPECT_EQ(r.U16(0), c.status) << int(c.language) << "/" << int(c.voice) << "/" << int(c.parser) << "/"
                                      << c.rate;
    }
    Chip chip;
    // A two-byte payload is too short to hold the fields and gets 0x4003.
    EXPECT_EQ(chip.Request(ISC_TTS_CONFIG_REQ, {1, 2}).U16(0), 0x4003);  // too short
}

TEST(ChipTts, CustomVoiceNeedsSpeakerDefinitionsOf158Bytes) {
    Chip chip;
    // Both 156 and 160 bytes are refused, so only exactly 158 is taken. Voice 9 is accepted only
    // after that.
    EXPECT_EQ(chip.Request(ISC_TTS_SET_SPDEFS_REQ, std::vector<std::uint8_t>(156, 1)).U16(0), 0x4082);
    EXPECT_EQ(chip.Request(ISC_TTS_SET_SPDEFS_REQ, std::vector<std::uint8_t>(160, 1)).U16(0), 0x4082);
    EXPECT_EQ(chip.Request(ISC_TTS_CONFIG_REQ, TtsConfigPayload(0, 9, 1, 200)).U16(0), 0x404E);
    EXPECT_EQ(chip.Request(ISC_TTS_SET_SPDEFS_REQ, std::vector<std::uint8_t>(158, 1)).U16(0), 0);
    EXPECT_EQ(chip.Request(ISC_TTS_CONFIG_REQ, TtsConfigPayload(0, 9, 1, 200)).U16(0), 0);
}

TEST(ChipTts, SpeechIsTimedByTextLengthAndWordRate) {
    Chip chip(1.0);
    ASSERT_EQ(chip.Request(ISC_TTS_CONFIG_REQ, TtsConfigPayload(0, 0, 1, 120)).U16(0), 0);
    // Six words at 120 words per minute: three seconds.
    auto out = chip.Send(ISC_TTS_SPEAK_REQ, SpeakPayload("one two three four five six"));
    ASSERT_EQ(Ids(out), (std::vector<std::uint16_t>{ISC_TTS_SPEAK_RESP}));
    EXPECT_EQ(out[0].U16(0), 0);
    EXPECT_EQ(Ids(chip.Advance(100ms)), (std::vector<std::uint16_t>{ISC_TTS_READY_IND}));
    EXPECT_TRUE(chip.Advance(2800ms).empty());
    EXPECT_EQ(Ids(chip.Advance(200ms)), (std::vector<std::uint16_t>{ISC_TTS_FINISHED_IND}));
    // Once finished, no timer is left, so the next deadline is the maximum time point.
    EXPECT_EQ(chip.Model().NextDeadline(), Clock::time_point::max());
}

TEST(ChipTts, SpeakPauseAndResumeRefusalsFollowTheEngineState) {
    Chip chip(1.0);
    // Before any configuration, speak gets 0x4044, pause gets 0x404F, and resume (flag 0) gets
    // 0x4064.
    EXPECT_EQ(chip.Request(ISC_TTS_SPEAK_REQ, SpeakPayload("hello")).U16(0), 0x4044);
    EXPECT_EQ(chip.Request(ISC_TTS_PAUSE_REQ, {1, 0}).U16(0), 0x404F);
    EXPECT_EQ(chip.Request(ISC_TTS_PAUSE_REQ, {0, 0}).U16(0), 0x4064);
    ASSERT_EQ(chip.Request(ISC_TTS_CONFIG_REQ, TtsConfigPayload(0, 0, 1, 60)).U16(0), 0);
    // An empty text is refused, and a second speak while one is running is refused. So is a
    // reconfiguration while speaking.
    EXPECT_EQ(chip.Request(ISC_TTS_SPEAK_REQ, SpeakPayload("")).U16(0), 0x802A);
    EXPECT_EQ(chip.Request(ISC_TTS_SPEAK_REQ, SpeakPayload("two words")).U16(0), 0);
    EXPECT_EQ(chip.Request(ISC_TTS_SPEAK_REQ, SpeakPayload("again")).U16(0), 0x404D);
    EXPECT_EQ(chip.Request(ISC_TTS_CONFIG_REQ, TtsConfigPayload(0, 0, 1, 60)).U16(0), 0x4049);
    // "two words" at 60 words per minute lasts 2 s. A second pause, or a speak while paused, each
    // gets its own code.
    chip.Advance(10ms);  // ready
    EXPECT_EQ(chip.Request(ISC_TTS_PAUSE_REQ, {1, 0}).U16(0), 0);
    EXPECT_EQ(chip.Request(ISC_TTS_PAUSE_REQ, {1, 0}).U16(0), 0x4063);
    EXPECT_EQ(chip.Request(ISC_TTS_SPEAK_REQ, SpeakPayload("again")).U16(0), 0x4053);
    // Paused time does not count: two seconds of speech remain after a long pause.
    EXPECT_TRUE(chip.Advance(10s).empty());
    EXPECT_EQ(chip.Request(ISC_TTS_PAUSE_REQ, {0, 0}).U16(0), 0);
    // With 10 ms spoken before the pause, finished has to come after 1.9 s more and by 2.1 s more,
    // whatever the paused time was.
    EXPECT_TRUE(chip.Advance(1900ms).empty());
    EXPECT_EQ(Ids(chip.Advance(200ms)), (std::vector<std::uint16_t>{ISC_TTS_FINISHED_IND}));
}

TEST(ChipTts, StopEndsSpeechWithoutFurtherIndications) {
    Chip chip(1.0);
    ASSERT_EQ(chip.Request(ISC_TTS_CONFIG_REQ, TtsConfigPayload(0, 0, 1, 60)).U16(0), 0);
    chip.Send(ISC_TTS_SPEAK_REQ, SpeakPayload("a long sentence of many words"));
    // Stop with flag 0 answers only STOP_RESP. No finished indication follows, even a minute
    // later.
    EXPECT_EQ(Ids(chip.Send(ISC_TTS_STOP_REQ, {0, 0})), (std::vector<std::uint16_t>{ISC_TTS_STOP_RESP}));
    EXPECT_TRUE(chip.Advance(60s).empty());
    EXPECT_FALSE(chip.Model().Tts().Active());
    // Reset keeps the configuration: the next sentence is accepted.
    EXPECT_EQ(chip.Request(ISC_TTS_STOP_REQ, {1, 0}).U16(0), 0);
    EXPECT_EQ(chip.Request(ISC_TTS_SPEAK_REQ, SpeakPayload("fine")).U16(0), 0);
}

// The playback procedure streams a text file as appended chunks (flag 0) and
// waits for the finished indication only after its close request.
TEST(ChipTts, TextStreamFinishesOnlyAfterClose) {
    // At the default scale 0, each flag-0 chunk gets its response and a ready together. The
    // finished indication waits for CLOSE_REQ and then arrives in the same batch as CLOSE_RESP.
    Chip chip;
    ASSERT_EQ(chip.Request(ISC_TTS_CONFIG_REQ, TtsConfigPayload(0, 0, 1, 200)).U16(0), 0);
    EXPECT_EQ(Ids(chip.Send(ISC_TTS_SPEAK_REQ, SpeakPayload("first chunk", 0))),
              (std::vector<std::uint16_t>{ISC_TTS_SPEAK_RESP, ISC_TTS_READY_IND}));
    EXPECT_EQ(Ids(chip.Send(ISC_TTS_SPEAK_REQ, SpeakPayload("second chunk", 0))),
              (std::vector<std::uint16_t>{ISC_TTS_SPEAK_RESP, ISC_TTS_READY_IND}));
    EXPECT_TRUE(chip.Advance(1s).empty());
    EXPECT_EQ(Ids(chip.Send(ISC_TTS_CLOSE_REQ, {0, 0})),
              (std::vector<std::uint16_t>{ISC_TTS_CLOSE_RESP, ISC_TTS_FINISHED_IND}));
}

// A synthesiser whose result is ready only when the test says so.
class LateSpeech : public SpeechPort {
public:
    // Records the requested sample rate and hands back job handle 1. The handle passed to Take and
    // Forget is ignored.
    std::uint64_t Submit(SpeechJob job) override {
        rate_ = job.sample_rate;
        return 1;
    }
    std::optional<SpeechResult> Take(std::uint64_t) override {
        if (!done_) return std::nullopt;
        // rate_ * 4 samples of mono audio at rate_ samples per second is four seconds of sound.
        return SpeechResult{true, PcmBlock{rate_, 1, std::vector<std::int16_t>(rate_ * 4, 1000)}};  // 4 s
    }
    void Forget(std::uint64_t) override {}
    void Finish() { done_ = true; }

private:
    // 8000 is used only if Take yields a result before any Submit.
    std::uint32_t rate_ = 8000;
    bool done_ = false;
};

// A synthesis slower than the parse delays the speech: the sound is heard from when
// it exists, at its pace, not as one burst of the time already gone; a stop cuts it there.
TEST(ChipTts, LateSynthesisIsHeardFromWhenItIsReady) {
    LateSpeech speech;
    double heard = 0;
    SoundPort sound;
    // Every block handed to the sound port adds its duration, so heard is the total seconds
    // played.
    sound.play = [&](SoundSource, PcmBlock block) { heard += block.Seconds(); };
    sound.drop = [](SoundSource) {};
    ChipModel model(ChipOptions{Timing{1.0}, 100ms}, sound, &speech);
    auto now = Clock::now();
    // The same framing as Chip::Send, but output is never drained: only heard is checked.
    const auto send = [&](std::uint16_t id, const std::vector<std::uint8_t>& payload) {
        std::vector<std::uint8_t> m(4 + payload.size());
        FrameMessage(id, payload.data(), payload.size(), m.data());
        model.Handle(m.data(), m.size(), now);
        model.Tick(now);
    };
    send(ISC_TTS_CONFIG_REQ, TtsConfigPayload(0, 0, 1, 200, 0));
    send(ISC_TTS_SPEAK_REQ, SpeakPayload("four seconds of speech"));
    // Ticking while the synthesiser has no result yet: nothing can be played.
    now += 2s;  // synthesis takes two seconds
    model.Tick(now);
    speech.Finish();
    // The result is taken at the two-second mark. Under 0.1 s heard shows the two seconds already
    // gone are not played out at once.
    model.Tick(now);
    EXPECT_LT(heard, 0.1);
    now += 1s;
    model.Tick(now);
    // One more second of model time plays about one second of the four, so playback runs at real
    // pace from readiness.
    EXPECT_NEAR(heard, 1.0, 0.1);
    // After the stop, ten more seconds add nothing; the remaining three seconds are dropped.
    send(ISC_TTS_STOP_REQ, {0, 0});
    now += 10s;
    model.Tick(now);
    EXPECT_NEAR(heard, 1.0, 0.1);
}

// Each frame takes its full length, with a 7-byte header and zero bytes after it. The 13-bit frame
// length is split over f[3] (top 2 bits), f[4] (middle 8 bits) and f[5] (low 3 bits). For 300:
// (300 >> 11) & 3 = 0, 300 >> 3 = 37, and (300 & 7) << 5 = 128 ORed with 0x1F.
std::vector<std::uint8_t> FakeAdts(std::size_t frames, std::size_t frame_length) {
    // 44.1 kHz (index 4), AAC LC, stereo; payload bytes are zero.
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < frames; ++i) {
        std::vector<std::uint8_t> f(frame_length, 0);
        f[0] = 0xFF;
        f[1] = 0xF1;
        f[2] = static_cast<std::uint8_t>((1 << 6) | (4 << 2));
        f[3] = static_cast<std::uint8_t>((2 << 6) | ((frame_length >> 11) & 3));
        f[4] = static_cast<std::uint8_t>(frame_length >> 3);
        f[5] = static_cast<std::uint8_t>(((frame_length & 7) << 5) | 0x1F);
        f[6] = 0xFC;
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

TEST(ChipDecoder, DecodeAnswersThenReadyWithFlagsAndInformation) {
    Chip chip;
    // Decoding before configuration gets 0x4025.
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_DECODE_REQ, DecodePayload(nullptr, 0)).U16(0), 0x4025);
    ASSERT_EQ(chip.Request(ISC_AUDIODEC_CONFIG_REQ, DecoderConfigPayload(2)).U16(0), 0);
    const auto data = FakeAdts(10, 300);
    const auto out = chip.Send(ISC_AUDIODEC_DECODE_REQ, DecodePayload(data.data(), data.size()));
    ASSERT_EQ(Ids(out), (std::vector<std::uint16_t>{ISC_AUDIODEC_DECODE_RESP, ISC_AUDIODEC_READY_IND}));
    const Out& ready = out[1];
    // Ten frames of 1024 samples each.
    EXPECT_EQ(ready.U32(0), 10u * 1024u);  // samples
    EXPECT_EQ(ready.U32(4), 0u);           // pads
    EXPECT_EQ(ready.payload.at(12), 3);    // metadata parsed, file information available

    const Out info = chip.Request(ISC_AUDIODEC_INFO_REQ, {0, 0});
    // The information answer is 316 bytes. U32(12) counts every stream byte fed so far.
    ASSERT_EQ(info.payload.size(), 316u);
    EXPECT_EQ(info.U16(0), 0);
    EXPECT_EQ(info.U32(12), data.size());
    EXPECT_EQ(info.payload[16] & 1, 1);
    EXPECT_EQ(info.payload[17], 2);  // channels
    EXPECT_EQ(info.U16(18), 7);      // 44.1 kHz
    EXPECT_EQ(info.payload[20], 2);  // AAC
    EXPECT_EQ(info.payload[21], 4);  // ADTS
    EXPECT_EQ(info.payload[22], 2);  // AAC LC
    // Worked example: 300 bytes * 8 bits * 44100 / 1024 samples per frame = 105840000 / 1024 =
    // 103359 in integer arithmetic.
    EXPECT_EQ(info.U32(24), static_cast<std::uint32_t>(300 * 8 * 44100 / 1024));
    EXPECT_EQ(info.payload[36], 0);  // no metadata
}

TEST(ChipDecoder, BadRequestsAreRefusedWithTheirCodes) {
    Chip chip;
    // Format 9 gets 0x406E, a two-byte payload gets 0x4003, and pause before configuration gets
    // 0x4023.
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_CONFIG_REQ, DecoderConfigPayload(9)).U16(0), 0x406E);
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_CONFIG_REQ, {0, 1}).U16(0), 0x4003);
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_PAUSE_REQ, {1, 0, 0, 0}).U16(0), 0x4023);
    ASSERT_EQ(chip.Request(ISC_AUDIODEC_CONFIG_REQ, DecoderConfigPayload(1)).U16(0), 0);
    // The byte count may not claim more than the message carries.
    std::vector<std::uint8_t> lying = DecodePayload(nullptr, 0);
    // The count at offset 0 says 100 bytes, but resizing to 20 leaves far fewer. The mismatch gets
    // 0x4082.
    WriteU32(lying.data(), 100);
    lying.resize(20);
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_DECODE_REQ, lying).U16(0), 0x4082);
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_DECODE_REQ, {1, 0}).U16(0), 0x4003);
    // Resume while running gets 0x4064, and a second pause gets 0x4063. Pause and resume each
    // succeed once.
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_PAUSE_REQ, {0, 0, 0, 0}).U16(0), 0x4064);
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_PAUSE_REQ, {1, 0, 0, 0}).U16(0), 0);
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_PAUSE_REQ, {1, 0, 0, 0}).U16(0), 0x4063);
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_PAUSE_REQ, {0, 0, 0, 0}).U16(0), 0);
    // Nothing buffered: the close ends the stream at once and the decoder needs a new configuration.
    EXPECT_EQ(Ids(chip.Send(ISC_AUDIODEC_CLOSE_REQ, {0, 0})),
              (std::vector<std::uint16_t>{ISC_AUDIODEC_CLOSE_RESP, ISC_AUDIODEC_FINISHED_IND}));
    // After the close, decoding is refused as if never configured.
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_DECODE_REQ, DecodePayload(nullptr, 0)).U16(0), 0x4025);
}

TEST(ChipDecoder, RealTimePlaybackPacesReadyStopPositionAndFinished) {
    Chip chip(1.0, 100ms);
    ASSERT_EQ(chip.Request(ISC_AUDIODEC_CONFIG_REQ, DecoderConfigPayload(2)).U16(0), 0);
    // 100 frames of 1024 samples at 44.1 kHz: about 2.3 s of audio, in 2000-byte requests.
    const auto data = FakeAdts(100, 200);
    auto feed = [&](Chip& c) {
        std::vector<std::uint16_t> ids;
        for (std::size_t at = 0; at < data.size(); at += 2000)
            for (const auto& m : c.Send(ISC_AUDIODEC_DECODE_REQ, DecodePayload(data.data() + at, 2000)))
                ids.push_back(m.id);
        return ids;
    };
    auto ids = feed(chip);
    // Every request is answered; the first ready comes while the buffer is not yet full.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ISC_AUDIODEC_DECODE_RESP), 10);
    // Only two of the ten requests get their ready during feeding; the rest wait for buffer room.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ISC_AUDIODEC_READY_IND), 2);
    std::vector<Out> out;
    // Room for more once no more than half a second is buffered.
    EXPECT_TRUE(chip.Advance(1700ms).empty());
    out = chip.Advance(200ms);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.size(), 8u);  // the eight requests still waiting for room
    EXPECT_EQ(out[0].id, ISC_AUDIODEC_READY_IND);
    // Counting the two earlier readies, each of the ten requests gets one ready. The first late
    // one reports about 1.9 * 44100 = 83790 in its first field.
    EXPECT_NEAR(out[0].U32(0), 1.9 * 44100, 2);

    // Stopped half-way: the position is where playback got to, in stream bytes.
    Chip stopped(1.0);
    stopped.Request(ISC_AUDIODEC_CONFIG_REQ, DecoderConfigPayload(2));
    feed(stopped);
    // 50 frames * 1024 / 44100 s = 1.161 s.
    stopped.Advance(std::chrono::microseconds(1161000));  // 50 frames played
    const Out stop = stopped.Request(ISC_AUDIODEC_STOP_REQ, std::vector<std::uint8_t>(16, 0));
    ASSERT_EQ(stop.payload.size(), 16u);
    EXPECT_EQ(stop.U16(0), 0);
    // Half the stream is 10000 bytes. The 400-byte tolerance allows two 200-byte frames either
    // way.
    EXPECT_NEAR(static_cast<double>(stop.U32(12)), data.size() / 2.0, 400);

    // Close: finished only once the buffer has played.
    ASSERT_EQ(Ids(chip.Send(ISC_AUDIODEC_CLOSE_REQ, {0, 0})), (std::vector<std::uint16_t>{ISC_AUDIODEC_CLOSE_RESP}));
    // Data after the close gets 0x4077.
    EXPECT_EQ(chip.Request(ISC_AUDIODEC_DECODE_REQ, DecodePayload(data.data(), 200)).U16(0), 0x4077);
    EXPECT_TRUE(chip.Advance(300ms).empty());
    // Nothing by 2.2 s, finished by 2.5 s, which brackets the 2.32 s end.
    EXPECT_EQ(Ids(chip.Advance(300ms)), (std::vector<std::uint16_t>{ISC_AUDIODEC_FINISHED_IND}));
}

TEST(ChipDecoder, RunningDryWithoutCloseGivesPauseIndications) {
    Chip chip(0.0, 100ms);
    ASSERT_EQ(chip.Request(ISC_AUDIODEC_CONFIG_REQ, DecoderConfigPayload(2)).U16(0), 0);
    // With no data ever fed, a starved decoder reports nothing, however long it waits.
    EXPECT_TRUE(chip.Advance(5s).empty());  // nothing fed yet: nothing to report
    const auto data = FakeAdts(3, 200);
    chip.Send(ISC_AUDIODEC_DECODE_REQ, DecodePayload(data.data(), data.size()));
    EXPECT_TRUE(chip.Advance(50ms).empty());
    // At scale 0 the three frames play out at once. The 100 ms starve period then gives a pause
    // indication between 50 ms and 110 ms.
    EXPECT_EQ(Ids(chip.Advance(60ms)), (std::vector<std::uint16_t>{ISC_AUDIO_PAUSE_IND}));
    // Said again after ten quiet periods while nothing comes.
    EXPECT_TRUE(chip.Advance(900ms).empty());
    // The repeat comes ten starve periods (1 s) after the first: nothing by 900 ms, one by 1100
    // ms.
    EXPECT_EQ(Ids(chip.Advance(200ms)), (std::vector<std::uint16_t>{ISC_AUDIO_PAUSE_IND}));
    // An empty data request (the host's alternative close) starts a new wait.
    chip.Send(ISC_AUDIODEC_DECODE_REQ, DecodePayload(nullptr, 0));
    EXPECT_TRUE(chip.Advance(50ms).empty());
    // After the empty request, the 100 ms wait starts again: nothing at 50 ms, an indication by
    // 150 ms.
    EXPECT_EQ(Ids(chip.Advance(100ms)), (std::vector<std::uint16_t>{ISC_AUDIO_PAUSE_IND}));
    // Paused by the host, or closed: the chip does not complain.
    chip.Send(ISC_AUDIODEC_DECODE_REQ, DecodePayload(data.data(), data.size()));
    chip.Request(ISC_AUDIODEC_PAUSE_REQ, {1, 0, 0, 0});
    // While paused by the host, five seconds pass without an indication, and likewise after the
    // close.
    EXPECT_TRUE(chip.Advance(5s).empty());
    chip.Request(ISC_AUDIODEC_PAUSE_REQ, {0, 0, 0, 0});
    chip.Send(ISC_AUDIODEC_CLOSE_REQ, {0, 0});
    EXPECT_TRUE(chip.Advance(5s).empty());
}

TEST(ChipDecoder, SpeechCodecFamilyBehavesAlike) {
    Chip chip;
    // Start before configuration gets 0x4025, as in the audio decoder.
    EXPECT_EQ(chip.Request(ISC_SPCODEC_START_REQ, std::vector<std::uint8_t>(64, 0x11)).U16(0), 0x4025);
    ASSERT_EQ(chip.Request(ISC_SPCODEC_CONFIG_REQ, std::vector<std::uint8_t>(32, 0)).U16(0), 0);
    // A configured start answers and is ready in the same batch. A close with nothing pending also
    // finishes at once.
    EXPECT_EQ(Ids(chip.Send(ISC_SPCODEC_START_REQ, std::vector<std::uint8_t>(64, 0x11))),
              (std::vector<std::uint16_t>{ISC_SPCODEC_START_RESP, ISC_SPCODEC_READY_IND}));
    EXPECT_EQ(chip.Request(ISC_SPCODEC_PAUSE_REQ, {1, 0}).U16(0), 0);
    EXPECT_EQ(chip.Request(ISC_SPCODEC_PAUSE_REQ, {0, 0}).U16(0), 0);
    EXPECT_EQ(Ids(chip.Send(ISC_SPCODEC_CLOSE_REQ, {0, 0})),
              (std::vector<std::uint16_t>{ISC_SPCODEC_CLOSE_RESP, ISC_SPCODEC_FINISHED_IND}));
    // Stop still answers status 0 after the close.
    EXPECT_EQ(chip.Request(ISC_SPCODEC_STOP_REQ, {1, 0}).U16(0), 0);
}

TEST(ChipModel, GpioEventsAreIndicatedThenReportedAndCleared) {
    Chip chip;
    // Each raised event queues its own GPIO_EVENTS_IND at once, without any request.
    chip.Model().RaiseGpioEvent(2, 1, false);
    chip.Model().RaiseGpioEvent(1, 1, true);
    EXPECT_EQ(Ids(chip.Take()), (std::vector<std::uint16_t>{ISC_GPIO_EVENTS_IND, ISC_GPIO_EVENTS_IND}));
    Out events = chip.Request(ISC_GPIO_EVENTS_REQ);
    ASSERT_EQ(events.id, ISC_GPIO_EVENTS_RESP);
    // The answer is 34 bytes: byte 1 is the summary, and from byte 2 there is one byte per port,
    // indexed by port number.
    ASSERT_EQ(events.payload.size(), 34u);
    EXPECT_EQ(events.payload[1], 1);      // summary
    EXPECT_EQ(events.payload[2 + 1], 1);  // port 1
    EXPECT_EQ(events.payload[2 + 2], 1);  // port 2
    EXPECT_EQ(events.payload[2 + 0], 0);
    // Reading the events clears them, so the second read reports zeros.
    events = chip.Request(ISC_GPIO_EVENTS_REQ);
    EXPECT_EQ(events.payload[1], 0);
    EXPECT_EQ(events.payload[3], 0);

    // The card status value is carried in the indication's first byte.
    chip.Model().SendCardStatus(3);
    const auto card = chip.Take();
    ASSERT_EQ(Ids(card), (std::vector<std::uint16_t>{ISC_CARD_STATUS_IND}));
    EXPECT_EQ(card[0].payload[0], 3);
}

TEST(ChipModel, SilenceDropsAnswersAndIndications) {
    Chip chip;
    // While silent, neither the answer to a request nor an event indication is queued.
    chip.Model().SetSilent(true);
    EXPECT_TRUE(chip.Send(ISC_VERSION_REQ).empty());
    chip.Model().RaiseGpioEvent(0, 1, false);
    EXPECT_TRUE(chip.Take().empty());
    chip.Model().SetSilent(false);
    // Nothing held back while silent comes out ahead of the first answer after silence ends.
    EXPECT_EQ(chip.Request(ISC_VERSION_REQ).id, ISC_VERSION_RESP);
}

}  // namespace
}  // namespace hostdeck::board
