// The sample material: scripts whose Expect counts the board satisfies, texts
// with directives, speaker definition files that pass or fail the header check,
// audio files that carry their track information.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "board/chip/sample_audio.h"
#include "board/chip/sample_material.h"
#include "board/media/id3_tags.h"
#include "board/media/stream_inspector.h"
#include "board/virtual_board.h"
#include "protocol/isc_message.h"
#include "shell/init_file.h"
#include "support/board_client.h"
#include "support/recording_notifier.h"
#include "support/test_media.h"

namespace hostdeck::board {
namespace {

using namespace std::chrono_literals;

// Plays the script's Transmit and Expect commands against the board and checks
// that the answers add up to each Expect count exactly.
void PlayAgainstBoard(const std::string& script, test::RawBoardClient& client) {
    // The script is read as whitespace-separated tokens. Each command starts with an integer code,
    // and any other code fails the test.
    std::istringstream in(script);
    int code = 0;
    int expects = 0;
    while (in >> code) {
        switch (code) {
            case 0: {
                int skip[5];
                // Code 0 carries five integers that play no part against the board and are
                // consumed unread.
                for (int& v : skip) ASSERT_TRUE(in >> v);
                break;
            }
            case 8: {
                std::string line;
                // Code 8 takes the rest of the line, and that line must contain no double quote.
                std::getline(in, line);
                EXPECT_EQ(line.find('"'), std::string::npos);
                break;
            }
            case 3: {
                std::size_t count = 0;
                ASSERT_TRUE(in >> count);
                std::vector<std::uint8_t> bytes;
                for (std::size_t i = 0; i < count; ++i) {
                    std::string token;
                    ASSERT_TRUE(in >> token);
                    // Code 3 gives a count and then that many byte tokens. Base 0 lets a token be
                    // hex such as 0x1A or decimal such as 26.
                    bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 0)));
                }
                // The first two bytes are the message's length field, which must equal the number
                // of bytes listed. For example, a 6-byte message starts with length 6.
                ASSERT_EQ(ReadU16(bytes.data()), bytes.size());
                ASSERT_TRUE(client.SendBytes(bytes));
                break;
            }
            case 1: {
                long expected = 0;
                ASSERT_TRUE(in >> expected);
                ++expects;
                long got = 0;
                while (got < expected) {
                    const auto m = client.Receive(5s);
                    ASSERT_TRUE(m) << "waiting for " << expected - got << " more bytes";
                    // Code 1 gives a byte count. Each received message counts as its payload plus
                    // its 4-byte header, and messages are taken until the total reaches the count.
                    got += static_cast<long>(m->payload.size() + 4);
                }
                // An overshoot fails here: the Expect counts must match the board's answers byte
                // for byte.
                EXPECT_EQ(got, expected);
                break;
            }
            default: FAIL() << "unexpected command code " << code;
        }
    }
    // eof means the loop ended at the end of the text, not on a token that failed to parse.
    EXPECT_TRUE(in.eof());
    EXPECT_GT(expects, 0);
    // Nothing may arrive after the last Expect, so a script that expects too little is caught.
    EXPECT_FALSE(client.Receive(50ms)) << "the board sent more than the script expects";
}

TEST(BoardSamples, ScriptsExpectExactlyWhatTheBoardAnswers) {
    for (const auto& script : {DownloadScriptText(), BridgeScriptText(), PlainScriptText()}) {
        VirtualBoard board;
        ASSERT_TRUE(board.Start());
        test::RawBoardClient client(board.PortPath());
        PlayAgainstBoard(script, client);
    }
}

TEST(BoardSamples, WrittenFilesMatchTheHostsPatterns) {
    const std::filesystem::path dir = std::filesystem::path(HOSTDECK_BINARY_DIR) / "board_samples_test";
    std::filesystem::remove_all(dir);
    std::string error;
    ASSERT_TRUE(WriteSampleMaterial(dir.string(), error)) << error;

    // The patterns are matched without regard to case. The plain script must match neither
    // pattern.
    EXPECT_EQ(fnmatch("*download*QZ4702*.isc", kDownloadScriptName, FNM_CASEFOLD), 0);
    EXPECT_EQ(fnmatch("*flash_bridge_QZ4702*.isc", kBridgeScriptName, FNM_CASEFOLD), 0);
    EXPECT_NE(fnmatch("*download*QZ4702*.isc", kPlainScriptName, FNM_CASEFOLD), 0);
    EXPECT_NE(fnmatch("*flash_bridge_QZ4702*.isc", kPlainScriptName, FNM_CASEFOLD), 0);
    for (const char* name : {kDownloadScriptName, kBridgeScriptName, kPlainScriptName, kValidSpdName, kBrokenSpdName})
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;

    int texts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "playlist")) {
        if (entry.path().extension() != ".txt") continue;
        ++texts;
        std::ifstream f(entry.path());
        std::string first;
        std::getline(f, first);
        EXPECT_FALSE(first.empty());
    }
    // At least three playlist texts are written, each with a non-empty first line.
    EXPECT_GE(texts, 3);
    std::filesystem::remove_all(dir);
}

