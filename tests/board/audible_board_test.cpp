// The board heard through a WAV file: spoken text and decoded streams, their
// levels, and how stopping cuts them short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "board/virtual_board.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "support/board_client.h"
#include "support/test_media.h"
#include "support/waking_owner.h"

namespace hostdeck::board {
namespace {

using namespace std::chrono_literals;
using test::RawBoardClient;
using test::RawMessage;
using Clock = std::chrono::steady_clock;

// Sound read back from a WAV file, folded to one channel; ok stays false when the file can't be
// read as 16-bit PCM.
struct Wav {
    bool ok = false;
    unsigned rate = 0;
    unsigned channels = 0;
    std::vector<double> mono;  // channels averaged, -1..1
    double Seconds() const { return rate ? static_cast<double>(mono.size()) / rate : 0.0; }
};

// Little-endian unsigned value of 1 to 4 bytes starting at `at`; there is no bounds check, so
// callers check the size first.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return v;
}

// Reads only the plain 44-byte header layout: RIFF and WAVE tags, format 1 at offset 20, 16 bits
// at 34, channels at 22, rate at 24, and the data size at 40 with samples right after it. Any
// other layout, zero channels or a data size past the end of the file returns ok false. Each
// frame's channels are averaged after dividing by 32768, so values stay within -1..1.
Wav ReadWav(const std::string& path) {
    Wav wav;
    const auto b = test::ReadFileBytes(path);
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return wav;
    if (Le(b, 20, 2) != 1 || Le(b, 34, 2) != 16) return wav;
    wav.channels = Le(b, 22, 2);
    wav.rate = Le(b, 24, 4);
    const std::uint32_t data = Le(b, 40, 4);
    if (wav.channels == 0 || 44 + static_cast<std::size_t>(data) > b.size()) return wav;
    // Two bytes per sample: for example, 529,200 data bytes of stereo give 132,300 frames, which
    // is 3 s at 44.1 kHz.
    const std::size_t frames = data / 2 / wav.channels;
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (unsigned c = 0; c < wav.channels; ++c)
            sum += static_cast<std::int16_t>(Le(b, 44 + (f * wav.channels + c) * 2, 2)) / 32768.0;
        wav.mono.push_back(sum / wav.channels);
    }
    wav.ok = true;
    return wav;
}

