// The stream engine playing file after file against the virtual board at full
// speed over the real serial link, with a seek, pause, mute, stop, another
// selection or Pause Mem / Resume at a random moment of each stream, and files the
// engine must refuse. Every stream must end as its action dictates within a
// bounded wait; the process's resident memory, open descriptors and threads must
// stay flat over the run.
//
// 200 files by default; HOSTDECK_LONG_FORM=1 plays 2,000 (scripts/soak.sh).
// The seed is printed; HOSTDECK_SOAK_SEED=<seed> replays a run.
// Under a sanitizer resident memory says nothing of the program: AddressSanitizer
// keeps freed blocks in its quarantine, ThreadSanitizer's shadow and history grow
// for the first thousand files or so. There only results, descriptors and threads
// are checked.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/passive_stream_view.h"
#include "audio/stream_engine.h"
#include "board/virtual_board.h"
#include "link/serial_link.h"
#include "protocol/catalogue.h"
#include "protocol/isc_message.h"
#include "support/board_under_test.h"
#include "support/recording_notifier.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/test_media.h"
#include "support/waking_owner.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HOSTDECK_SOAK_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HOSTDECK_SOAK_UNDER_SANITIZER 1
#endif
#endif
#ifndef HOSTDECK_SOAK_UNDER_SANITIZER
#define HOSTDECK_SOAK_UNDER_SANITIZER 0
#endif

namespace hostdeck {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShortFormFiles = 200;
constexpr int kLongFormFiles = 2000;
constexpr int kSampleEvery = 100;  // files between two resource samples
constexpr double kRssTolerance = 0.05;
// One second of audio at full speed takes a fraction of a second; this only
// turns a stream that never ends into a named failure.
constexpr auto kStreamDeadline = std::chrono::seconds(30);

// ---- the process's resources --------------------------------------------------------

long StatusField(const char* key) {
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

int OpenDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++n;
    ::closedir(dir);
    return n - 1;  // the directory's own descriptor
}

struct ResourceSample {
    int files = 0;
    long rss_kb = 0;
    int fds = 0;
    long threads = 0;
};

ResourceSample SampleResources(int files) {
    return ResourceSample{files, StatusField("VmRSS"), OpenDescriptors(), StatusField("Threads")};
}

// ---- the material -------------------------------------------------------------------

enum class Outcome { Plays, Refused };

struct SoakFile {
    std::string name;  // the tree item's name: decides how the file is played
    std::string path;
    Outcome outcome = Outcome::Plays;
};

// A page's view: one target at a time; the trace goes to the message box, which
// takes it out of the shared text (as the stream pages do), so it never piles up.
class SoakView : public PassiveStreamView {
public:
    explicit SoakView(std::string& trace) : trace_(trace) {}
    void RefreshMessages() override { trace_.clear(); }
    void StartInfoTimer() override { info_timer = true; }
    void StopInfoTimer() override { info_timer = false; }
    bool info_timer = false;

private:
    std::string& trace_;
};

// What the user does to a stream, once, at a random moment.
enum class Action {
    None,
    Seek,
    PauseAndResume,
    PauseAndStop,
    Mute,
    Stop,
    OtherSelection,
    PauseMemoryAndResume,
    kCount
};
const char* ActionName(Action a) {
    switch (a) {
        case Action::None: return "none";
        case Action::Seek: return "seek";
        case Action::PauseAndResume: return "pause/resume";
        case Action::PauseAndStop: return "pause/stop";
        case Action::Mute: return "mute";
        case Action::Stop: return "stop";
        case Action::OtherSelection: return "play another selection";
        case Action::PauseMemoryAndResume: return "pause mem/resume";
        case Action::kCount: break;
    }
    return "?";
}

const char* ResultName(int r) {
    switch (r) {
        case PlaybackStopped: return "stopped";
        case PlaybackFinished: return "finished";
        case PlaybackGpioEvent0: return "GPIO event 0";
        case PlaybackGpioEvent1: return "GPIO event 1";
        case PlaybackGpioEvent1Modifier: return "GPIO event 1 (modifier)";
        default: return "no result";
    }
}

// The numbers one stream draws, all up front: each stream draws the same whatever
// happened to the ones before it.
struct Plan {
    Action action = Action::None;
    double moment = 0;      // act once no more than this fraction of the file is left to send
    double seek_to = 0;     // fraction of the file
    int paused_rounds = 0;  // message rounds spent paused
    std::size_t other = 0;  // index of the other selection among the playable files
};

int FilesToPlay() {
    const char* longForm = std::getenv("HOSTDECK_LONG_FORM");
    return longForm != nullptr && std::string(longForm) == "1" ? kLongFormFiles : kShortFormFiles;
}

std::uint64_t SoakSeed() {
    if (const char* s = std::getenv("HOSTDECK_SOAK_SEED"); s != nullptr && *s != '\0')
        return std::strtoull(s, nullptr, 0);
    return std::random_device{}();
}

class StreamSoak : public ::testing::Test {
protected:
    void SetUp() override {
        HOSTDECK_SKIP_ON_REAL_BOARD();  // full speed needs the virtual board
        const auto mp3 = test::TaggedMp3WithPicture();
        const auto aac = test::AdtsAac();
        const auto mp4 = test::Mp4Aac();
        if (!mp3 || !aac || !mp4) GTEST_SKIP() << "ffmpeg could not make the media";
        ASSERT_TRUE(scratch_.Valid());

        // Raw IMA ADPCM: any nibbles decode; 12 kB is one second and a half at 16 kHz.
        std::mt19937 bytes(7);
        std::vector<std::uint8_t> adpcm(12 * 1024);
        for (auto& b : adpcm) b = static_cast<std::uint8_t>(bytes());
        ASSERT_TRUE(test::WriteFileBytes(dir_ + "/noise.adp", adpcm));
        const std::string text = "%US_English\n%Paul\n%rate 300\nThe board reads this line. And this one too.\n";
        ASSERT_TRUE(test::WriteFileBytes(dir_ + "/speech.txt", {text.begin(), text.end()}));
        // Bytes named MP4 that hold no movie: the probe refuses them before a stream opens.
        const std::string junk = "these bytes are not an MP4 container at all";
        ASSERT_TRUE(test::WriteFileBytes(dir_ + "/broken.mp4", {junk.begin(), junk.end()}));

        files_ = {
            {"tagged.mp3", *mp3, Outcome::Plays},
            {"tone.aac", *aac, Outcome::Plays},
            {"tone.mp4", *mp4, Outcome::Plays},
            {"noise.adp", dir_ + "/noise.adp", Outcome::Plays},
            {"speech.txt", dir_ + "/speech.txt", Outcome::Plays},
            {"broken.mp4", dir_ + "/broken.mp4", Outcome::Refused},
            {"gone.mp3", dir_ + "/gone.mp3", Outcome::Refused},  // never written: the open fails
        };
    }
    void Soak(double timeScale);

