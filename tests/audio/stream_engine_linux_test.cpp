#include "audio/stream_engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "audio/album_art.h"
#include "audio/mp4_probe.h"
#include "audio/playback_log.h"
#include "chip/audio_settings.h"
#include "protocol/message_ids.h"
#include "support/recording_notifier.h"
#include "support/scratch_dir.h"
#include "support/scripted_channel.h"
#include "support/test_media.h"

namespace hostdeck {
namespace {

using test::Bytes;
using test::ScriptedChannel;

class FakeView : public StreamView {
public:
    std::vector<PlayTarget> tree;
    int selected = -1;
    std::uint32_t track_max = 0, track_position = 0;
    bool track_enabled = false, volume_enabled = false, playing_look = false, timer = false;
    bool resume_enabled = true, pause_mem_enabled = true;
    std::string album_art;
    std::vector<std::string> track_numbers;  // every track number line shown

    bool SelectedTarget(PlayTarget& out) override {
        if (selected < 0 || selected >= static_cast<int>(tree.size())) return false;
        out = tree[selected];
        return true;
    }
    bool SelectFirstItem() override {
        if (tree.empty()) return false;
        selected = 0;
        return true;
    }
    void SelectNextItem() override { selected = (selected + 1) % static_cast<int>(tree.size()); }
    void SelectTarget(const PlayTarget& t) override { selected = static_cast<int>(t.handle); }
    void SetTrackRange(std::uint32_t max, std::uint32_t) override { track_max = max; }
    void SetTrackPosition(std::uint32_t p) override { track_position = p; }
    std::uint32_t TrackPosition() const override { return track_position; }
    void EnableTrackSlider(bool e) override { track_enabled = e; }
    void SetVolumeRange(std::uint32_t, std::uint32_t) override {}
    void EnableVolumeSlider(bool e) override { volume_enabled = e; }
    void EnablePauseMemory(bool e) override { pause_mem_enabled = e; }
    void EnableResume(bool e) override { resume_enabled = e; }
    void EnableLocationCombo(bool) override {}
    void ShowPlayingLook(bool p) override { playing_look = p; }
    void ShowTrackLines(const TrackInfo& info) override {
        if (track_numbers.empty() || track_numbers.back() != info.TrackNumber())
            track_numbers.push_back(info.TrackNumber());
    }
    void ShowAlbumArt(const std::string& path) override { album_art = path; }
    void ClearAlbumArt() override { album_art.clear(); }
    void StartInfoTimer() override { timer = true; }
    void StopInfoTimer() override { timer = false; }
    void RefreshMessages() override {}
};

// A decoder stand-in: answers every request, keeps the data it was sent, asks for
// more after each chunk (unless the test drives that), finishes after the close.
class Chip {
public:
    explicit Chip(ScriptedChannel& c) {
        c.SetResponder([this](ScriptedChannel& ch, const Bytes& m) { Answer(ch, m); });
    }
    bool auto_ready = true;
    Bytes received;  // decode data in order
    Bytes text;      // speak text in order
    Bytes info = Bytes(kPlaybackInfoBytes, 0);
    std::vector<std::uint16_t> requests;
    Bytes last_config, last_tts_config;
    std::vector<std::uint32_t> chunk_starts;  // offsets in `received` where each chunk began
    std::uint32_t ready_count = 0;
    int empty_chunks = 0;
    std::size_t stream_base = 0;          // `received` size when the current stream was configured
    int closes = 0, finish_limit = 1000;  // no finished indication from the finish_limit-th close on
    bool answer_stop = true;              // false: a decoder stop request is never answered
    std::uint8_t gpio_events[32] = {};    // reported by the next GPIO events response

    // While holding, requests wait unanswered until Release (an exchange under way).
    bool hold = false;
    std::vector<Bytes> held;
    void Release(ScriptedChannel& ch) {
        hold = false;
        const std::vector<Bytes> waiting = std::move(held);
        held.clear();
        for (const Bytes& m : waiting) Answer(ch, m);
    }