// Gives the squared magnitude at hz over count samples from `from`. The loop also stops at the end
// of x, so a short signal gets a smaller window than count.
double Power(const std::vector<double>& x, std::size_t from, std::size_t count, double hz, unsigned rate) {
    // Goertzel over x[from, from + count).
    const double w = 2.0 * M_PI * hz / rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < from + count && i < x.size(); ++i) {
        const double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency from 100 Hz to 2 kHz, in 5 Hz steps, over the middle half second.
double DominantHz(const Wav& wav) {
    // Half a second of samples, centered: for 3 s at 44.1 kHz that is 22,050 samples from 55,125.
    // A signal no longer than that is read from its start.
    const std::size_t count = wav.rate / 2;
    const std::size_t from = wav.mono.size() > count ? (wav.mono.size() - count) / 2 : 0;
    double best_hz = 0, best = -1;
    // 381 probes; only a strictly larger power replaces the best, so a tie keeps the lower
    // frequency.
    for (double hz = 100; hz <= 2000; hz += 5) {
        const double p = Power(wav.mono, from, count, hz, wav.rate);
        if (p > best) best = p, best_hz = hz;
    }
    return best_hz;
}

double Rms(const Wav& wav) {
    double sum = 0;
    for (double v : wav.mono) sum += v * v;
    // An empty signal gives 0 instead of dividing by zero.
    return wav.mono.empty() ? 0 : std::sqrt(sum / static_cast<double>(wav.mono.size()));
}

// Two-byte little-endian payload, the form taken below by the stop, close and pause requests and
// the one-value level requests.
std::vector<std::uint8_t> U16Payload(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

class AudibleBoard : public ::testing::Test {
protected:
    // A board that writes what it plays into a file of its own.
    void StartBoard(double time_scale = 0.0) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name holds the test name, a count of boards started by this fixture and the process
        // id. Several boards in one test, and test processes running side by side, each write
        // their own file.
        wav_path_ = test::MediaDir() + "/heard-" + info->name() + "-" + std::to_string(boards_++) + "-" +
                    std::to_string(::getpid()) + ".wav";
        BoardOptions options;
        options.audio_out = wav_path_;
        options.time_scale = time_scale;
        board_ = std::make_unique<VirtualBoard>(options);
        std::string error;
        ASSERT_TRUE(board_->Start(&error)) << error;
        client_ = std::make_unique<RawBoardClient>(board_->PortPath());
        ASSERT_TRUE(client_->IsOpen());
    }
    // Stops the board (the file is then complete) and reads the file.
    Wav Heard() {
        // The client goes first, then the board stops; the file is read only after Stop and is
        // removed at once.
        client_.reset();
        board_->Stop();
        Wav wav = ReadWav(wav_path_);
        ::unlink(wav_path_.c_str());
        return wav;
    }

    // Plays a whole stream through the decoder; returns the finished indication.
    std::optional<RawMessage> PlayStream(const std::vector<std::uint8_t>& config, const std::vector<std::uint8_t>& data,
                                         std::size_t chunk = 2048) {
        auto r = client_->Request(ISC_AUDIODEC_CONFIG_REQ, config);
        // Any answer that is missing or lacks status 0 in its first two bytes makes the whole
        // stream fail with nullopt.
        if (!r || r->U16(0) != 0) return std::nullopt;
        // Data goes in chunk-sized requests, each answered before the next is sent; the last chunk
        // may be short.
        for (std::size_t at = 0; at < data.size(); at += chunk) {
            const std::size_t n = std::min(chunk, data.size() - at);
            r = client_->Request(ISC_AUDIODEC_DECODE_REQ, test::DecodePayload(data.data() + at, n));
            if (!r || r->U16(0) != 0) return std::nullopt;
        }
        // Close is sent without awaiting a reply; the finished indication is awaited for up to 20
        // s and the last message received is returned.
        if (!client_->Send(ISC_AUDIODEC_CLOSE_REQ, U16Payload(0))) return std::nullopt;
        const auto answers = client_->ReceiveUntil(ISC_AUDIODEC_FINISHED_IND, 20s);
        if (!answers) return std::nullopt;
        return answers->back();
    }

    // Speaks text; returns the seconds from the request to the finished indication.
    std::optional<double> Speak(const std::string& text, std::uint16_t word_rate, std::uint8_t rate_code,
                                std::uint8_t voice = 0) {
        const auto config =
            client_->Request(ISC_TTS_CONFIG_REQ, test::TtsConfigPayload(0, voice, 1, word_rate, rate_code));
        if (!config || config->U16(0) != 0) return std::nullopt;
        // Timing starts only after the configuration answer, so it covers the speech alone.
        const auto sent = Clock::now();
        if (!client_->Send(ISC_TTS_SPEAK_REQ, test::SpeakPayload(text))) return std::nullopt;
        if (!client_->ReceiveUntil(ISC_TTS_FINISHED_IND, 30s)) return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - sent).count();
    }

    std::string wav_path_;
    int boards_ = 0;
    std::unique_ptr<VirtualBoard> board_;
    std::unique_ptr<RawBoardClient> client_;
};

constexpr const char* kSentence =
    "The quick brown fox jumps over the lazy dog while the evaluation board reads this sentence aloud.";
// At w words a minute the sentence should last 17 * 60 / w seconds: 6.8 s at 150.
constexpr std::size_t kSentenceWords = 17;

std::optional<std::vector<std::uint8_t>> SineMp3() {
    const std::string path = test::MakeMedia(
        "sine440-3s.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -c:a libmp3lame -b:a 128k");
    if (path.empty()) return std::nullopt;
    return test::ReadFileBytes(path);
}