    test::ScratchDir scratch_{"soak"};
    const std::string dir_ = scratch_.Path();
    std::vector<SoakFile> files_;
};

// Drives one engine on one board through the whole run, stream after stream.
class SoakRun {
public:
    SoakRun(StreamEngine& engine, SoakView& view, board::VirtualBoard& board, test::RecordingNotifier& notifier,
            test::WakingOwner& arrivals)
        : engine_(engine), view_(view), board_(board), notifier_(notifier), arrivals_(arrivals) {}

    int finished = 0, stopped = 0, refused = 0;
    int actions[static_cast<int>(Action::kCount)] = {};

    // Plays one file as planned; "" when it ended as it should, else what went wrong
    // and what the board saw of it.
    std::string Play(const SoakFile& file, const std::vector<const SoakFile*>& playable, const Plan& plan) {
        const std::string wrong = PlayStream(file, playable, plan);
        return wrong.empty() ? wrong : wrong + Conversation();
    }

private:
    std::string PlayStream(const SoakFile& file, const std::vector<const SoakFile*>& playable, const Plan& plan) {
        Select(file);
        notifier_.Clear();
        engine_.Play();
        if (file.outcome == Outcome::Refused) {
            ++refused;
            if (engine_.playing() || engine_.host_file_open() || notifier_.Notices().size() != 1)
                return "a file that cannot be played was not refused with one notice";
            return "";
        }
        // A short file at full speed may stream to its end within Play itself: the
        // loop below then has nothing to do and the checks after it still hold.
        std::string expected_item = file.name;
        int expected = PlaybackFinished;
        bool acted = false, resume_after_stop = false;
        int paused_rounds = -1;  // rounds left before the resume while paused
        const auto deadline = Clock::now() + kStreamDeadline;
        for (;;) {
            while (engine_.playing() && Clock::now() < deadline) {
                if (!acted && engine_.remaining() <= plan.moment * static_cast<double>(engine_.total_length())) {
                    acted = true;
                    bool done = true;
                    // A stream the chip has already finished ends as finished whatever is asked of it.
                    const bool undecided = engine_.procedure().result == 0;
                    switch (plan.action) {
                        case Action::None: break;
                        case Action::Seek:
                            done = engine_.seekable();
                            if (!done) break;
                            view_.SetTrackPosition(
                                static_cast<std::uint32_t>(plan.seek_to * static_cast<double>(engine_.total_length())));
                            engine_.SeekReleased();
                            break;
                        case Action::PauseAndStop:
                            if (undecided) expected = PlaybackStopped;
                            [[fallthrough]];
                        case Action::PauseAndResume:
                            engine_.PauseButton();
                            paused_rounds = plan.paused_rounds;
                            break;
                        case Action::Mute: engine_.MuteButton(); break;
                        case Action::Stop:
                            if (undecided) expected = PlaybackStopped;
                            engine_.StopButton();
                            break;
                        case Action::OtherSelection: {
                            const SoakFile& other = *playable[plan.other % playable.size()];
                            Select(other);
                            expected_item = other.name;
                            engine_.SelectionChanged();
                            engine_.Play();
                            break;
                        }
                        case Action::PauseMemoryAndResume:
                            resume_after_stop = undecided;
                            engine_.PauseMemoryButton();
                            break;
                        case Action::kCount: break;
                    }
                    if (done) ++actions[static_cast<int>(plan.action)];
                    continue;
                }
                if (paused_rounds == 0 && engine_.paused()) {
                    if (plan.action == Action::PauseAndStop)
                        engine_.StopButton();
                    else
                        engine_.PauseButton();
                }
                if (paused_rounds >= 0) --paused_rounds;
                arrivals_.WaitForMore(std::chrono::milliseconds(20));
                engine_.OnMessage();
                if (view_.info_timer) engine_.OnTimer();
            }
            if (engine_.playing() || !resume_after_stop) break;
            // Pause Mem stopped the stream where it was; Resume goes on from there.
            resume_after_stop = false;
            if (engine_.last_result() != PlaybackStopped)
                return std::string("Pause Mem ended it ") + ResultName(engine_.last_result());
            if (!engine_.pause_memory().saved) return "Pause Mem saved nothing";
            engine_.ResumeButton();  // the stream that follows must finish
        }

        if (engine_.playing()) {
            engine_.StopButton();
            engine_.StopButton();  // gives up a stop the board never answers
            return "did not end within " + std::to_string(kStreamDeadline.count()) + " s";
        }
        (engine_.last_result() == PlaybackStopped ? stopped : finished)++;
        if (!notifier_.Notices().empty()) return "notice: " + notifier_.Notices().back().text;
        if (engine_.last_result() != expected)
            return std::string("ended ") + ResultName(engine_.last_result()) + ", expected " + ResultName(expected);
        if (engine_.current_item().name != expected_item)
            return "ended playing " + engine_.current_item().name + ", expected " + expected_item;
        if (engine_.host_file_open()) return "the host file stayed open";
        // A stream left alone that finished must have taken the whole file to the board.
        if (!acted || plan.action == Action::None) {
            std::uint64_t to_board = 0;
            for (const auto& m : board_.ReceivedMessages()) to_board += m.size();
            if (engine_.remaining() != 0 || to_board < engine_.total_length())
                return "finished with " + std::to_string(engine_.remaining()) + " bytes unsent, " +
                       std::to_string(to_board) + " bytes to the board of " + std::to_string(engine_.total_length());
        }
        return "";
    }