    void Answer(ScriptedChannel& ch, const Bytes& m) {
        if (hold) {
            held.push_back(m);
            return;
        }
        const std::uint16_t id = ReadU16(m.data() + 2);
        const Bytes payload(m.begin() + 4, m.end());
        requests.push_back(id);
        switch (id) {
            case ISC_AUDIODEC_DECODE_REQ: {
                const std::uint32_t n = ReadU32(payload.data());
                chunk_starts.push_back(static_cast<std::uint32_t>(received.size()));
                received.insert(received.end(), payload.begin() + 4, payload.begin() + 4 + n);
                ch.Queue(ISC_AUDIODEC_DECODE_RESP, {0, 0});
                if (n == 0)
                    ++empty_chunks;
                else if (auto_ready)
                    Ready(ch);
                return;
            }
            case ISC_TTS_SPEAK_REQ:
                text.insert(text.end(), payload.begin() + 1, payload.end() - 1);
                ch.Queue(ISC_TTS_SPEAK_RESP, {0, 0});
                if (auto_ready) ch.Queue(ISC_TTS_READY_IND);
                return;
            case ISC_AUDIODEC_CONFIG_REQ:
                last_config = payload;
                stream_base = received.size();
                break;
            case ISC_TTS_CONFIG_REQ: last_tts_config = payload; break;
            case ISC_AUDIODEC_INFO_REQ: ch.Queue(ISC_AUDIODEC_INFO_RESP, info); return;
            case ISC_GPIO_EVENTS_REQ: {
                Bytes r(34, 0);
                std::copy(std::begin(gpio_events), std::end(gpio_events), r.begin() + 2);
                std::fill(std::begin(gpio_events), std::end(gpio_events), 0);
                ch.Queue(ISC_GPIO_EVENTS_RESP, r);
                return;
            }
            case ISC_AUDIODEC_STOP_REQ: {
                if (!answer_stop) return;
                Bytes r(16, 0);
                WriteU32(&r[12], static_cast<std::uint32_t>(received.size() - stream_base));  // from the stream's start
                ch.Queue(ISC_AUDIODEC_STOP_RESP, r);
                return;
            }
            case ISC_AUDIODEC_CLOSE_REQ:
                ch.Queue(ISC_AUDIODEC_CLOSE_RESP, {0, 0});
                if (++closes < finish_limit) ch.Queue(ISC_AUDIODEC_FINISHED_IND);
                return;
            case ISC_TTS_CLOSE_REQ:
                ch.Queue(ISC_TTS_CLOSE_RESP, {0, 0});
                ch.Queue(ISC_TTS_FINISHED_IND);
                return;
            default: break;
        }
        ch.Queue(static_cast<std::uint16_t>(id + 1), {0, 0});
    }
    // The board reports an event on a GPIO port.
    void Gpio(ScriptedChannel& ch, int port) {
        gpio_events[port] = 1;
        ch.Queue(ISC_GPIO_EVENTS_IND, {0, 0});
    }
    // Ready, with the information-available bits on the first one.
    void Ready(ScriptedChannel& ch) {
        Bytes p(16, 0);
        p[12] = ready_count++ == 0 ? 3 : 1;
        ch.Queue(ISC_AUDIODEC_READY_IND, p);
    }
};

class StreamEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Valid());
        dac_.set_gain_range(kDacMinGainDb, kDacMaxGainDb);
        engine_.options().work_dir = dir_;
        engine_.Activate(&chan_, &trace_, nullptr);
        engine_.Setup();
    }
    void TearDown() override { BindSequencerIo(nullptr, nullptr, nullptr); }
    std::string AddFile(const std::string& name, const Bytes& content) {
        const std::string path = dir_ + "/" + name;
        EXPECT_TRUE(test::WriteFileBytes(path, content));
        AddItem(name, path);
        return path;
    }
    void AddItem(const std::string& name, const std::string& path) {
        PlayTarget t;
        t.item = StreamItem{name, 0, 1, dir_ + "/"};
        t.path = path;
        t.handle = view_.tree.size();
        view_.tree.push_back(t);
    }
    // Delivers queued messages the way the page's message handler does.
    void Deliver(int rounds = 4) {
        for (int i = 0; i < rounds && chan_.PendingReplies() > 0; ++i) engine_.OnMessage();
    }
    std::string LogText() {
        const Bytes b = test::ReadFileBytes(dir_ + "/" + kPlaybackLogFileName);
        return std::string(b.begin(), b.end());
    }
    static Bytes Random(std::size_t n, unsigned seed) {
        std::mt19937 rng(seed);
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    }

    // a.mp3 of size random bytes, selected and played; the chip asks for data only
    // when the test calls Ready. Returns the file's bytes.
    Bytes PlayOneFile(std::size_t size, unsigned seed) {
        Bytes file = Random(size, seed);
        AddFile("a.mp3", file);
        chip_.auto_ready = false;
        view_.selected = 0;
        engine_.Play();
        return file;
    }

    test::ScratchDir scratch_{"engine"};
    const std::string dir_ = scratch_.Path();
    std::string trace_;
    ScriptedChannel chan_;
    Chip chip_{chan_};
    FakeView view_;
    test::RecordingNotifier notifier_;
    DacSettings dac_;
    StreamEngine engine_{view_, notifier_, &dac_};
};

TEST_F(StreamEngineTest, TaggedMp3PlaysToTheEndWithInformationAndPicture) {
    // A picture stored unsynchronised at offset 10 of the file.
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0xD9};
    Bytes stored = {0xFF, 0x00, 0xD8, 0xFF, 0x00, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0xD9};
    Bytes file = Random(10000 + 10 + stored.size(), 1);
    const Bytes tagHeader = {'I', 'D', '3', 3, 0, 0x80, 0, 0, 0, 0};
    std::copy(tagHeader.begin(), tagHeader.end(), file.begin());
    std::copy(stored.begin(), stored.end(), file.begin() + 10);
    const std::string path = AddFile("song.mp3", file);

    namespace off = info_offset;
    Bytes& info = chip_.info;
    info[off::flags] = 1;
    info[off::codec_type] = 1;
    info[off::sample_rate_index] = 7;
    info[off::channels] = 2;
    WriteU32(&info[off::bit_rate], 128000);
    WriteU32(&info[off::file_length], static_cast<std::uint32_t>(file.size()));
    WriteU32(&info[off::file_duration], 0xFFFFFFFF);
    info[off::metadata_type] = 2;
    std::memcpy(&info[off::title + 2], "Title", 5);
    std::memcpy(&info[off::artist + 2], "Artist", 6);
    WriteU16(&info[off::track], 3);
    WriteU16(&info[off::tracks], 12);
    WriteU32(&info[off::image_pointer], 10);
    WriteU32(&info[off::image_size], static_cast<std::uint32_t>(stored.size()));
    info[off::image_data_coding] = kImageUnsynchronised;

    engine_.Play();
    EXPECT_EQ(view_.selected, 0);  // nothing was selected: the first item is
    EXPECT_FALSE(engine_.playing());
    EXPECT_EQ(chip_.received, file);  // every byte, in order
    EXPECT_EQ(chip_.requests.front(), ISC_TTS_STOP_REQ);
    EXPECT_EQ(std::count(chip_.requests.begin(), chip_.requests.end(), ISC_AUDIODEC_CLOSE_REQ), 1);
    EXPECT_EQ(chip_.last_config.at(1), 1);  // MP3
    EXPECT_EQ(engine_.last_result(), PlaybackFinished);
    EXPECT_EQ(test::ReadFileBytes(dir_ + "/" + kAlbumArtFileName), jpeg);
    EXPECT_EQ(view_.album_art, "");  // cleared when the tagged stream ended
    bool sawTrack = false;
    for (const auto& line : view_.track_numbers) sawTrack |= line.rfind("Track 3 of 12 ", 0) == 0;
    EXPECT_TRUE(sawTrack);
    EXPECT_FALSE(view_.playing_look);
    EXPECT_FALSE(engine_.host_file_open());
    EXPECT_EQ(LogText(), "File Open: " + path + "\nFile Close: " + path + "\nLength: 0s\nSample Rate: 44100Hz\n\n");
    EXPECT_TRUE(notifier_.Notices().empty());
}