TEST_F(AudibleBoard, SpokenSentenceLastsAsItsWordRateSaysAtTheConfiguredSampleRate) {
    struct Case {
        std::uint16_t word_rate;
        std::uint8_t rate_code;
        unsigned sample_rate;
    };
    double seconds_at_150 = 0;
    // Each case pairs a word rate and rate code with the sample rate the WAV should come out at.
    for (const Case c : {Case{150, 1, 11025}, Case{300, 0, 8000}}) {
        SCOPED_TRACE(c.word_rate);
        StartBoard(0.05);
        const auto took = Speak(kSentence, c.word_rate, c.rate_code);
        ASSERT_TRUE(took);
        const Wav wav = Heard();
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.rate, c.sample_rate);
        EXPECT_EQ(wav.channels, 1u);
        // 6.8 s at 150, accepted from 4.08 to 10.88 s; 3.4 s at 300.
        const double expected = kSentenceWords * 60.0 / c.word_rate;
        EXPECT_GT(wav.Seconds(), expected * 0.6);
        EXPECT_LT(wav.Seconds(), expected * 1.6);
        EXPECT_GT(Rms(wav), 0.01);
        // The finished indication waits for the spoken sound (at the board's time scale).
        EXPECT_GE(*took, wav.Seconds() * 0.05 * 0.9);
        if (c.word_rate == 150) {
            seconds_at_150 = wav.Seconds();
        } else {
            // Twice the word rate should halve the length; 0.35 to 0.7 leaves room around 0.5.
            const double ratio = wav.Seconds() / seconds_at_150;
            EXPECT_GT(ratio, 0.35);
            EXPECT_LT(ratio, 0.7);
        }
    }
}

// The time scales below leave the test seconds, not tenths, to act before the speech
// would end: a loaded machine may hold the test back that long.
TEST_F(AudibleBoard, StoppedSpeechIsCutShort) {
    StartBoard(0.5);
    ASSERT_TRUE(client_->Request(ISC_TTS_CONFIG_REQ, test::TtsConfigPayload(0, 2, 1, 150, 1)));
    ASSERT_TRUE(client_->Send(ISC_TTS_SPEAK_REQ, test::SpeakPayload(kSentence)));
    ASSERT_TRUE(client_->ReceiveUntil(ISC_TTS_READY_IND));
    // Stopped once a second of speech has been heard, well before its end.
    // (A read while the board rewrites its header finds no sound and is retried.)
    ASSERT_TRUE(test::Eventually([&] { return ReadWav(wav_path_).Seconds() >= 1.0; }, 10s));
    const auto stop = client_->Request(ISC_TTS_STOP_REQ, U16Payload(0));
    ASSERT_TRUE(stop);
    const Wav wav = Heard();
    ASSERT_TRUE(wav.ok);
    EXPECT_GT(wav.Seconds(), 0.5);
    // More than 0.5 s shows that the speech heard before the stop stayed in the file. Less than
    // 5.1 s, three quarters of the full 6.8 s, shows that the stop cut it short.
    EXPECT_LT(wav.Seconds(), kSentenceWords * 60.0 / 150 * 0.75);
}

TEST_F(AudibleBoard, PausedSpeechHoldsItsSoundAndFinishesAfterTheResume) {
    // At 200 words a minute the sentence is about 5.1 s of sound, roughly 1.5 s of wall time at
    // scale 0.3.
    StartBoard(0.3);
    ASSERT_TRUE(client_->Request(ISC_TTS_CONFIG_REQ, test::TtsConfigPayload(0, 0, 1, 200, 1)));
    const auto sent = Clock::now();
    ASSERT_TRUE(client_->Send(ISC_TTS_SPEAK_REQ, test::SpeakPayload(kSentence)));
    ASSERT_TRUE(client_->ReceiveUntil(ISC_TTS_READY_IND));
    const auto pause = client_->Request(ISC_TTS_PAUSE_REQ, U16Payload(1));
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->U16(0), 0);
    // Held for half a second, in which the speech does not finish.
    EXPECT_FALSE(client_->ReceiveUntil(ISC_TTS_FINISHED_IND, 500ms));
    const auto resume = client_->Request(ISC_TTS_PAUSE_REQ, U16Payload(0));
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->U16(0), 0);
    ASSERT_TRUE(client_->ReceiveUntil(ISC_TTS_FINISHED_IND, 30s));
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    const Wav wav = Heard();
    ASSERT_TRUE(wav.ok);
    // All of the sentence is heard, and the pause added to its time.
    EXPECT_GT(wav.Seconds(), kSentenceWords * 60.0 / 200 * 0.6);
    // Wall time must cover the scaled sound with 10% slack, plus the half second held paused: for
    // 5.1 s of sound that is at least 1.38 + 0.5 s.
    EXPECT_GE(took, wav.Seconds() * 0.3 * 0.9 + 0.5);
}

