/*
 * Tests ReadTextDirectives, which reads leading %-lines that set language, voice, parser and word
 * rate from defaults of 0, 0, 1 and 200. The stream form leaves the stream good and positioned at
 * the first text byte. The string form fills a TextDirectives and returns that offset. Each case
 * checks that both forms agree, and a seeded random test compares them on arbitrary bytes.
 */
#include "tts/text_directives.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace hostdeck {
namespace {

struct Case {
    const char* what;
    std::string file;
    int language, voice, parser, rate;
    // The expected remainder is also used to derive the expected stream position: file size minus
    // its length.
    std::string text;  // what the stream yields after the directives
};

std::string Rest(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

TEST(TextDirectives, Files) {
    // "%French " plus 991 z's fills the first 999-character piece. The remaining 509 z's and the
    // newline are then read as text, not as part of the directive.
    const std::string longLine(1500, 'z');
    const Case cases[] = {
        {"no directives", "Hello.\n", 0, 0, 1, 200, "Hello.\n"},
        {"example", "%French\n%Wendy\n%rate 150\nBonjour.\nMore\n", 2, 8, 1, 150, "Bonjour.\nMore\n"},
        {"case-insensitive names", "%FRENCH\n%wendy\n%dectalk_parser\nx", 2, 8, 0, 200, "x"},
        {"Rate is case-sensitive", "%RATE 150\n%Rate 90\nx", 0, 0, 1, 200, "x"},
        {"number after a voice ignored", "%Wendy 3\nx", 0, 8, 1, 200, "x"},
        {"rate without number", "%rate\n%rate abc\nx", 0, 0, 1, 200, "x"},
        {"rate -1 wraps", "%rate -1\nx", 0, 0, 1, 65535, "x"},
        {"rate 65536 wraps", "%rate 65536\nx", 0, 0, 1, 0, "x"},
        {"rate far out of range keeps its low 16 bits", "%rate 4295032832\nx", 0, 0, 1, 0, "x"},
        {"rate +70 and trailing junk", "%rate +70abc\nx", 0, 0, 1, 70, "x"},
        {"rate 0 is read as 0", "%rate 0\nx", 0, 0, 1, 0, "x"},
        {"empty first line ends the directives", "\n%French\nx", 0, 0, 1, 200, "\n%French\nx"},
        {"unknown word skipped", "%Loud\n%German\nx", 3, 0, 1, 200, "x"},
        {"whitespace after %", "% French\n%\tKit\nx", 2, 5, 1, 200, "x"},
        {"% alone is text", "%\n%French\n", 0, 0, 1, 200, "%\n%French\n"},
        {"% then blanks is text", "%   \r\nx", 0, 0, 1, 200, "%   \r\nx"},
        {"whole word only", "%Frenchy\n%Pau\nx", 0, 0, 1, 200, "x"},
        {"CRLF lines", "%Latin_Spanish\r\n%rate 99\r\nHola\r\n", 4, 0, 1, 99, "Hola\r\n"},
        {"last directive wins", "%Betty\n%Rita\nx", 0, 7, 1, 200, "x"},
        {"EOF in directives", "%French\n%rate 120", 2, 0, 1, 120, ""},
        {"EOF after directive line", "%French\n", 2, 0, 1, 200, ""},
        {"empty file", "", 0, 0, 1, 200, ""},
        {"text keeps leading blanks", "%Kit\n  indented", 0, 5, 1, 200, "  indented"},
        {"long directive line read in 999-char pieces", "%French " + longLine + "\nx", 2, 0, 1, 200,
         std::string(1500 - 991, 'z') + "\nx"},
        {"Windows-1252 text", "%Castillian_Spanish\n\xe1\xf1", 1, 0, 1, 200, "\xe1\xf1"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.file);
        const TextDirectives d = ReadTextDirectives(in);
        EXPECT_EQ(d.language, c.language) << c.what;
        EXPECT_EQ(d.voice, c.voice) << c.what;
        EXPECT_EQ(d.parser, c.parser) << c.what;
        EXPECT_EQ(d.word_rate, c.rate) << c.what;
        // Even when the directives run to end of input the stream must stay good, or tellg below
        // would not report a position.
        EXPECT_TRUE(in.good()) << c.what;
        EXPECT_EQ(static_cast<std::size_t>(in.tellg()), c.file.size() - c.text.size()) << c.what;
        EXPECT_EQ(Rest(in), c.text) << c.what;

        TextDirectives fromBytes;
        const std::size_t offset = ReadTextDirectives(c.file, fromBytes);
        EXPECT_EQ(c.file.substr(offset), c.text) << c.what;
        EXPECT_EQ(fromBytes.word_rate, d.word_rate) << c.what;
        EXPECT_EQ(fromBytes.voice, d.voice) << c.what;
    }
}

TEST(TextDirectives, EveryFileStartsFromTheDefaults) {
    TextDirectives d;
    d.language = 3;
    d.word_rate = 12;
    // The string form resets every field to the defaults, so values left in d by the caller never
    // survive.
    EXPECT_EQ(ReadTextDirectives("x", d), 0u);
    EXPECT_EQ(d.language, 0);
    EXPECT_EQ(d.word_rate, 200);
}

TEST(TextDirectives, ReadsFromTheCurrentPosition) {
    std::istringstream in("skip%Wendy\nrest");
    in.seekg(4);
    EXPECT_EQ(ReadTextDirectives(in).voice, 8);
    EXPECT_EQ(Rest(in), "rest");
}

}  // namespace
}  // namespace hostdeck

namespace hostdeck {
namespace {

// Arbitrary bytes: the reader always ends, inside the input, agreeing with the stream form.
TEST(TextDirectives, ArbitraryBytes) {
    // A fixed seed makes any failing round reproducible. The alphabet is weighted towards %, line
    // ends and directive words so directive lines occur often, and sizeof minus 1 leaves out the
    // terminating zero.
    std::mt19937 random(4702);
    const char alphabet[] = "%% \t\r\n\nrateFrenchWendy-+0123456789\x80\xff";
    for (int round = 0; round < 2000; ++round) {
        std::string file(random() % 3000, '\0');
        for (auto& c : file) c = alphabet[random() % (sizeof alphabet - 1)];
        TextDirectives d;
        const std::size_t offset = ReadTextDirectives(file, d);
        ASSERT_LE(offset, file.size());
        std::istringstream in(file);
        const TextDirectives s = ReadTextDirectives(in);
        ASSERT_EQ(static_cast<std::size_t>(in.tellg()), offset) << round;
        ASSERT_EQ(s.word_rate, d.word_rate);
        ASSERT_EQ(s.language, d.language);
    }
}

}  // namespace
}  // namespace hostdeck