TEST_F(StreamEngineTest, TrackLinesWhilePlaying) {
    namespace off = info_offset;
    Bytes& info = chip_.info;
    info[off::flags] = 1;
    info[off::codec_type] = 1;
    info[off::sample_rate_index] = 7;
    info[off::channels] = 2;
    WriteU32(&info[off::bit_rate], 128000);
    WriteU32(&info[off::file_length], 0xFFFFFFFF);
    WriteU32(&info[off::file_duration], 0xFFFFFFFF);
    info[off::metadata_type] = 3;
    WriteU16(&info[off::track], 3);
    WriteU16(&info[off::tracks], 12);
    PlayOneFile(40000, 2);
    chip_.Ready(chan_);
    Deliver();
    EXPECT_TRUE(engine_.playing());
    EXPECT_EQ(engine_.track_info().TrackType(), "MP3, 44.1 kHz, 128 kbps, stereo");
    EXPECT_EQ(engine_.track_info().TrackNumber(), "Track 3 of 12     0:00");
    EXPECT_TRUE(view_.timer);
    for (int i = 0; i < 8; ++i) {  // 8 more chunks: 16384 bytes + 2 sent = 1 s at 128 kbit/s
        chip_.Ready(chan_);
        Deliver();
    }
    engine_.OnTimer();
    EXPECT_EQ(engine_.track_info().TrackNumber(), "Track 3 of 12     0:01");
    EXPECT_EQ(view_.track_position, engine_.total_length() - engine_.remaining());
}

TEST_F(StreamEngineTest, PauseResumeAndStop) {
    engine_.options().descramble = true;
    const Bytes file = PlayOneFile(30000, 3);
    EXPECT_TRUE(engine_.playing());
    EXPECT_TRUE(view_.playing_look);
    EXPECT_TRUE(view_.pause_mem_enabled);
    chip_.Ready(chan_);
    Deliver();

    engine_.PauseButton();
    EXPECT_TRUE(engine_.paused());
    EXPECT_EQ(chip_.requests.back(), ISC_AUDIODEC_PAUSE_REQ);
    chip_.Ready(chan_);  // the chip asks for data: not while paused
    Deliver();
    const auto sentWhilePaused = chip_.received.size();
    engine_.MuteButton();  // sent without resuming
    EXPECT_EQ(chip_.requests.back(), ISC_AUDIO_MUTE_REQ);
    EXPECT_EQ(chip_.received.size(), sentWhilePaused);

    engine_.PauseButton();  // continue
    EXPECT_FALSE(engine_.paused());
    EXPECT_GT(chip_.received.size(), sentWhilePaused);

    engine_.StopButton();
    EXPECT_FALSE(engine_.playing());
    EXPECT_EQ(engine_.last_result(), PlaybackStopped);
    EXPECT_EQ(engine_.start_position(), chip_.received.size());  // the stop offset
    EXPECT_FALSE(view_.volume_enabled);
    EXPECT_FALSE(view_.playing_look);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(chip_.received.size())), chip_.received);
}

TEST_F(StreamEngineTest, SeekRestartsAtTheSliderByte) {
    const Bytes file = PlayOneFile(50000, 4);
    EXPECT_TRUE(view_.track_enabled);  // MP3 streams are seekable
    chip_.Ready(chan_);
    Deliver();
    view_.track_position = 33333;  // the user drags the thumb
    chip_.chunk_starts.clear();
    const std::size_t before = chip_.received.size();
    engine_.SeekReleased();
    EXPECT_TRUE(engine_.playing());
    ASSERT_FALSE(chip_.chunk_starts.empty());
    const Bytes firstAfter(chip_.received.begin() + static_cast<long>(before),
                           chip_.received.begin() + static_cast<long>(before) + 100);
    EXPECT_EQ(firstAfter, Bytes(file.begin() + 33333, file.begin() + 33433));
    // Streamed since the seek, plus the chunk read ahead, plus what is left: the rest of the file.
    const std::size_t held = engine_.procedure().data_ready ? engine_.procedure().data_length : 0;
    EXPECT_EQ(engine_.remaining() + held + (chip_.received.size() - before), file.size() - 33333);

    // A stop after the seek reports where it stopped in the file, not in the restarted stream.
    engine_.StopButton();
    EXPECT_EQ(engine_.start_position(), 33333 + (chip_.received.size() - before));
}

TEST_F(StreamEngineTest, AutoAdvanceWrapsToTheFirstItem) {
    const Bytes a = Random(3000, 5), b = Random(5000, 6);
    AddFile("a.mp3", a);
    AddFile("b.mp3", b);
    engine_.options().auto_advance = true;
    chip_.finish_limit = 3;  // the third stream is left playing
    view_.selected = 1;
    engine_.Play();
    Bytes expected = b;
    expected.insert(expected.end(), a.begin(), a.end());
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(chip_.received, expected);  // b, then the first item after the last, then b again
    EXPECT_TRUE(engine_.playing());
    EXPECT_EQ(view_.selected, 1);
}

