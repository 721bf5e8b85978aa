// The stream engine playing file after file against the virtual board at full
// speed over the real serial link, with seeks, pauses, mutes and stops at random
// moments, and files the engine must refuse. Every stream must end as its action
// dictates within a bounded wait; the process's resident memory, open
// descriptors and threads must stay flat over the run.
//
// 200 files by default; HOSTDECK_LONG_FORM=1 plays 2,000 (scripts/soak.sh).
// The seed is printed; HOSTDECK_SOAK_SEED=<seed> replays a run.
// Under AddressSanitizer resident memory says nothing (freed blocks sit in its
// quarantine, shadow memory grows with use): there only results, descriptors
// and threads are checked.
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
#include "support/board_under_test.h"
#include "support/recording_notifier.h"
#include "support/run_command.h"
#include "support/test_media.h"
#include "support/waking_owner.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOSTDECK_SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTDECK_SOAK_UNDER_ASAN 1
#endif
#endif
#ifndef HOSTDECK_SOAK_UNDER_ASAN
#define HOSTDECK_SOAK_UNDER_ASAN 0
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

enum class Action { None, Seek, PauseAndResume, Mute, Stop };
const char* ActionName(Action a) {
    switch (a) {
        case Action::None: return "none";
        case Action::Seek: return "seek";
        case Action::PauseAndResume: return "pause/resume";
        case Action::Mute: return "mute";
        case Action::Stop: return "stop";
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
        char tmpl[] = "/tmp/hostdeck-soak-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;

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
    void TearDown() override {
        if (!dir_.empty()) test::RunCommand("rm -rf '" + dir_ + "'");
    }

    std::string dir_;
    std::vector<SoakFile> files_;
};

TEST_F(StreamSoak, FilesBackToBackEndAsTheirActionsSayAndResourcesStayFlat) {
    const int total = FilesToPlay();
    const std::uint64_t seed = SoakSeed();
    std::printf("[ soak     ] %d files, seed %llu (HOSTDECK_SOAK_SEED=%llu replays it)%s\n", total,
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed),
                HOSTDECK_SOAK_UNDER_ASAN ? "; AddressSanitizer: memory not checked" : "");
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    board::VirtualBoard vboard;  // time scale 0: full speed
    std::string error;
    ASSERT_TRUE(vboard.Start(&error)) << error;
    test::RecordingNotifier notifier;
    test::WakingOwner arrivals;
    SerialLink link(&arrivals, vboard.PortPath(), 922000, notifier);
    std::string trace;
    SoakView view(trace);

    std::vector<ResourceSample> samples;
    int finished = 0, stopped = 0, refused = 0, seeks = 0, pauses = 0, mutes = 0;
    std::string failure;  // the first stream that went wrong, with what replays it
    const auto started = Clock::now();
    {
        StreamEngine engine(view, notifier);
        engine.options().work_dir = dir_;
        engine.options().evaluation = false;
        engine.Activate(&link, &trace, nullptr);
        engine.Setup();

        for (int n = 0; n < total && failure.empty(); ++n) {
            const SoakFile& file = files_[static_cast<std::size_t>(n) % files_.size()];
            // Each stream draws the same numbers whatever happened before it.
            const Action action = static_cast<Action>(rng() % 5);
            const double moment = unit(rng);  // fraction of the file still to send when acting
            const double seekTo = unit(rng);
            const int pauseRounds = 1 + static_cast<int>(rng() % 3);  // message rounds spent paused
            const auto where = [&] {
                return "file " + std::to_string(n) + " (" + file.name + ", " + ActionName(action) + "), seed " +
                       std::to_string(seed);
            };

            view.target.item = StreamItem{file.name, 0, 1, ""};
            view.target.path = file.path;
            const std::size_t noticesBefore = notifier.Notices().size();
            engine.Play();

            if (file.outcome == Outcome::Refused) {
                if (engine.playing() || engine.host_file_open() || notifier.Notices().size() != noticesBefore + 1)
                    failure = where() + ": a file that cannot be played was not refused with one notice";
                ++refused;
                notifier.Clear();
            } else {
                if (!notifier.Notices().empty()) failure = where() + ": " + notifier.Notices().back().text;
                bool acted = false;
                int expected = PlaybackFinished;
                int pausedRounds = -1;  // rounds left before the resume, while paused
                const auto deadline = Clock::now() + kStreamDeadline;
                while (engine.playing() && Clock::now() < deadline) {
                    if (!acted && engine.remaining() <= moment * static_cast<double>(engine.total_length())) {
                        acted = true;
                        switch (action) {
                            case Action::None: break;
                            case Action::Seek:
                                if (!engine.seekable()) break;
                                view.SetTrackPosition(static_cast<std::uint32_t>(
                                    seekTo * static_cast<double>(engine.total_length())));
                                engine.SeekReleased();
                                ++seeks;
                                break;
                            case Action::PauseAndResume:
                                engine.PauseButton();
                                pausedRounds = pauseRounds;
                                ++pauses;
                                break;
                            case Action::Mute:
                                engine.MuteButton();
                                ++mutes;
                                break;
                            case Action::Stop:
                                // A stream the chip has already finished ends as finished.
                                if (engine.procedure().result == 0) expected = PlaybackStopped;
                                engine.StopButton();
                                break;
                        }
                        continue;
                    }
                    if (pausedRounds == 0 && engine.paused()) engine.PauseButton();
                    if (pausedRounds >= 0) --pausedRounds;
                    arrivals.WaitForMore(std::chrono::milliseconds(20));
                    engine.OnMessage();
                    if (view.info_timer) engine.OnTimer();
                }
                if (failure.empty() && engine.playing()) {
                    failure = where() + ": the stream did not end within " +
                              std::to_string(kStreamDeadline.count()) + " s";
                    engine.StopButton();
                    engine.StopButton();  // gives up a stop the board never answers
                } else if (failure.empty() && engine.last_result() != expected) {
                    failure = where() + ": ended " + ResultName(engine.last_result()) + ", expected " +
                              ResultName(expected);
                }
                if (failure.empty() && engine.host_file_open()) failure = where() + ": the host file stayed open";
                // A stream left alone that finished must have taken the whole file to the board.
                if (failure.empty() && action == Action::None && engine.last_result() == PlaybackFinished) {
                    std::uint64_t toBoard = 0;
                    for (const auto& m : vboard.ReceivedMessages()) toBoard += m.size();
                    if (engine.remaining() != 0 || toBoard < engine.total_length())
                        failure = where() + ": finished with " + std::to_string(engine.remaining()) +
                                  " bytes unsent, " + std::to_string(toBoard) + " bytes to the board of " +
                                  std::to_string(engine.total_length());
                }
                (engine.last_result() == PlaybackStopped ? stopped : finished)++;
            }
            // The board keeps a record of every message for tests; this one reads none.
            vboard.ClearRecord();

            if ((n + 1) % kSampleEvery == 0) {
                samples.push_back(SampleResources(n + 1));
                const auto& s = samples.back();
                std::printf("[ soak     ] after %4d files: VmRSS %ld kB, %d descriptors, %ld threads\n", s.files,
                            s.rss_kb, s.fds, s.threads);
                std::fflush(stdout);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    BindSequencerIo(nullptr, nullptr, nullptr);
    link.Stop();
    vboard.Stop();

    const int played = finished + stopped;
    std::printf("[ soak     ] %d streams (%d finished, %d stopped; %d seeks, %d pauses, %d mutes), %d refused, "
                "%.1f s, %.1f streams/s\n",
                played, finished, stopped, seeks, pauses, mutes, refused, seconds, played / seconds);
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_EQ(played + refused, total);
    ASSERT_GE(samples.size(), 2u) << "too few files to compare two samples";

    // The first sample is taken after warm-up (media, caches, the allocator's pools).
    const ResourceSample& first = samples.front();
    for (const ResourceSample& s : samples) {
        EXPECT_EQ(s.fds, first.fds) << "descriptors after " << s.files << " files (seed " << seed << ")";
        EXPECT_EQ(s.threads, first.threads) << "threads after " << s.files << " files (seed " << seed << ")";
        if (!HOSTDECK_SOAK_UNDER_ASAN) {
            EXPECT_LE(static_cast<double>(s.rss_kb), first.rss_kb * (1.0 + kRssTolerance))
                << "VmRSS after " << s.files << " files, " << first.rss_kb << " kB after " << first.files
                << " (seed " << seed << ")";
        }
    }
}

}  // namespace
}  // namespace hostdeck