TEST(BoardSamples, InitFileOpensInEvaluationModeAndAUsersOwnStays) {
    const std::filesystem::path dir = std::filesystem::path(HOSTDECK_BINARY_DIR) / "board_samples_init_test";
    std::filesystem::remove_all(dir);
    std::string error;
    ASSERT_TRUE(WriteSampleMaterial(dir.string(), error)) << error;
    const std::string path = (dir / kSampleInitFileName).string();

    // What the host reads at start: no box, Evaluation preselected.
    test::RecordingNotifier notifier;
    InitFileSettings settings;
    // Preset to 2 so the check below shows the file itself set the mode to 0.
    settings.target_mode = 2;
    EXPECT_EQ(ReadInitFile(settings, &notifier, path), InitFileStatus::Read);
    EXPECT_TRUE(notifier.Texts().empty());
    EXPECT_EQ(settings.target_mode, 0);

    // The init file is overwritten with the user's own content, then the sample material is
    // written again. The file must stay unchanged.
    std::ofstream(path, std::ios::trunc) << "target_mode 1\n";
    ASSERT_TRUE(WriteSampleMaterial(dir.string(), error)) << error;
    std::ifstream kept(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "target_mode 1\n");
    std::filesystem::remove_all(dir);
}

TEST(BoardSamples, AudioFilesCarryTheirTrackInformation) {
    const std::filesystem::path dir = std::filesystem::path(HOSTDECK_BINARY_DIR) / "board_samples_audio_test";
    std::filesystem::remove_all(dir);
    std::string error;
    ASSERT_TRUE(WriteSampleMaterial(dir.string(), error)) << error;
    ASSERT_TRUE(test::HaveTool("ffprobe")) << "ffprobe checks the files";

    const SampleAudioTags& tags = SampleChimeTags();
    struct Case {
        const char* name;
        const char* codec;
        const char* sample_rate;
        const char* channels;
        const char* title;
    };
    const Case cases[] = {
        {"sample_chime_tagged.mp3", "mp3", "44100", "1", tags.mp3_title},
        {"sample_chime_adts.aac", "aac", "48000", "2", tags.aac_title},
        {"sample_chime_m4a.mp4", "aac", "44100", "2", tags.mp4_title},
    };
    // The table must cover every sample audio file the board provides.
    ASSERT_EQ(SampleAudioFiles().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto probed = test::Probe((dir / c.name).string());
        ASSERT_EQ(probed.count("codec_name"), 1u);
        EXPECT_EQ(probed.at("codec_name"), c.codec);
        EXPECT_EQ(probed.at("sample_rate"), c.sample_rate);
        EXPECT_EQ(probed.at("channels"), c.channels);
        const double seconds = std::stod(probed.at("duration"));
        // Each sample lasts between 2.5 and 4 seconds according to ffprobe.
        EXPECT_GT(seconds, 2.5);
        EXPECT_LT(seconds, 4.0);
        EXPECT_EQ(probed.at("TAG:title"), c.title);
        EXPECT_EQ(probed.at("TAG:artist"), tags.artist);
        EXPECT_EQ(probed.at("TAG:album"), tags.album);
    }

    // The MP3's tag as the board reads it: version 2.3 with a JPEG cover.
    const auto mp3 = test::ReadFileBytes((dir / "sample_chime_tagged.mp3").string());
    ASSERT_GT(mp3.size(), 10u);
    // Byte 3 of an ID3v2 header is the major version: 3 means version 2.3.
    EXPECT_EQ(mp3[3], 3);
    const Id3Tag tag = ParseId3Tag(mp3.data(), mp3.size());
    ASSERT_TRUE(tag.valid);
    EXPECT_EQ(tag.title, tags.mp3_title);
    EXPECT_EQ(tag.artist, tags.artist);
    EXPECT_EQ(tag.album, tags.album);
    ASSERT_TRUE(tag.picture.found);
    EXPECT_EQ(tag.picture.mime, "image/jpeg");
    ASSERT_LE(tag.picture.offset + 2u, mp3.size());
    // The picture offset points at FF D8, the JPEG start-of-image marker.
    EXPECT_EQ(mp3[tag.picture.offset], 0xFF);
    EXPECT_EQ(mp3[tag.picture.offset + 1], 0xD8);
    std::filesystem::remove_all(dir);
}

TEST(BoardSamples, SpeakerDefinitionHeaders) {
    const auto valid = ValidSpeakerDefinitions();
    // A 24-byte header followed by a 158-byte body. The u32 at offset 20 repeats that body size.
    ASSERT_EQ(valid.size(), 24u + 158u);
    EXPECT_EQ(ReadU32(valid.data()), 0x5DEF5DEFu);
    // The magic's low byte comes first, so the file stores it little-endian.
    EXPECT_EQ(valid[0], 0xEF);  // little-endian on disk
    EXPECT_EQ(ReadU32(valid.data() + 4), 1u);
    EXPECT_EQ(ReadU32(valid.data() + 20), 158u);

    const auto broken = BrokenSpeakerDefinitions();
    EXPECT_NE(ReadU32(broken.data()), 0x5DEF5DEFu);
    // The broken file starts with the magic's high byte, so a little-endian read does not give the
    // magic.
    EXPECT_EQ(broken[0], 0x5D);

    // The board takes the valid file's parameters as the custom voice.
    VirtualBoard board;
    ASSERT_TRUE(board.Start());
    test::RawBoardClient client(board.PortPath());
    // Only the body after the 24-byte header is sent. A status of 0 at offset 0 means the board
    // accepted it.
    const auto r = client.Request(30, std::vector<std::uint8_t>(valid.begin() + 24, valid.end()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->U16(0), 0);
}

}  // namespace
}  // namespace hostdeck::board