TEST_F(StreamEngineTest, MissingAndUnplayableFiles) {
    AddItem("nope.mp3", dir_ + "/nope.mp3");
    view_.selected = 0;
    engine_.Play();
    EXPECT_FALSE(engine_.playing());
    ASSERT_EQ(notifier_.Notices().size(), 1u);
    EXPECT_EQ(notifier_.Notices()[0].text, "Can't open file " + dir_ + "/nope.mp3. No such file or directory");
    EXPECT_EQ(notifier_.Notices()[0].caption, "Error Message");
    EXPECT_FALSE(view_.playing_look);
    EXPECT_TRUE(chip_.requests.empty());

    // A name the classification rejects is not started.
    AddFile("x.mid", {1, 2, 3});
    view_.selected = 1;
    engine_.Play();
    EXPECT_FALSE(engine_.playing());
    EXPECT_TRUE(chip_.requests.empty());
    EXPECT_FALSE(engine_.host_file_open());

    // A folder with a playable name cannot be read as a file.
    ASSERT_EQ(::mkdir((dir_ + "/folder.mp3").c_str(), 0755), 0);
    AddItem("folder.mp3", dir_ + "/folder.mp3");
    view_.selected = 2;
    engine_.Play();
    EXPECT_FALSE(engine_.playing());
    ASSERT_EQ(notifier_.Notices().size(), 2u);
    EXPECT_EQ(notifier_.Notices()[1].text, "Can't open file " + dir_ + "/folder.mp3. Is a directory");

    if (::geteuid() != 0) {  // permissions do not stop root
        const std::string locked = AddFile("locked.mp3", {1, 2, 3});
        ::chmod(locked.c_str(), 0);
        view_.selected = 3;
        engine_.Play();
        EXPECT_FALSE(engine_.playing());
        ASSERT_EQ(notifier_.Notices().size(), 3u);
        EXPECT_EQ(notifier_.Notices()[2].text, "Can't open file " + locked + ". Permission denied");
    }
    EXPECT_TRUE(chip_.requests.empty());
}

TEST_F(StreamEngineTest, Mp4StreamsTheMdatPayloadAndRefusesAFailedProbe) {
    if (!test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const std::string src = test::MakeMedia(
        "engine_lc_stereo_48k.mp4", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac");
    ASSERT_FALSE(src.empty());
    const Bytes mp4 = test::ReadFileBytes(src);
    AddFile("clip.mp4", mp4);
    const auto probe = ProbeMp4Buffer(mp4.data(), mp4.size());
    ASSERT_EQ(probe.result, ProbeOk);
    view_.selected = 0;
    engine_.Play();
    EXPECT_EQ(chip_.received, Bytes(mp4.begin() + probe.raw_offset, mp4.begin() + probe.raw_offset + probe.raw_length));
    ASSERT_GE(chip_.last_config.size(), 12u);
    EXPECT_EQ(chip_.last_config[1], 5);
    EXPECT_EQ(chip_.last_config[3], 2);
    EXPECT_EQ(ReadU32(&chip_.last_config[4]), 48000u);
    EXPECT_FALSE(view_.track_enabled);

    Bytes broken = mp4;
    const auto moov = static_cast<long>(probe.moov_offset);
    broken[moov + 4] = 'x';  // no moov any more
    AddFile("broken.mp4", broken);
    chip_.requests.clear();
    view_.selected = 1;
    engine_.Play();
    EXPECT_FALSE(engine_.playing());
    EXPECT_TRUE(chip_.requests.empty());
    ASSERT_EQ(notifier_.Notices().size(), 1u);
    EXPECT_NE(notifier_.Notices()[0].text.find("broken.mp4"), std::string::npos);
    EXPECT_FALSE(engine_.host_file_open());
}

TEST_F(StreamEngineTest, TextFileIsSpokenWithItsDirectives) {
    const std::string text = "Hello there. This is spoken.\nSecond line.";
    const std::string content = "%French\n%rate 150\n" + text;
    AddFile("hello.txt", Bytes(content.begin(), content.end()));
    view_.selected = 0;
    engine_.Play();
    EXPECT_FALSE(engine_.playing());
    EXPECT_EQ(engine_.last_result(), PlaybackFinished);
    EXPECT_EQ(std::string(chip_.text.begin(), chip_.text.end()), text);
    ASSERT_GE(chip_.last_tts_config.size(), 6u);
    EXPECT_EQ(chip_.last_tts_config[3], 2);  // French
    EXPECT_EQ(ReadU16(&chip_.last_tts_config[4]), 150);
    Bytes wholeConfig = {0, 0, 1, 2, 150, 0};  // 8 kHz, Paul, KORVA, French, 150 wpm
    wholeConfig.resize(28, 0);
    EXPECT_EQ(chip_.last_tts_config, wholeConfig);
    EXPECT_FALSE(view_.track_enabled);
}

TEST_F(StreamEngineTest, PauseMemoryAndResume) {
    const Bytes file = PlayOneFile(20000, 7);
    chip_.Ready(chan_);
    Deliver();
    engine_.PauseMemoryButton();
    EXPECT_FALSE(engine_.playing());
    EXPECT_TRUE(view_.resume_enabled);
    ASSERT_TRUE(engine_.pause_memory().saved);
    const std::uint32_t offset = engine_.pause_memory().start_position;
    EXPECT_EQ(offset, chip_.received.size());

    view_.selected = -1;
    const std::size_t before = chip_.received.size();
    engine_.ResumeButton();
    EXPECT_FALSE(view_.resume_enabled);
    EXPECT_EQ(view_.selected, 0);
    EXPECT_TRUE(engine_.playing());
    const Bytes resumed(chip_.received.begin() + static_cast<long>(before), chip_.received.end());
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed, Bytes(file.begin() + offset, file.begin() + offset + static_cast<long>(resumed.size())));
}

TEST_F(StreamEngineTest, AltCloseEndsThroughTheDrain) {
    const Bytes file = Random(5000, 8);
    AddFile("a.mp3", file);
    engine_.options().alt_close = true;
    view_.selected = 0;
    engine_.Play();
    EXPECT_TRUE(engine_.playing());
    EXPECT_EQ(chip_.empty_chunks, 1);  // the end of the file is an empty data message
    EXPECT_FALSE(engine_.host_file_open());
    chan_.Queue(ISC_AUDIO_PAUSE_IND);  // later, the decoder runs dry
    Deliver();
    EXPECT_FALSE(engine_.playing());
    EXPECT_EQ(engine_.last_result(), PlaybackFinished);
    EXPECT_EQ(chip_.received, file);
    EXPECT_EQ(std::count(chip_.requests.begin(), chip_.requests.end(), ISC_AUDIODEC_CLOSE_REQ), 0);
}

TEST_F(StreamEngineTest, PaddingLogLine) {
    PlayOneFile(20000, 9);
    Bytes progress(16, 0);
    WriteU32(&progress[0], 96000);
    WriteU32(&progress[4], 576);
    chan_.Queue(ISC_AUDIODEC_READY_IND, progress);
    Deliver();
    chan_.Queue(ISC_AUDIODEC_READY_IND, progress);  // same pad count: no second line
    Deliver();
    EXPECT_NE(LogText().find("Padding: 576 samples, after 96000 output samples (96000s)\n"), std::string::npos);
    EXPECT_EQ(LogText().find("Padding", LogText().find("Padding") + 1), std::string::npos);
}

long Count(const std::vector<std::uint16_t>& ids, std::uint16_t id) { return std::count(ids.begin(), ids.end(), id); }

// Seek, Play with a new selection and Pause Mem, each pressed three times while the
// first stop still waits behind an exchange: the stream is never given up on the
// host side; the one stop goes out when the exchange is done and the chip ends it.
TEST_F(StreamEngineTest, RepeatedSeekPlayAndPauseMemNeverGiveTheStreamUp) {
    const Bytes a = Random(50000, 11), b = Random(30000, 12);
    AddFile("a.mp3", a);
    AddFile("b.mp3", b);
    chip_.auto_ready = false;
    enum class Action { Seek, PlayOther, PauseMem };
    for (Action action : {Action::Seek, Action::PlayOther, Action::PauseMem}) {
        SCOPED_TRACE(static_cast<int>(action));
        chan_.ClearSent();
        view_.selected = 0;
        chip_.hold = true;
        engine_.Play();
        ASSERT_EQ(chip_.held.size(), 1u);  // the leading speech stop is under way
        for (int i = 1; i <= 3; ++i) {
            switch (action) {
                case Action::Seek:
                    view_.track_position = 1000u * static_cast<std::uint32_t>(i);
                    engine_.SeekReleased();
                    break;
                case Action::PlayOther:
                    view_.selected = i % 2;  // b, a, b
                    engine_.SelectionChanged();
                    engine_.Play();
                    break;
                case Action::PauseMem: engine_.PauseMemoryButton(); break;
            }
            EXPECT_TRUE(engine_.playing()) << "given up after " << i;
        }
        const std::size_t before = chip_.received.size();
        chip_.Release(chan_);
        Deliver(50);
        EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_STOP_REQ), 1);
        if (action == Action::PauseMem) {
            EXPECT_FALSE(engine_.playing());
            EXPECT_EQ(engine_.last_result(), PlaybackStopped);
            EXPECT_TRUE(engine_.pause_memory().saved);
            continue;
        }
        // The chip ended the stream and the last request's restart runs.
        ASSERT_TRUE(engine_.playing());
        EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_CONFIG_REQ), 2);
        const Bytes restarted(chip_.received.begin() + static_cast<long>(chip_.stream_base), chip_.received.end());
        ASSERT_GE(restarted.size(), 100u);
        const Bytes expected = action == Action::Seek ? Bytes(a.begin() + 3000, a.begin() + 3000 + 100)
                                                      : Bytes(b.begin(), b.begin() + 100);
        EXPECT_EQ(Bytes(restarted.begin(), restarted.begin() + 100), expected);
        EXPECT_GT(chip_.received.size(), before);
        engine_.StopButton();
        Deliver(50);
        ASSERT_FALSE(engine_.playing());
    }
}