TEST_F(AudibleBoard, Mp3SineComesOutAsThreeSecondsOf440Hz) {
    const auto mp3 = SineMp3();
    ASSERT_TRUE(mp3);
    StartBoard();
    const auto finished = PlayStream(test::DecoderConfigPayload(1), *mp3);
    ASSERT_TRUE(finished);
    const Wav wav = Heard();
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_NEAR(wav.Seconds(), 3.0, 0.1);
    EXPECT_NEAR(DominantHz(wav), 440.0, 5.0);
    // The decoded samples are what the finished indication counts.
    EXPECT_EQ(finished->U32(4), wav.mono.size());
}

TEST_F(AudibleBoard, LevelRequestsScaleWhatIsHeard) {
    struct Case {
        const char* name;
        std::uint16_t request;
        std::vector<std::uint8_t> payload;
        double factor;  // of the unchanged level
    };
    // Signed dB values go as their 16-bit two's-complement form; for example, -20 goes as 0xFFEC.
    const auto s16 = [](int v) { return U16Payload(static_cast<std::uint16_t>(v)); };
    // DAC configuration: gain index 29 (index 1 is -48 dB) and sample-rate index 1.
    const std::vector<std::uint8_t> dac_config = {0, 29, 1, 1, 0, 0, 0, 0};
    const auto mp3 = SineMp3();
    ASSERT_TRUE(mp3);
    StartBoard();
    ASSERT_TRUE(PlayStream(test::DecoderConfigPayload(1), *mp3));
    // The unchanged level comes from a board given no level request. Each case below starts its
    // own board, so no setting carries over.
    const double full = Rms(Heard());
    ASSERT_GT(full, 0.05);
    // Factors are amplitude ratios, 10^(dB/20): -20 dB gives 0.1, +18 dB gives 7.943 and -6 dB
    // gives 0.5012. The +30 dB request expects the +18 dB factor.
    const std::vector<Case> cases = {{"mute", ISC_AUDIO_MUTE_REQ, s16(1), 0.0},
                                     {"volume -20 dB", ISC_AUDIO_VOLUME_REQ, s16(-20), 0.1},
                                     {"volume +30 dB stops at +18 dB", ISC_AUDIO_VOLUME_REQ, s16(30), 7.943},
                                     {"DAC gain -20 dB", ISC_AUDIO_CONFIG_REQ, dac_config, 0.1},
                                     {"post-filter -6 dB", ISC_AUDIO_POSTFILTER_VOLUME_REQ, s16(-6), 0.5012}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartBoard();
        const auto r = client_->Request(c.request, c.payload);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->U16(0), 0);
        ASSERT_TRUE(PlayStream(test::DecoderConfigPayload(1), *mp3));
        const Wav wav = Heard();
        EXPECT_NEAR(wav.Seconds(), 3.0, 0.1);  // silence still takes its time
        // The tolerance is 2% of the expected level plus 0.5% of the full one, so mute must stay
        // below 0.005 of the full level.
        EXPECT_NEAR(Rms(wav), full * c.factor, full * c.factor * 0.02 + full * 0.005);
    }
}

TEST_F(AudibleBoard, StreamStoppedHalfwayComesOutAboutHalfAsLong) {
    const auto mp3 = SineMp3();
    ASSERT_TRUE(mp3);
    StartBoard(0.25);
    ASSERT_TRUE(client_->Request(ISC_AUDIODEC_CONFIG_REQ, test::DecoderConfigPayload(1)));
    // Fed as a host does, one chunk per ready indication, until half has played.
    std::size_t at = 0;
    std::uint32_t played = 0;
    const auto deadline = Clock::now() + 20s;
    // Half of 3 s at 44.1 kHz is 66,150 samples. The loop also ends when the data runs out or
    // after 20 s.
    while (played < 44100 * 3 / 2 && at < mp3->size() && Clock::now() < deadline) {
        const std::size_t n = std::min<std::size_t>(2048, mp3->size() - at);
        ASSERT_TRUE(client_->Send(ISC_AUDIODEC_DECODE_REQ, test::DecodePayload(mp3->data() + at, n)));
        at += n;
        const auto answers = client_->ReceiveUntil(ISC_AUDIODEC_READY_IND, 10s);
        ASSERT_TRUE(answers);
        // The first four bytes of the ready indication are read as the samples played so far.
        played = answers->back().U32(0);
    }
    const auto stop = client_->Request(ISC_AUDIODEC_STOP_REQ, U16Payload(0));
    ASSERT_TRUE(stop);
    const Wav wav = Heard();
    ASSERT_TRUE(wav.ok);
    // A stop right after half has played should leave about 1.5 s in the file, allowing 0.3 s
    // either way.
    EXPECT_NEAR(wav.Seconds(), 1.5, 0.3);
}