    // What the board received and sent since the last stream, to read beside a failure.
    std::string Conversation() {
        const auto names = [](const std::vector<board::VirtualBoard::Message>& messages) {
            std::string out;
            for (const auto& m : messages) out += std::string(" ") + MessageName(MessageIdOf(m.data())).text;
            return out;
        };
        return "\n  board received:" + names(board_.ReceivedMessages()) +
               "\n  board sent:" + names(board_.SentMessages());
    }
    void Select(const SoakFile& file) {
        view_.target.item = StreamItem{file.name, 0, 1, ""};
        view_.target.path = file.path;
    }

    StreamEngine& engine_;
    SoakView& view_;
    board::VirtualBoard& board_;
    test::RecordingNotifier& notifier_;
    test::WakingOwner& arrivals_;
};

// Plays the run against a board whose chip timings are scaled by timeScale (0: as
// fast as it answers) and checks results and resources.
void StreamSoak::Soak(double timeScale) {
    const int total = FilesToPlay();
    const std::uint64_t seed = SoakSeed();
    std::printf("[ soak     ] %d files, time scale %g, seed %llu (HOSTDECK_SOAK_SEED=%llu replays it)%s\n", total,
                timeScale, static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed),
                HOSTDECK_SOAK_UNDER_SANITIZER ? "; sanitizer build: memory not checked" : "");
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<const SoakFile*> playable;
    for (const auto& f : files_)
        if (f.outcome == Outcome::Plays) playable.push_back(&f);