// The timing of a busy machine: the chip answers a seek's stop before the seek's own
// call returns, so that stream has ended and the seek's restart runs at once; the next
// quick seeks then find a stop under way again and only move the one restart to come.
TEST_F(StreamEngineTest, ASeekWhoseStopIsAnsweredAtOnceRestartsAndLaterSeeksCoalesce) {
    const Bytes a = PlayOneFile(50000, 18);
    chip_.Ready(chan_);
    Deliver();
    chan_.ClearSent();

    view_.track_position = 20000;
    engine_.SeekReleased();  // stop sent, answered and the restart started in this call
    EXPECT_TRUE(engine_.playing());
    EXPECT_FALSE(engine_.restart_pending());
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_STOP_REQ), 1);
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_CONFIG_REQ), 1);

    chip_.hold = true;  // the restarted stream's exchanges wait from here on
    for (std::uint32_t position : {30000u, 10000u, 40000u}) {
        view_.track_position = position;
        engine_.SeekReleased();
        EXPECT_TRUE(engine_.playing());
        EXPECT_TRUE(engine_.restart_pending());
    }
    chip_.Release(chan_);
    Deliver(50);
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_STOP_REQ), 2);
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_CONFIG_REQ), 2);
    ASSERT_TRUE(engine_.playing());
    const Bytes restarted(chip_.received.begin() + static_cast<long>(chip_.stream_base), chip_.received.end());
    ASSERT_GE(restarted.size(), 100u);
    EXPECT_EQ(Bytes(restarted.begin(), restarted.begin() + 100), Bytes(a.begin() + 40000, a.begin() + 40100));
    engine_.StopButton();
    Deliver(50);
    EXPECT_FALSE(engine_.playing());
}

