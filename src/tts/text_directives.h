// The "%" directive lines at the head of a sample text file ("%French", "%Wendy",
// "%rate 150"). Every file starts from the defaults below; the text to speak is
// everything after the last directive line.
// Threading: pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string_view>

namespace hostdeck {

struct TextDirectives {
    std::uint8_t language = 0;  // US English
    std::uint8_t voice = 0;     // Paul
    std::uint8_t parser = 1;    // KORVA
    std::uint16_t word_rate = 200;
};

// Lines are read with at most this many characters; a longer line is read in
// pieces of this size, each piece counting as a line.
inline constexpr std::size_t kDirectiveLineChars = 999;

// Reads the directive lines at the stream's position and leaves the stream at the
// first byte of the text. When the file ends inside the directives the text is
// empty: the stream is left at its end with its state cleared, so tellg works and
// a further read simply finds nothing.
TextDirectives ReadTextDirectives(std::istream& in);

// The same over bytes in memory: returns the offset of the first byte of the text
// (bytes.size() when there is none).
std::size_t ReadTextDirectives(std::string_view bytes, TextDirectives& directives);

// Applies one line (without regard to its line end) to directives. False when the
// line is not a directive: it does not begin with "%" or no word follows.
bool ApplyDirectiveLine(std::string_view line, TextDirectives& directives);

}  // namespace hostdeck
