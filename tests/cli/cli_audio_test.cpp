// hostdeck-cli probe and play, against files made with ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/background_command.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/test_media.h"

namespace hostdeck::test {
namespace {

// The command line starts with the path of the tool built with these tests, so a shell can run it
// directly.
std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliProbe, Mp4FieldsAgreeWithFfprobe) {
    const auto mp4 = Mp4Aac();
    // The media is made with ffmpeg at test time, so the test is skipped rather than failed when
    // ffmpeg is missing.
    if (!mp4) GTEST_SKIP() << "ffmpeg could not make the MP4";
    const auto r = RunCommand(Cli("probe " + *mp4));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const auto ff = Probe(*mp4);
    EXPECT_TRUE(Contains(r.out, "play: MPEG4")) << r.out;
    EXPECT_TRUE(Contains(r.out, "mp4 probe: ok")) << r.out;
    // The expected values come from ffprobe, and the trailing newline makes the match cover the
    // whole value, not just a prefix.
    EXPECT_TRUE(Contains(r.out, "  sample_rate: " + ff.at("sample_rate") + "\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  channels: " + ff.at("channels") + "\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  raw_offset: ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  raw_length: ")) << r.out;
}

TEST(CliProbe, UnplayableAndMissingFilesFail) {
    struct Case {
        std::string args;
        int exitCode;
        const char* expected;
    };
    // Exit code 1 means a file could not be played or opened; exit code 2 means the command line
    // itself was wrong.
    const Case cases[] = {
        {"probe /etc/hostname", 1, "play: not playable"},
        {"probe /nonexistent/x.mp3", 1, "Can't open file /nonexistent/x.mp3. No such file or directory"},
        {"probe", 2, "usage"},
    };
    for (const auto& c : cases) {
        const auto r = RunCommand(Cli(c.args));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
        EXPECT_TRUE(Contains(r.out, c.expected)) << c.args << "\n" << r.out;
    }
}

TEST(CliPlay, TaggedMp3PlaysWithItsTrackLines) {
    const auto mp3 = TaggedMp3WithPicture();
    if (!mp3) GTEST_SKIP() << "ffmpeg could not make the MP3";
    const test::ScratchDir dir("cli-play");
    // The command runs inside the scratch folder, so the relative names given to --art and --log
    // are created there.
    const auto r = RunCommand(Cli("play --simulate --art cover.jpg --log play.log " + *mp3), 60, dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "type: MP3, 44.1 kHz, 128 kbps, mono")) << r.out;
    EXPECT_TRUE(Contains(r.out, std::string("title: ") + kMediaTitle)) << r.out;
    EXPECT_TRUE(Contains(r.out, std::string("artist: ") + kMediaArtist)) << r.out;
    EXPECT_TRUE(Contains(r.out, "track: Track 3 of 12")) << r.out;
    EXPECT_TRUE(Contains(r.out, "album art: cover.jpg")) << r.out;
    EXPECT_TRUE(Contains(r.out, "finished ")) << r.out;
    const std::filesystem::path folder(dir.Path());
    EXPECT_GT(std::filesystem::file_size(folder / "cover.jpg"), 0u);
    EXPECT_TRUE(Contains(FileText((folder / "play.log").string()), "File Open: ")) << r.out;
    // Only what was asked for: the stream pages' own file names stay out of the folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "log_file.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "audio_image_file.jpg"));
}

TEST(CliPlay, TrackTextsPrintAsUtf8) {
    // ID3v2.4 keeps the title in UTF-8; the chip hands it over as Windows-1252 bytes.
    const std::string mp3 = MakeMedia("utf8_title.mp3",
                                      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a libmp3lame "
                                      "-b:a 128k -ac 1 -id3v2_version 4 -metadata title='\xC3\x9Cn\xC3\xAF"
                                      "code' -f mp3");
    if (mp3.empty()) GTEST_SKIP() << "ffmpeg could not make the MP3";
    const test::ScratchDir dir("cli-play");
    const auto r = RunCommand(Cli("play --simulate " + mp3), 60, dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The printed title must hold the same UTF-8 bytes that were written into the tag.
    EXPECT_TRUE(Contains(r.out,
                         "title: \xC3\x9Cn\xC3\xAF"
                         "code\n"))
        << r.out;
}

TEST(CliPlay, MissingFileIsReportedAndTheRestStillPlays) {
    const auto mp3 = TaggedMp3WithPicture();
    if (!mp3) GTEST_SKIP() << "ffmpeg could not make the MP3";
    const test::ScratchDir dir("cli-play");
    const auto r = RunCommand(Cli("play --simulate /nonexistent/a.mp3 " + *mp3), 60, dir.Path());
    // A single missing file makes the overall exit code 1, but the next file on the command line
    // is still played to the end.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(Contains(r.out, "Can't open file /nonexistent/a.mp3.")) << r.out;
    EXPECT_TRUE(Contains(r.out, "finished " + *mp3)) << r.out;
}

TEST(CliPlay, InterruptStopsTheStreamThroughTheProcedure) {
    const auto mp3 = TaggedMp3WithPicture();
    if (!mp3) GTEST_SKIP() << "ffmpeg could not make the MP3";
    // Real-time board: the one-second file is still playing when the interrupt comes,
    // sent once the command has printed the track's lines (at most 10 s of polling):
    // an interrupt right after "playing" let the track's lines come between
    // "stopping" and "stopped".
    const test::ScratchDir dir("cli-play");
    // The shell starts the command in the background with its output going to a temporary file. It
    // polls every 0.05 s, up to 200 times (10 s), for a line starting with "track: ". It then
    // sends SIGINT, waits for the command, prints its output and exits with the command's own
    // status.
    const auto r = RunCommand("sh -c 'out=$(mktemp); " + Cli("play --simulate --realtime " + *mp3) +
                                  " >$out 2>&1 & pid=$!; n=0; "
                                  "until grep -q \"^track: \" $out || [ $n -ge 200 ]; do sleep 0.05; n=$((n+1)); done; "
                                  "kill -INT $pid; wait $pid; code=$?; cat $out; rm -f $out; exit $code'",
                              60, dir.Path());
    // 130 is the shell's status for a process ended by SIGINT: 128 plus signal 2.
    EXPECT_EQ(r.exitCode, 130) << r.out;
    // "stopping" must be followed directly by "stopped", with no track lines printed in between.
    EXPECT_TRUE(Contains(r.out, "stopping\nstopped ")) << r.out;
}

}  // namespace
}  // namespace hostdeck::test