TEST_F(StreamEngineTest, OnlyASecondStopAfterAnUnansweredStopRequestGivesUp) {
    AddFile("a.mp3", Random(50000, 13));
    chip_.auto_ready = false;
    view_.selected = 0;

    // The stop waits behind the leading speech stop: Stop again does not drop it.
    chip_.hold = true;
    engine_.Play();
    engine_.StopButton();
    engine_.StopButton();
    EXPECT_TRUE(engine_.playing());
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_STOP_REQ), 0);
    chip_.Release(chan_);
    Deliver(50);
    EXPECT_FALSE(engine_.playing());
    EXPECT_EQ(engine_.last_result(), PlaybackStopped);
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_STOP_REQ), 1);  // the chip got its stop

    // The stop goes out and is never answered: the second Stop gives the stream up,
    // and a Seek or Pause Mem between the two does not.
    chip_.answer_stop = false;
    chan_.ClearSent();
    engine_.Play();
    Deliver(50);
    engine_.StopButton();
    ASSERT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_STOP_REQ), 1);
    EXPECT_TRUE(engine_.playing());
    engine_.SeekReleased();
    engine_.PauseMemoryButton();
    EXPECT_TRUE(engine_.playing());
    engine_.StopButton();
    EXPECT_FALSE(engine_.playing());
    EXPECT_EQ(engine_.last_result(), PlaybackStopped);
    EXPECT_FALSE(engine_.host_file_open());
    EXPECT_FALSE(view_.playing_look);

    // The next Play starts afresh.
    chip_.answer_stop = true;
    chan_.ClearSent();
    engine_.Play();
    Deliver(50);
    EXPECT_TRUE(engine_.playing());
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_CONFIG_REQ), 1);
    engine_.StopButton();
    ASSERT_FALSE(engine_.playing());

    // Once the link has lost its port, nothing can answer: a second Stop gives up
    // even a stop that could not go out.
    bool lost = false;
    engine_.options().link_lost = [&] { return lost; };
    chip_.hold = true;
    engine_.Play();
    lost = true;
    engine_.SeekReleased();
    engine_.PauseMemoryButton();
    EXPECT_TRUE(engine_.playing());
    engine_.StopButton();
    EXPECT_FALSE(engine_.playing());
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_STOP_REQ), 1);  // only the earlier stream's
    chip_.held.clear();
}

// The board leaves an exchange unanswered (a decode, a pause or a volume request), so
// the stop asked behind it can never go out. A Stop pressed once that stop has waited a
// second, whoever asked for it, gives the stream up; the answer that comes late after
// all is dropped, and the next stream configures and plays.
TEST_F(StreamEngineTest, AStopWaitingASecondBehindAnUnansweredExchangeIsGivenUp) {
    AddFile("a.mp3", Random(50000, 21));
    AddFile("b.mp3", Random(50000, 22));
    auto now = std::chrono::steady_clock::time_point{};
    engine_.options().clock = [&] { return now; };
    chip_.auto_ready = false;
    enum class Exchange { Decode, Pause, Volume };
    enum class Asker { Stop, Seek, PauseMem, PlayOther };
    struct Case {
        Exchange exchange;
        Asker asker;
    };
    for (const Case c :
         {Case{Exchange::Decode, Asker::Stop}, Case{Exchange::Pause, Asker::Stop}, Case{Exchange::Volume, Asker::Seek},
          Case{Exchange::Decode, Asker::PauseMem}, Case{Exchange::Decode, Asker::PlayOther}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.exchange) << "/" << static_cast<int>(c.asker));
        view_.selected = 0;
        engine_.Play();
        Deliver(50);
        ASSERT_TRUE(engine_.playing());
        chan_.ClearSent();
        chip_.hold = true;
        switch (c.exchange) {
            case Exchange::Decode:
                chip_.Ready(chan_);
                Deliver(50);
                break;
            case Exchange::Pause: engine_.PauseButton(); break;
            case Exchange::Volume: engine_.VolumeReleased(20); break;
        }
        ASSERT_EQ(chip_.held.size(), 1u);
        switch (c.asker) {
            case Asker::Stop: engine_.StopButton(); break;
            case Asker::Seek:
                view_.track_position = 1000;
                engine_.SeekReleased();
                break;
            case Asker::PauseMem: engine_.PauseMemoryButton(); break;
            case Asker::PlayOther:
                view_.selected = 1;
                engine_.SelectionChanged();
                engine_.Play();
                break;
        }
        now += kStopGiveUpAfter - std::chrono::milliseconds(1);
        engine_.StopButton();
        EXPECT_TRUE(engine_.playing()) << "given up before a second";
        // Seek, another selection and Pause Mem never give up, however long it waits.
        now += std::chrono::seconds(10);
        view_.track_position = 2000;
        engine_.SeekReleased();
        engine_.SelectionChanged();
        engine_.Play();
        engine_.PauseMemoryButton();
        EXPECT_TRUE(engine_.playing());
        engine_.StopButton();
        EXPECT_FALSE(engine_.playing());
        EXPECT_FALSE(engine_.host_file_open());
        EXPECT_FALSE(view_.playing_look);
        EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_STOP_REQ), 0);

        // The held answer arrives after the next stream's first request.
        chan_.ClearSent();
        view_.selected = 0;
        engine_.Play();
        chip_.Release(chan_);
        Deliver(50);
        EXPECT_TRUE(engine_.playing());
        EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_CONFIG_REQ), 1);
        chip_.Ready(chan_);
        Deliver(50);
        EXPECT_GE(Count(chan_.SentIds(), ISC_AUDIODEC_DECODE_REQ), 1);
        engine_.StopButton();
        Deliver(50);
        ASSERT_FALSE(engine_.playing());
        EXPECT_EQ(engine_.last_result(), PlaybackStopped);
    }
}

