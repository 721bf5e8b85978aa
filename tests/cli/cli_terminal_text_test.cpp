// Text from a board or a file on its way to the terminal: control sequences in a
// track title, a trace file's note, a script's echo or a file's name are shown as
// \xHH, never sent raw; --json keeps its own escaping.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/test_media.h"

namespace hostdeck::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

// Sets the terminal's title and clears its screen when printed raw.
const std::string kHostile = "\x1b]2;pwned\x07\x1b[2J";
const std::string kHostileShown = "\\x1b]2;pwned\\x07\\x1b[2J";

// What must not reach the terminal: ESC, BEL, and U+009D (OSC as a C1 control).
void ExpectNoRawControls(const std::string& out, const std::string& what) {
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << what << "\n" << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << what << "\n" << out;
    EXPECT_EQ(out.find("\xC2\x9D"), std::string::npos) << what << "\n" << out;
}

// An ID3v2.3 text frame, Latin-1 text.
void AppendTextFrame(Bytes& tag, const char* id, const std::string& text) {
    const std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
    tag.insert(tag.end(), id, id + 4);
    for (int shift : {24, 16, 8, 0}) tag.push_back(static_cast<std::uint8_t>(size >> shift));
    tag.insert(tag.end(), {0, 0, 0});
    tag.insert(tag.end(), text.begin(), text.end());
}

// The tagged MP3's audio behind a tag of our own whose title and artist carry
// terminal controls (0x9D is U+009D in the chip's Windows-1252).
bool WriteHostileMp3(const std::string& source, const std::string& path) {
    const Bytes original = ReadFileBytes(source);
    if (original.size() < 10 || original[0] != 'I' || original[1] != 'D' || original[2] != '3') return false;
    const std::size_t oldTag = 10 + ((original[6] & 0x7Fu) << 21 | (original[7] & 0x7Fu) << 14 |
                                     (original[8] & 0x7Fu) << 7 | (original[9] & 0x7Fu));
    if (oldTag >= original.size()) return false;
    Bytes frames;
    AppendTextFrame(frames, "TIT2", kHostile + "\x9d");
    AppendTextFrame(frames, "TPE1", "\x1b[31mred");
    const auto size = static_cast<std::uint32_t>(frames.size());
    Bytes file = {'I', 'D', '3', 3, 0, 0};
    for (int shift : {21, 14, 7, 0}) file.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    file.insert(file.end(), frames.begin(), frames.end());
    file.insert(file.end(), original.begin() + static_cast<std::ptrdiff_t>(oldTag), original.end());
    return WriteFileBytes(path, file);
}

TEST(CliTerminalText, PlayShowsControlsInTrackTextsEscaped) {
    const auto mp3 = TaggedMp3WithPicture();
    if (!mp3) GTEST_SKIP() << "ffmpeg could not make the MP3";
    const ScratchDir dir("cli-text");
    ASSERT_TRUE(WriteHostileMp3(*mp3, dir.Path() + "/hostile.mp3"));
    const auto r = RunCommand(Cli("play --simulate hostile.mp3"), 60, dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("title: " + kHostileShown + "\\xc2\\x9d\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("artist: \\x1b[31mred\n"), std::string::npos) << r.out;
    ExpectNoRawControls(r.out, "play");
}

TEST(CliTerminalText, FileTextsReachTheTerminalEscaped) {
    const ScratchDir scratch("cli-text");
    const fs::path dir(scratch.Path());
    std::ofstream(dir / "hostile.trace") << "2026-12-13 14:02:03.471 NOTE *** " << kHostile << "\n"
                                         << "2026-12-13 14:02:03.472 TX ISC_VERSION_REQ : sending | 04 00 05 00\n";
    // Echo lines (code 8) print the script's own bytes.
    std::ofstream(dir / "echo.isc") << "8 " << kHostile << "\n0 4 2 0 8 0\n";
    std::ofstream(dir / ("name" + kHostile + ".mp3")) << "not audio";
    struct Case {
        std::string args;
        int exitCode;
        std::string shown;
    };
    const Case cases[] = {
        {"decode --trace-file hostile.trace", 0, "*** " + kHostileShown + "\nISC_VERSION_REQ : sending\n"},
        {"script run --simulate echo.isc", 0, "*** " + kHostileShown + "\n"},
        {"probe 'name" + kHostile + ".mp3'", 0, "file: name" + kHostileShown + ".mp3\n"},
        {"decode --trace-file 'missing" + kHostile + "'", 1, "missing" + kHostileShown + ". No such file"},
    };
    for (const Case& c : cases) {
        const auto r = RunCommand(Cli(c.args), 60, dir.string());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.args << "\n" << r.out;
        ExpectNoRawControls(r.out, c.args);
    }
    // --json keeps its own form: JSON's escape, not the terminal's.
    const auto json = RunCommand(Cli("decode --json --trace-file hostile.trace"), 60, dir.string());
    EXPECT_EQ(json.exitCode, 0) << json.out;
    EXPECT_NE(json.out.find("\"line\":\"*** \\u001b]2;pwned\\u0007\\u001b[2J\""), std::string::npos) << json.out;
}

}  // namespace
}  // namespace hostdeck::test
