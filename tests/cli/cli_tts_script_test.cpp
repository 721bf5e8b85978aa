// hostdeck-cli speak, script run, probe and play against the virtual board, on
// the board's sample material.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/chip/sample_audio.h"
#include "link/trace_file_format.h"
#include "protocol/message_ids.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace hostdeck::test {
namespace {

// Same unquoted command-line builder as in the trace tests.
std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

// Gives each test its own scratch folder, fills its samples subfolder with qz4702-board
// --make-samples, and runs the CLI from that folder so that relative names such as
// sample_plain.isc resolve there.
class CliSamples : public ::testing::Test {
protected:
    void SetUp() override {
        // A scratch folder that could not be made would give the sample maker and every command a
        // bad path, so the test stops here.
        ASSERT_TRUE(scratch_.Valid());
        const auto r = RunCommand(BuiltTool("qz4702-board") + " --make-samples " + dir_.string());
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
    // Sixty-second limit, working directory dir_.
    CommandResult RunInDir(const std::string& args) { return RunCommand(Cli(args), 60, dir_.string()); }

    test::ScratchDir scratch_{"cli"};
    // dir_ is declared after scratch_, so scratch_ is already built when this initializer calls
    // Path(); swapping the two members would read an unconstructed object.
    const std::filesystem::path dir_ = std::filesystem::path(scratch_.Path()) / "samples";  // made by --make-samples
};

TEST_F(CliSamples, ScriptRunsToItsEnd) {
    const auto r = RunInDir("script run --simulate sample_plain.isc");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("*** script finished"), std::string::npos) << r.out;
}

TEST_F(CliSamples, ScriptFailuresExitNonZero) {
    // A two-line script written in hex form whose failure output must include an "RX:" line.
    std::ofstream(dir_ / "overshoot.isc") << "3 4 0x04 0x00 0x05 0x00\n1 4\n";
    struct Case {
        const char* args;
        const char* expected;
    };
    const Case cases[] = {
        {"script run --simulate missing.isc", "Can't open file missing.isc. No such file or directory"},
        {"script run --simulate overshoot.isc", "RX:"},
        {"script --simulate", "the only sub-command is 'run'"},
        {"script run --simulate", "give exactly one script file"},
    };
    for (const auto& c : cases) {
        const auto r = RunInDir(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST_F(CliSamples, SpeakFollowsTheSpeechToItsEnd) {
    const auto r = RunInDir("speak --simulate --file playlist/sample_french.txt");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The exact output of a spoken file: configuration, speak request, then the ready and finished
    // indications, nothing else.
    EXPECT_EQ(r.out,
              "ISC_TTS_CONFIG_REQ : sending\nISC_TTS_CONFIG_RESP: success\nISC_TTS_SPEAK_REQ : sending\n"
              "ISC_TTS_SPEAK_RESP: success\nISC_TTS_READY_IND\nISC_TTS_FINISHED_IND\n");
}

// The payload of the first TTS configuration request a trace file holds.
std::vector<std::uint8_t> ConfigPayload(const std::filesystem::path& trace) {
    // Keeps the bytes after the 4-byte head of the first sent message whose bytes 2 and 3 are
    // ISC_TTS_CONFIG_REQ and 0; later matches are ignored because payload is no longer empty, and
    // a trace with none gives an empty vector.
    std::ifstream in(trace, std::ios::binary);
    std::vector<std::uint8_t> payload;
    ReadTraceFile(in, [&payload](const TraceFileLine& line) {
        const auto& bytes = line.entry.bytes;
        if (payload.empty() && line.entry.direction == TraceDirection::Sent && bytes.size() > 4 &&
            bytes[2] == ISC_TTS_CONFIG_REQ && bytes[3] == 0)
            payload.assign(bytes.begin() + 4, bytes.end());
    });
    return payload;
}

TEST_F(CliSamples, SpeakConfiguresTheEngineAsTheTtsPagesDo) {
    struct Case {
        std::string options;
        std::vector<std::uint8_t> head;  // sample rate code, voice, parser, language, u16 word rate
    };
    // Expected payloads are the head bytes followed by zeros up to 28; the word rate is
    // little-endian, so 300 = 0x012c gives 0x2c, 0x01 and 200 gives 200, 0.
    const Case cases[] = {
        // The pages' defaults: 11 kHz (code 1), Paul, KORVA, US English, 200 words a minute.
        {"", {1, 0, 1, 0, 200, 0}},
        {"--voice Wendy --parser 0 --language French --rate 300", {1, 8, 0, 2, 0x2c, 0x01}},
    };
    for (const Case& c : cases) {
        const auto trace = dir_ / "speak.trace";
        // Removes the previous case's trace so the first config request found belongs to this run.
        std::filesystem::remove(trace);
        const auto r = RunInDir("speak --simulate --trace-file speak.trace " + c.options + " Hello");
        ASSERT_EQ(r.exitCode, 0) << c.options << "\n" << r.out;
        const auto payload = ConfigPayload(trace);
        ASSERT_EQ(payload.size(), 28u) << c.options;
        std::vector<std::uint8_t> expected = c.head;
        expected.resize(28, 0);
        EXPECT_EQ(payload, expected) << c.options;
    }
}

TEST_F(CliSamples, SpeakRefusals) {
    const std::string longText(1000, 'a');
    struct Case {
        std::string args;
        int exitCode;
        const char* expected;
    };
    // 999 characters pass and 1000 are refused with exit 1, as is a voice the board rejects; bad
    // options and a text split over two arguments are usage errors with exit 2; a language may be
    // given by number.
    const Case cases[] = {
        {"speak --simulate " + std::string(999, 'a'), 0, "ISC_TTS_SPEAK_RESP: success"},
        {"speak --simulate " + longText, 1, "You have exceeded the recommended limit of 1000 chars."},
        {"speak --simulate --voice 9 Hello", 1, "ISC_TTS_CONFIG_RESP: error code = 0x404e"},
        {"speak --simulate --language Klingon Hello", 2, "unknown language 'Klingon'"},
        {"speak --simulate --file nothere.txt", 1, "Can't open file nothere.txt."},
        {"speak --simulate", 2, "give either a TEXT or --file F"},
        {"speak --simulate --voice Wendy --language 0x1 Hello", 0, "ISC_TTS_SPEAK_RESP: success"},
        {"speak --simulate --rate 0 Hello", 2, "hostdeck-cli: speak: --rate needs words per minute from 1 to 65535"},
        {"speak --simulate --parser 2 Hello", 2, "unknown parser '2'"},
        {"speak --simulate Hello World", 2, "usage: hostdeck-cli speak"},
    };
    for (const auto& c : cases) {
        const auto r = RunInDir(c.args);
        // Arguments and output are cut short in failure messages because one case carries a
        // 1000-character text.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.substr(0, 60) << "\n" << r.out.substr(0, 400);
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.args.substr(0, 60) << "\n" << r.out.substr(0, 400);
    }
}

// A first Play of each sample chime shows its track lines and plays to the end.
TEST_F(CliSamples, AudioFilesPlayWithTheirTrackInformation) {
    // Expected titles and artist come from the same tag table the sample maker uses, so they
    // follow the sample material.
    const board::SampleAudioTags& tags = board::SampleChimeTags();
    struct Case {
        std::string name;
        std::vector<std::string> lines;
    };
    const std::string artist = std::string("artist: ") + tags.artist;
    const Case cases[] = {
        {"sample_chime_tagged.mp3",
         {"type: MP3, 44.1 kHz, 64 kbps, mono, 27 K, 3 sec", std::string("title: ") + tags.mp3_title, artist,
          "track: Track 1 of 3", "album art: yes (--art FILE keeps it)"}},
        {"sample_chime_adts.aac",
         {"type: AAC, 48 kHz", ", stereo, ADTS", std::string("title: ") + tags.aac_title, artist,
          "track: Track 2 of 3"}},
        // The chip sees only the MP4's audio data: the title line names the file.
        {"sample_chime_m4a.mp4", {"type: AAC, 44.1 kHz", ", stereo, Raw MP4 bitstream", "title: sample_chime_m4a.mp4"}},
    };
    std::string files;
    for (const auto& c : cases) files += " " + c.name;
    // All three files go to one play command, in the order of the cases.
    const auto r = RunInDir("play --simulate" + files);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Without --log and --art the command leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "log_file.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "audio_image_file.jpg"));
    for (const auto& c : cases) {
        const auto begin = r.out.find("playing " + c.name + "\n");
        const auto end = r.out.find("finished " + c.name + "\n");
        ASSERT_NE(begin, std::string::npos) << c.name << "\n" << r.out;
        ASSERT_NE(end, std::string::npos) << c.name << "\n" << r.out;
        // Each file's lines are searched only between its own "playing" and "finished" lines, so
        // one file's track text cannot satisfy another's.
        const std::string shown = r.out.substr(begin, end - begin);
        for (const auto& line : c.lines) EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    }
}

// Runs probe with no board option; the MP4 field lines keep their indent and newline so a value
// must match whole.
TEST_F(CliSamples, AudioFilesProbeAsTheStreamPagesPlayThem) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"sample_chime_tagged.mp3", {"listed: yes", "play: MP3", "seekable yes"}},
        {"sample_chime_adts.aac", {"listed: yes", "play: AAC", "seekable yes"}},
        {"sample_chime_m4a.mp4",
         {"listed: yes", "play: MPEG4", "mp4 probe: ok", "  sample_rate: 44100\n", "  channels: 2\n"}},
    };
    for (const auto& c : cases) {
        const auto r = RunInDir(std::string("probe ") + c.name);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out;
        for (const char* line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

}  // namespace
}  // namespace hostdeck::test