// A host that sends faster than the sound plays is held back on the line: the chip
// takes a data request only when its half-second buffer has room, so the sound
// decoded ahead of playing stays bounded, and nothing of the stream is lost.
TEST_F(AudibleBoard, DataSentFasterThanItPlaysWaitsOnTheLine) {
    const auto mp3 = SineMp3();
    ASSERT_TRUE(mp3);
    constexpr double kScale = 0.25;
    StartBoard(kScale);
    ASSERT_TRUE(client_->Request(ISC_AUDIODEC_CONFIG_REQ, test::DecoderConfigPayload(1)));
    // 2048 bytes at 16,000 bytes a second.
    constexpr std::size_t kChunk = 2048;  // 0.128 s of sound at 128 kbit/s
    const auto started = Clock::now();
    std::size_t chunks = 0;
    // All chunks are sent without reading any reply; how fast the board takes them is counted from
    // its received messages.
    for (std::size_t at = 0; at < mp3->size(); at += kChunk, ++chunks) {
        const std::size_t n = std::min(kChunk, mp3->size() - at);
        ASSERT_TRUE(client_->Send(ISC_AUDIODEC_DECODE_REQ, test::DecodePayload(mp3->data() + at, n)));
    }
    auto taken = [&] {
        std::size_t count = 0;
        for (const auto& m : board_->ReceivedMessages()) count += MessageIdOf(m.data()) == ISC_AUDIODEC_DECODE_REQ;
        return count;
    };
    // Taken at most: what can have played since the first chunk went, the buffer,
    // and the request that found it with room.
    const auto deadline = Clock::now() + 20s;
    std::size_t nowTaken = 0;
    while (nowTaken < chunks && Clock::now() < deadline) {
        nowTaken = taken();
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        // Sound played so far is the wall time over the 0.25 scale; adding the 0.5 s buffer,
        // turning that into chunks and allowing 2 more gives the bound. For example, after 1 s: (4
        // + 0.5) / 0.128 + 2 ≈ 37 chunks.
        const double bound = (elapsed / kScale + 0.5) / 0.128 + 2;
        ASSERT_LE(static_cast<double>(nowTaken), bound) << "after " << elapsed << " s";
        std::this_thread::sleep_for(20ms);  // sampling, not waiting for anything
    }
    // Every chunk must be taken before the 20 s deadline, so none was lost.
    ASSERT_EQ(nowTaken, chunks);
    ASSERT_TRUE(client_->Send(ISC_AUDIODEC_CLOSE_REQ, U16Payload(0)));
    ASSERT_TRUE(client_->ReceiveUntil(ISC_AUDIODEC_FINISHED_IND, 20s));
    const Wav wav = Heard();
    EXPECT_NEAR(wav.Seconds(), 3.0, 0.1);
}

TEST_F(AudibleBoard, AacStreamsAreDecodedAdtsAndRawWithTheConfiguredAudioSpecificConfig) {
    const auto adts = test::AdtsAac();
    const auto mp4 = test::Mp4Aac();
    ASSERT_TRUE(adts && mp4);
    const auto probe = test::ProbeWithFfprobe(*mp4);
    ASSERT_TRUE(probe.ok);
    const auto mp4_bytes = test::ReadFileBytes(*mp4);
    ASSERT_LE(probe.packets_end, mp4_bytes.size());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> config;
        std::vector<std::uint8_t> data;
        unsigned rate;
        double hz;
    };
    const std::vector<Case> cases = {
        {"ADTS", test::DecoderConfigPayload(2), test::ReadFileBytes(*adts), 48000, 330},
        {"raw MP4 payload",
         test::DecoderConfigPayload(5, 2, 44100),
         {mp4_bytes.begin() + static_cast<std::ptrdiff_t>(probe.first_packet),
          mp4_bytes.begin() + static_cast<std::ptrdiff_t>(probe.packets_end)},
         44100,
         550},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartBoard();
        const auto finished = PlayStream(c.config, c.data, 1000);  // chunks cut through access units
        ASSERT_TRUE(finished);
        const Wav wav = Heard();
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.rate, c.rate);
        EXPECT_EQ(wav.channels, 2u);
        EXPECT_NEAR(wav.Seconds(), 1.0, 0.1);
        // Each tone must be within 5 Hz: 330 Hz in the ADTS file and 550 Hz in the MP4 one.
        EXPECT_NEAR(DominantHz(wav), c.hz, 5.0);
        // As with MP3, the finished indication's count equals the frames written.
        EXPECT_EQ(finished->U32(4), wav.mono.size());
    }
}