// The board answers stops 300 ms late: Stop, Stop (given up) and Play come at once, and
// the answer reaches the new stream while it waits for its speech stop. It is traced as
// late and dropped; the new stream sends its configuration and plays.
TEST_F(StreamEngineTest, ALateAnswerToAGivenUpStreamIsDroppedNotTakenByTheNext) {
    const Bytes b = Random(30000, 24);
    AddFile("a.mp3", Random(50000, 23));
    AddFile("b.mp3", b);
    chip_.auto_ready = false;
    view_.selected = 0;
    engine_.Play();
    chip_.Ready(chan_);
    Deliver(50);
    chip_.answer_stop = false;
    engine_.StopButton();
    engine_.StopButton();
    ASSERT_FALSE(engine_.playing());

    chan_.ClearSent();
    chip_.hold = true;  // the new stream's speech stop is under way when the late answer comes
    view_.selected = 1;
    engine_.Play();
    chan_.Queue(ISC_AUDIODEC_STOP_RESP, Bytes(16, 0));
    chip_.Release(chan_);
    Deliver(50);
    ASSERT_TRUE(engine_.playing());
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_CONFIG_REQ), 1);
    chip_.Ready(chan_);
    Deliver(50);
    const Bytes streamed(chip_.received.begin() + static_cast<long>(chip_.stream_base), chip_.received.end());
    ASSERT_GE(streamed.size(), 100u);
    EXPECT_EQ(Bytes(streamed.begin(), streamed.begin() + 100), Bytes(b.begin(), b.begin() + 100));
    EXPECT_NE(trace_.find("ISC_AUDIODEC_STOP_RESP"), std::string::npos);
    EXPECT_NE(trace_.find(std::string(kLateAnswerNote) + "\r\n"), std::string::npos) << trace_;

    // The next stream's own stop answer is its own again.
    chip_.answer_stop = true;
    engine_.StopButton();
    Deliver(50);
    EXPECT_FALSE(engine_.playing());
    EXPECT_EQ(engine_.last_result(), PlaybackStopped);
    EXPECT_EQ(engine_.start_position(), streamed.size());
}

// What follows a stream is what was last asked for: a Stop or a seek that comes while
// the stream is closing at its end wins over auto advance, and Stop drops a pending
// seek's restart.
TEST_F(StreamEngineTest, StopOrSeekAtTheEndOfAStreamWinsOverAutoAdvance) {
    const Bytes a = Random(3000, 16);
    AddFile("a.mp3", a);
    AddFile("b.mp3", Random(3000, 17));
    engine_.options().auto_advance = true;
    chip_.auto_ready = false;
    // Plays a to its end; the chip has not answered the final stop yet.
    const auto playToTheEndsStop = [&] {
        chip_.answer_stop = false;
        view_.selected = 0;
        engine_.Play();
        chip_.Ready(chan_);
        Deliver(50);
        chip_.Ready(chan_);
        Deliver(50);  // the close, the finished indication, the stop
        ASSERT_TRUE(engine_.playing());
        ASSERT_TRUE(playback_stop_unanswered(engine_.procedure()));
        chan_.ClearSent();
    };
    const auto answerTheStop = [&] {
        chip_.answer_stop = true;
        chan_.Queue(ISC_AUDIODEC_STOP_RESP, Bytes(16, 0));
        Deliver(50);
    };

    playToTheEndsStop();
    engine_.StopButton();
    answerTheStop();
    EXPECT_FALSE(engine_.playing());
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_CONFIG_REQ), 0);
    EXPECT_EQ(view_.selected, 0);
    EXPECT_FALSE(view_.playing_look);

    playToTheEndsStop();
    view_.track_position = 100;
    engine_.SeekReleased();
    const std::size_t before = chip_.received.size();
    answerTheStop();
    EXPECT_TRUE(engine_.playing());
    EXPECT_EQ(view_.selected, 0);  // the same file again, from the seek's byte
    ASSERT_GT(chip_.received.size(), before + 100);
    EXPECT_EQ(Bytes(chip_.received.begin() + static_cast<long>(before),
                    chip_.received.begin() + static_cast<long>(before) + 100),
              Bytes(a.begin() + 100, a.begin() + 200));
    EXPECT_TRUE(view_.playing_look);
    engine_.StopButton();
    Deliver(50);
    ASSERT_FALSE(engine_.playing());

    // A seek, then Stop before the stop went out: no restart.
    chip_.hold = true;
    engine_.Play();
    view_.track_position = 100;
    engine_.SeekReleased();
    engine_.StopButton();
    EXPECT_TRUE(engine_.playing());
    chan_.ClearSent();
    chip_.Release(chan_);
    Deliver(50);
    EXPECT_FALSE(engine_.playing());
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_CONFIG_REQ), 1);  // only the stream that was stopped
    EXPECT_FALSE(view_.playing_look);
}

TEST_F(StreamEngineTest, AStreamEndedByTheBoardWhilePausedLeavesPlayStartingAfresh) {
    PlayOneFile(50000, 14);
    Deliver(50);
    engine_.PauseButton();
    Deliver(50);
    ASSERT_TRUE(engine_.paused());
    chip_.Gpio(chan_, 0);  // the board's button ends the stream
    Deliver(50);
    ASSERT_FALSE(engine_.playing());
    EXPECT_EQ(engine_.last_result(), PlaybackGpioEvent0);
    EXPECT_FALSE(engine_.paused());

    chan_.ClearSent();
    engine_.Play();  // a new stream, not a resume of the ended one
    EXPECT_TRUE(engine_.playing());
    EXPECT_FALSE(engine_.paused());
    EXPECT_TRUE(view_.playing_look);
    Deliver(50);
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_CONFIG_REQ), 1);
    EXPECT_EQ(Count(chan_.SentIds(), ISC_AUDIODEC_PAUSE_REQ), 0);
}

