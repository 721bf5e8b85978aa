#include "link/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "link/windows1252.h"

namespace hostdeck {
namespace {

TEST(TerminalText, EscapesControlsAndMalformedBytesOnly) {
    struct Case {
        std::string text;
        const char* shown;
    };
    const Case cases[] = {
        {"plain text, C:\\music\\x1b.mp3", "plain text, C:\\music\\x1b.mp3"},  // backslashes kept
        {"\x1b]2;owned\x07\x1b[2J", "\\x1b]2;owned\\x07\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\r\nend", "tab\\x09here\\x0d\\x0aend"},
        {"del\x7f", "del\\x7f"},
        {"\xC2\x9B"
         "31m",
         "\\xc2\\x9b31m"},                                                 // U+009B, the one-byte CSI
        {"\xC2\x80 \xC2\x9F \xC2\xA0", "\\xc2\\x80 \\xc2\\x9f \xC2\xA0"},  // C1 range ends; U+00A0 is text
        {"\xC3\x9Cn\xC3\xAF"
         "code \xE2\x82\xAC \xF0\x9F\x8E\xB5",
         "\xC3\x9Cn\xC3\xAF"
         "code \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {"\x9B"
         "2J",
         "\\x9b2J"},                                   // a lone 8-bit CSI
        {"\xC0\x9B", "\\xc0\\x9b"},                    // overlong form
        {"\xE0\x80\x9B", "\\xe0\\x80\\x9b"},           // overlong form
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // surrogate
        {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"cut \xE2\x82", "cut \\xe2\\x82"},            // cut-off sequence at the end
        {"\xE2\x1b", "\\xe2\\x1b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
}

TEST(TerminalText, WhatIsLeftHoldsNoControl) {
    // Every Windows-1252 byte, as the chip's track texts reach the terminal, and every
    // raw byte: nothing below 0x20, no DEL, no C1 control survives.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (const std::string& text : {EscapeControls(all), EscapeControls(Windows1252ToUtf8(all))}) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "at " << i;
            if (byte == 0xC2 && i + 1 < text.size()) {
                EXPECT_GE(static_cast<unsigned char>(text[i + 1]), 0xA0) << "at " << i;
            }
        }
    }
}

}  // namespace
}  // namespace hostdeck
