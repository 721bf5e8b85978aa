/*
 * Parses the leading "%" directive lines of a sample text, either from bytes in memory or from a
 * stream. Both versions cut the input into lines of at most kDirectiveLineChars bytes, ending at a
 * line feed. Each line goes to ApplyDirectiveLine, starting from default directives, and parsing
 * stops at the first line that is not a directive. A later directive overwrites an earlier one for
 * the same field.
 */
#include "tts/text_directives.h"

#include <string>

#include "protocol/catalogue.h"

namespace hostdeck {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// An optional sign and decimal digits; the value is kept modulo 2^32, which keeps
// its low 16 bits exact however long the number is.
bool ParseNumber(std::string_view s, std::uint32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t digitsStart = i;
    std::uint32_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10u + static_cast<std::uint32_t>(s[i++] - '0');
    if (i == digitsStart) return false;
    // A minus sign negates modulo 2^32, so "-1" becomes 4294967295, which the rate cast turns into
    // 65535.
    value = negative ? 0u - v : v;
    return true;
}

// One line of at most kDirectiveLineChars characters, its line feed included.
std::size_t LineLength(std::string_view rest) {
    const std::size_t limit = rest.size() < kDirectiveLineChars ? rest.size() : kDirectiveLineChars;
    for (std::size_t i = 0; i < limit; ++i)
        if (rest[i] == '\n') return i + 1;
    // With no line feed inside the limit, the line is the whole remainder or a 999-byte piece of a
    // longer line.
    return limit;
}

}  // namespace

bool ApplyDirectiveLine(std::string_view line, TextDirectives& d) {
    if (line.empty() || line[0] != '%') return false;
    std::size_t i = 1;
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t wordStart = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    const std::string_view word = line.substr(wordStart, i - wordStart);
    // A lone "%", or "%" followed only by blanks, is not a directive and ends the directives.
    if (word.empty()) return false;
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::uint32_t number = 0;
    const bool hasNumber = ParseNumber(line.substr(i), number);

    // Every word is passed to all three lookups, and the line counts as a directive whatever it
    // matches, so any text line starting with "%word" is taken as a directive.
    LanguageKey(word, d.language);
    VoiceKey(word, d.voice);
    ParserKey(word, d.parser);
    // Only the word "rate" with a number sets the rate, keeping the low 16 bits; "%rate" with no
    // number leaves the earlier value.
    if (hasNumber && word == "rate") d.word_rate = static_cast<std::uint16_t>(number);
    return true;
}

std::size_t ReadTextDirectives(std::string_view bytes, TextDirectives& directives) {
    directives = TextDirectives{};
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // For "%French\n%rate 150\nHello" the loop consumes 8 and then 10 bytes and returns 18,
        // the offset of "Hello".
        const std::size_t n = LineLength(bytes.substr(offset));
        if (!ApplyDirectiveLine(bytes.substr(offset, n), directives)) return offset;
        offset += n;
    }
    return bytes.size();
}

TextDirectives ReadTextDirectives(std::istream& in) {
    TextDirectives directives;
    std::string line;
    line.reserve(kDirectiveLineChars);
    for (;;) {
        // The start position is saved before reading so that a line which is not a directive can
        // be pushed back by seeking to it.
        const std::istream::pos_type start = in.tellg();
        line.clear();
        while (line.size() < kDirectiveLineChars) {
            const int c = in.get();
            if (c == std::char_traits<char>::eof()) break;
            line.push_back(static_cast<char>(c));
            if (c == '\n') break;
        }
        if (line.empty()) {
            // End of the file inside the directives: the text is empty.
            in.clear();
            in.seekg(0, std::ios::end);
            return directives;
        }
        if (!ApplyDirectiveLine(line, directives)) {
            in.clear();
            in.seekg(start);
            return directives;
        }
    }
}

}  // namespace hostdeck
