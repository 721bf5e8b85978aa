#include "link/windows1252.h"

#include <gtest/gtest.h>

namespace hostdeck {
namespace {

TEST(Windows1252, ConvertsTheCharactersThatDifferFromLatin1) {
    struct Case {
        const char* utf8;
        const char* bytes;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA1\xC3\xB1", "\xE1\xF1"},            // á ñ: same as Latin-1
        {"\xE2\x82\xAC 5", "\x80 5"},                // euro sign
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},  // curly quotes
        {"\xC5\x93", "\x9C"},                        // oe ligature
        {"\xE4\xB8\xAD", "?"},                       // outside the code page
        {"\xC3", "?"},                               // truncated sequence
        {"\xFF\x41", "?A"},                          // malformed lead byte
        {"\xC0\x80x", "??x"},                        // overlong zero: must not end the text
        {"\xE0\x81\x81", "???"},                     // overlong 'A'
        {"\xED\xA0\x80", "???"},                     // surrogate
        {"\xF4\x90\x80\x80", "????"},                // beyond U+10FFFF
        {"\xC2\x81\xC2\x9D", "\x81\x9D"},            // C1 controls give the undefined bytes
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.bytes) << c.utf8;
}

TEST(Windows1252, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all);
}

}  // namespace
}  // namespace hostdeck
