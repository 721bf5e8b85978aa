// The Windows-1252 conversions, both ways, on the same arbitrary bytes.
//
// Input: bytes, read once as Windows-1252 and once as (possibly malformed) UTF-8.
// Checks: Windows-1252 -> UTF-8 gives well-formed UTF-8 of one character per byte,
// each the code point the table gives it (the five undefined bytes 0x81, 0x8D, 0x8F,
// 0x90, 0x9D as the C1 control of the same value, as the header says), and back to
// Windows-1252 gives every byte again. UTF-8 -> Windows-1252 matches a strict model
// decoder: each well-formed character becomes its byte or '?', each byte that starts
// no well-formed sequence one '?'.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "link/windows1252.h"

using namespace hostdeck;

namespace {

// One well-formed UTF-8 character at text[i] (Unicode's table of well-formed byte
// sequences): its code point and length, or nullopt.
std::optional<char32_t> StrictCharacter(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return std::nullopt;
    }
    if (text.size() - i < length || byte(1) < low || byte(1) > high) return std::nullopt;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return std::nullopt;
    char32_t cp = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (byte(k) & 0x3F);
    return cp;
}

// The byte of a code point, from the table one way round.
std::optional<std::uint8_t> ModelByte(char32_t cp) {
    for (int b = 0; b < 256; ++b)
        if (Windows1252ToCodePoint(static_cast<std::uint8_t>(b)) == cp) return static_cast<std::uint8_t>(b);
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    for (const std::uint8_t hole : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) FUZZ_CHECK(Windows1252ToCodePoint(hole) == hole);

    // Windows-1252 to UTF-8 and back.
    const std::string utf8 = Windows1252ToUtf8(input);
    std::size_t at = 0;
    for (const char byte : input) {
        std::size_t length = 0;
        FUZZ_CHECK(at < utf8.size());
        const auto cp = StrictCharacter(utf8, at, length);
        FUZZ_CHECK(cp && *cp == Windows1252ToCodePoint(static_cast<std::uint8_t>(byte)));
        at += length;
    }
    FUZZ_CHECK(at == utf8.size());
    FUZZ_CHECK(Utf8ToWindows1252(utf8) == input);

    // UTF-8 (well-formed or not) to Windows-1252, against the model.
    std::string expected;
    for (std::size_t i = 0; i < input.size();) {
        std::size_t length = 1;
        const auto cp = StrictCharacter(input, i, length);
        if (!cp) {
            expected += '?';
            ++i;
            continue;
        }
        expected += static_cast<char>(ModelByte(*cp).value_or('?'));
        i += length;
    }
    FUZZ_CHECK(Utf8ToWindows1252(input) == expected);
    return 0;
}