    board::BoardOptions options;
    options.time_scale = timeScale;
    board::VirtualBoard vboard(options);
    std::string error;
    ASSERT_TRUE(vboard.Start(&error)) << error;
    test::RecordingNotifier notifier;
    test::WakingOwner arrivals;
    SerialLink link(&arrivals, vboard.PortPath(), 922000, notifier);
    std::string trace;
    SoakView view(trace);

    std::vector<ResourceSample> samples;
    std::string failure;  // the first stream that went wrong, with what replays it
    int played = 0, refused = 0;
    const auto started = Clock::now();
    {
        StreamEngine engine(view, notifier);
        engine.options().work_dir = dir_;
        engine.options().evaluation = true;  // "Pause Mem" and "Resume" exist
        engine.Activate(&link, &trace, nullptr);
        engine.Setup();
        SoakRun run(engine, view, vboard, notifier, arrivals);

        for (int n = 0; n < total && failure.empty(); ++n) {
            const SoakFile& file = files_[static_cast<std::size_t>(n) % files_.size()];
            Plan plan;
            plan.action = static_cast<Action>(rng() % static_cast<int>(Action::kCount));
            plan.moment = unit(rng);
            plan.seek_to = unit(rng);
            plan.paused_rounds = 1 + static_cast<int>(rng() % 3);
            plan.other = static_cast<std::size_t>(rng() % playable.size());
            const std::string wrong = run.Play(file, playable, plan);
            if (!wrong.empty())
                failure = "file " + std::to_string(n) + " (" + file.name + ", " + ActionName(plan.action) +
                          "): " + wrong + " (HOSTDECK_SOAK_SEED=" + std::to_string(seed) + ")";
            // The board keeps a record of every message for tests; this one reads it per stream.
            vboard.ClearRecord();

            if ((n + 1) % kSampleEvery == 0) {
                samples.push_back(SampleResources(n + 1));
                const auto& s = samples.back();
                std::printf("[ soak     ] after %4d files: VmRSS %ld kB, %d descriptors, %ld threads\n", s.files,
                            s.rss_kb, s.fds, s.threads);
                std::fflush(stdout);
            }
        }
        played = run.finished + run.stopped;
        refused = run.refused;
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::printf("[ soak     ] %d streams (%d finished, %d stopped), %d refused, %.1f s, %.1f streams/s\n", played,
                    run.finished, run.stopped, run.refused, seconds, played / seconds);
        std::printf("[ soak     ] actions:");
        for (int a = 0; a < static_cast<int>(Action::kCount); ++a)
            std::printf(" %s %d%s", ActionName(static_cast<Action>(a)), run.actions[a],
                        a + 1 < static_cast<int>(Action::kCount) ? "," : "\n");
    }
    BindSequencerIo(nullptr, nullptr, nullptr);
    link.Stop();
    vboard.Stop();

    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_EQ(played + refused, total);
    ASSERT_GE(samples.size(), 2u) << "too few files to compare two samples";

    // The first sample is taken after warm-up (media, caches, the allocator's pools).
    const ResourceSample& first = samples.front();
    for (const ResourceSample& s : samples) {
        EXPECT_EQ(s.fds, first.fds) << "descriptors after " << s.files << " files (seed " << seed << ")";
        EXPECT_EQ(s.threads, first.threads) << "threads after " << s.files << " files (seed " << seed << ")";
        if (!HOSTDECK_SOAK_UNDER_SANITIZER) {
            EXPECT_LE(static_cast<double>(s.rss_kb), first.rss_kb * (1.0 + kRssTolerance))
                << "VmRSS after " << s.files << " files, " << first.rss_kb << " kB after " << first.files << " (seed "
                << seed << ")";
        }
    }
}

TEST_F(StreamSoak, FullSpeedFilesEndAsTheirActionsSayAndResourcesStayFlat) { Soak(0.0); }

// A second of audio lasts 20 ms: the chip's decoder runs dry, pauses and stops
// while it is still playing, as with a real board, only faster.
TEST_F(StreamSoak, PacedFilesEndAsTheirActionsSayAndResourcesStayFlat) { Soak(0.02); }

}  // namespace
}  // namespace hostdeck
