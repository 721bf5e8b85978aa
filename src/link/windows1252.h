// Text sent to the chip and read from sample files and scripts is Windows-1252 bytes.
// This one table turns those bytes into code points and back (0x80-0x9F differ from
// Latin-1): for the widgets, the terminal and the UTF-8 trace file alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hostdeck {

// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in the code page; they map
// to the C1 control of the same value, so every byte survives a round trip.
char32_t Windows1252ToCodePoint(std::uint8_t byte);
// nullopt for a code point the code page cannot hold.
std::optional<std::uint8_t> CodePointToWindows1252(char32_t codePoint);

// UTF-8 text (as a terminal gives it) to Windows-1252 bytes; a character outside the
// code page becomes '?', and so does each byte that starts no well-formed sequence
// (overlong forms, surrogates and values beyond U+10FFFF are malformed). U+0081,
// U+008D, U+008F, U+0090 and U+009D give back the bytes above.
std::string Utf8ToWindows1252(std::string_view utf8);
std::string Windows1252ToUtf8(std::string_view bytes);

}  // namespace hostdeck