// Every stream starts with no file information: the log of a text file played
// after an MP3 whose rate was known says rate 1; a seek keeps what is known.
TEST_F(StreamEngineTest, EachStreamStartsWithoutTheLastFilesInformation) {
    namespace off = info_offset;
    chip_.info[off::flags] = 1;
    chip_.info[off::sample_rate_index] = 7;  // 44100 Hz
    const std::string mp3 = AddFile("a.mp3", Random(20000, 15));
    const std::string content = "Spoken text.";
    const std::string text = AddFile("t.txt", Bytes(content.begin(), content.end()));
    const std::string closeText = "File Close: " + text + "\nLength: 0s\nSample Rate: 1Hz\n\n";

    // After a finished stream.
    view_.selected = 0;
    engine_.Play();
    ASSERT_EQ(engine_.last_result(), PlaybackFinished);
    ASSERT_NE(LogText().find("File Close: " + mp3 + "\nLength: 0s\nSample Rate: 44100Hz"), std::string::npos);
    view_.selected = 1;
    engine_.Play();
    ASSERT_EQ(engine_.last_result(), PlaybackFinished);
    EXPECT_NE(LogText().find(closeText), std::string::npos) << LogText();

    // After Play with a new selection, and across a seek.
    std::remove((dir_ + "/" + kPlaybackLogFileName).c_str());
    chip_.auto_ready = false;
    chip_.ready_count = 0;  // the next ready offers the information again
    view_.selected = 0;
    engine_.Play();
    chip_.Ready(chan_);
    Deliver(50);
    ASSERT_EQ(engine_.track_info().Copy().SampleRateHz(), 44100u);
    view_.track_position = 5000;
    engine_.SeekReleased();
    Deliver(50);
    ASSERT_TRUE(engine_.playing());
    EXPECT_EQ(engine_.track_info().Copy().SampleRateHz(), 44100u);
    chip_.auto_ready = true;
    view_.selected = 1;
    engine_.SelectionChanged();
    engine_.Play();
    Deliver(50);
    ASSERT_FALSE(engine_.playing());
    const std::string log = LogText();
    // The seek's close and the last one both knew the rate.
    const std::string closeMp3 = "File Close: " + mp3 + "\nLength: 0s\nSample Rate: 44100Hz";
    const auto first = log.find(closeMp3);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(closeMp3, first + 1), std::string::npos) << log;
    EXPECT_NE(log.find(closeText), std::string::npos) << log;
}

// A tagged stream has its lines cleared when it ends: its "File Close" line still
// gives the rate and seconds the chip reported, however it was stopped, and Pause Mem
// keeps its information.
TEST_F(StreamEngineTest, AStoppedTaggedStreamLogsTheReportedRateAndLength) {
    namespace off = info_offset;
    Bytes& info = chip_.info;
    info[off::flags] = 1;
    info[off::codec_type] = 1;
    info[off::sample_rate_index] = 7;  // 44100 Hz
    info[off::metadata_type] = 2;
    std::memcpy(&info[off::title + 2], "Title", 5);
    const std::string path = AddFile("song.mp3", Random(50000, 19));
    chip_.auto_ready = false;
    enum class End { Stop, Gpio, PauseMem };
    for (End end : {End::Stop, End::Gpio, End::PauseMem}) {
        SCOPED_TRACE(static_cast<int>(end));
        std::remove((dir_ + "/" + kPlaybackLogFileName).c_str());
        view_.selected = 0;
        engine_.Play();
        Bytes progress(16, 0);
        WriteU32(&progress[0], 44100 * 9 + 5);  // samples played
        progress[12] = 3;                       // information available
        chan_.Queue(ISC_AUDIODEC_READY_IND, progress);
        Deliver(50);
        ASSERT_TRUE(engine_.track_info().MetadataShown());
        switch (end) {
            case End::Stop: engine_.StopButton(); break;
            case End::Gpio: chip_.Gpio(chan_, 0); break;
            case End::PauseMem: engine_.PauseMemoryButton(); break;
        }
        Deliver(50);
        ASSERT_FALSE(engine_.playing());
        EXPECT_EQ(LogText(), "File Open: " + path + "\nFile Close: " + path + "\nLength: 9s\nSample Rate: 44100Hz\n\n");
        EXPECT_EQ(engine_.track_info().TrackName(), "");  // the lines were cleared after
    }
    ASSERT_TRUE(engine_.pause_memory().saved);
    EXPECT_EQ(engine_.pause_memory().info.SampleRateHz(), 44100u);
}

// Resume of a tagged ADIF or raw MP4 bitstream sends the configuration kept with its
// pause memory, not one made afresh from the file and today's settings.
TEST_F(StreamEngineTest, ResumeOfAnAdifOrRawMp4StreamSendsTheSavedConfiguration) {
    namespace off = info_offset;
    Bytes& info = chip_.info;
    info[off::flags] = 1;
    info[off::codec_type] = 2;
    info[off::channels] = 1;
    info[off::sample_rate_index] = 4;  // 22050 Hz
    info[off::object_type] = 2;
    info[off::metadata_type] = 2;
    std::memcpy(&info[off::title + 2], "Title", 5);
    AddFile("a.aac", Random(40000, 20));
    chip_.auto_ready = false;
    for (const std::uint8_t fileType : {FileAdif, FileRawMp4}) {
        SCOPED_TRACE(static_cast<int>(fileType));
        info[off::file_type] = fileType;
        engine_.options().combo1128_enabled = false;
        chip_.ready_count = 0;  // the first ready offers the information
        view_.selected = 0;
        engine_.Play();
        const Bytes first = chip_.last_config;
        ASSERT_GE(first.size(), 12u);
        chip_.Ready(chan_);
        Deliver(50);
        ASSERT_TRUE(engine_.track_info().MetadataShown());
        engine_.PauseMemoryButton();
        Deliver(50);
        ASSERT_FALSE(engine_.playing());
        ASSERT_TRUE(engine_.pause_memory().saved);

        engine_.options().combo1128_enabled = true;  // a configuration made now would differ
        engine_.ResumeButton();
        ASSERT_TRUE(engine_.playing());
        Bytes expected = first;
        if (fileType == FileAdif) {
            expected[1] = 5;
            expected[3] = 1;
            WriteU32(&expected[4], 22050);
            expected[8] = 2;
        }
        EXPECT_EQ(chip_.last_config, expected);
        engine_.StopButton();
        Deliver(50);
        ASSERT_FALSE(engine_.playing());
    }
}

TEST_F(StreamEngineTest, VolumeAdjustsTheGainAndSendsTheDifference) {
    dac_.set_gain(0);
    engine_.Setup();
    PlayOneFile(20000, 10);
    engine_.VolumeReleased(18 + 6);  // six steps quieter than the start position (18)
    EXPECT_EQ(dac_.gain(), -6);
    const auto sent = chan_.Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(ReadU16(sent.back().data() + 2), ISC_AUDIO_VOLUME_REQ);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(sent.back().data() + 4)), -6);
}

}  // namespace
}  // namespace hostdeck