TEST_F(AudibleBoard, SpeechCodecPlaysImaAdpcm) {
    // KVAG is a 14-byte header before raw IMA ADPCM.
    const std::string kvag = test::MakeMedia(
        "sine440-8k.kvag", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a adpcm_ima_ssi -f kvag");
    ASSERT_FALSE(kvag.empty());
    const auto file = test::ReadFileBytes(kvag);
    ASSERT_GT(file.size(), 14u);
    // Only the ADPCM bytes after that header are sent.
    const std::vector<std::uint8_t> adpcm(file.begin() + 14, file.end());
    StartBoard();
    // A 32-byte configuration, zero except for bytes 0, 1 and 20.
    std::vector<std::uint8_t> config(32, 0);
    config[0] = 1;
    config[1] = 1;
    config[20] = 2;
    ASSERT_TRUE(client_->Request(ISC_SPCODEC_CONFIG_REQ, config));
    for (std::size_t at = 0; at < adpcm.size(); at += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, adpcm.size() - at);
        // Each 2048-byte chunk goes in its own start request, and each one is answered before the
        // next is sent.
        ASSERT_TRUE(client_->Request(ISC_SPCODEC_START_REQ, {adpcm.begin() + static_cast<std::ptrdiff_t>(at),
                                                             adpcm.begin() + static_cast<std::ptrdiff_t>(at + n)}));
    }
    ASSERT_TRUE(client_->Send(ISC_SPCODEC_CLOSE_REQ, U16Payload(0)));
    ASSERT_TRUE(client_->ReceiveUntil(ISC_SPCODEC_FINISHED_IND));
    const Wav wav = Heard();
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.rate, 8000u);
    // Tighter than for MP3: within 0.01 s of the 1 s made.
    EXPECT_NEAR(wav.Seconds(), 1.0, 0.01);
    EXPECT_NEAR(DominantHz(wav), 440.0, 5.0);
}

TEST_F(AudibleBoard, AlsaDeviceTakesSpeechAndStreams) {
    // ALSA's "null" device takes everything and plays nothing: no sound card needed.
    const auto mp3 = SineMp3();
    ASSERT_TRUE(mp3);
    // Built by hand because audio_out names a device here, not a file to read back.
    BoardOptions options;
    options.audio_out = "null";
    options.time_scale = 0.05;
    board_ = std::make_unique<VirtualBoard>(options);
    std::string error;
    ASSERT_TRUE(board_->Start(&error)) << error;
    client_ = std::make_unique<RawBoardClient>(board_->PortPath());
    const auto took = Speak("Hello from the null device.", 200, 1);
    ASSERT_TRUE(took);
    const auto finished = PlayStream(test::DecoderConfigPayload(1), *mp3);
    ASSERT_TRUE(finished);
    // Only the finished count can be checked: 3 s at 44.1 kHz is 132,300 samples, allowing 4,410
    // either way.
    EXPECT_NEAR(finished->U32(4), 3.0 * 44100, 0.1 * 44100);
    board_->Stop();
}

TEST(AudibleBoardOptions, ASoundDeviceThatCannotBeOpenedFailsTheStartUnlessOptional) {
    BoardOptions options;
    options.audio_out = "no_such_sound_device_here";
    VirtualBoard board(options);
    std::string error;
    // A device that can't be opened fails Start, and the error names the device.
    EXPECT_FALSE(board.Start(&error));
    EXPECT_NE(error.find("can't open sound device no_such_sound_device_here"), std::string::npos) << error;

    // With audio_optional set, the same device name lets Start succeed, and the speech
    // configuration still answers status 0.
    options.audio_optional = true;
    VirtualBoard quiet(options);
    EXPECT_TRUE(quiet.Start(&error));
    RawBoardClient client(quiet.PortPath());
    const auto config = client.Request(ISC_TTS_CONFIG_REQ, test::TtsConfigPayload(0, 0, 1, 200));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->U16(0), 0);
}

}  // namespace
}  // namespace hostdeck::board
