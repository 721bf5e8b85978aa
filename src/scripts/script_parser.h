// Reads ISC script text (*.isc) one command at a time.
//
// A script is a stream of whitespace-separated tokens: a decimal command code, then that
// command's operands. Numbers are read like C's formatted input (%d for codes; %i for
// operands: decimal, 0x hexadecimal, leading-0 octal); words are runs of non-whitespace;
// the Echo text runs from the character right after the code to the next line feed,
// carriage return or double quote.
//
// The parser never reads past the text and never writes past its transmit buffer. Input
// the format cannot express (a non-number where a number belongs, the text ending inside
// a command, an over-long word or Echo text, a Transmit of more than kScriptMaxTransmitBytes
// values, a negative count, a number beyond 32 bits) yields an Error command whose text
// says why; after End or Error every further call returns the same command again.
//
// Not thread-safe; used on one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostdeck {

// Command codes as they appear in a script.
enum ScriptCode : std::int32_t {
    kScriptHeader = 0,
    kScriptExpect = 1,
    kScriptTransmit = 3,
    kScriptFileName = 6,
    kScriptExpectFile = 7,
    kScriptEcho = 8,
    kScriptPause = 9,
};

// Capacity of the transmit buffer: the most values one Transmit command may carry.
inline constexpr std::size_t kScriptMaxTransmitBytes = 8096;
// Longest word (FileName, ExpectFile) a script may hold.
inline constexpr std::size_t kScriptMaxWordChars = 199;
// Longest Echo text: the printed line ("***" + text) holds at most 199 characters.
inline constexpr std::size_t kScriptMaxEchoChars = 196;

enum class ScriptCommandKind {
    Header,      // five decimal integers, ignored
    Expect,      // wait for `count` response bytes
    Transmit,    // send Bytes()[0 .. count)
    FileName,    // one word, ignored
    ExpectFile,  // like Expect; its word is ignored
    Echo,        // print "***" + text
    Pause,       // wait for Resume
    NoOp,        // codes 2, 4, 5 and codes outside 0..9
    End,         // no further command code: the script is complete
    Error,       // malformed input; text says why
};

struct ScriptCommand {
    ScriptCommandKind kind = ScriptCommandKind::End;
    std::int32_t code = -1;  // the command code read (-1 for End and for an unreadable code)
    std::int32_t count = 0;  // Expect/ExpectFile: byte count; Transmit: number of bytes
    std::string text;        // Echo: the text; Error: the reason ("number expected", ...)
    std::size_t line = 0;    // 1-based line where the command (or the error) was found
};

class ScriptParser {
public:
    // The text must outlive the parser.
    explicit ScriptParser(std::string_view text) : text_(text) {}

    // Reads the next command. Transmit bytes are available through TransmitBytes()
    // until the next call.
    ScriptCommand Next();

    const std::uint8_t* TransmitBytes() const { return transmit_.data(); }
    // Bytes of the text consumed so far.
    std::size_t Position() const { return pos_; }

private:
    enum class Read { Ok, Eof, NotNumber, OutOfRange, TooLong };

    void SkipSpace();
    Read ReadNumber(bool decimalOnly, std::int32_t& value);
    Read ReadWord();
    Read ReadEcho(std::string& text);
    std::size_t LineAt(std::size_t pos);
    ScriptCommand Fail(Read why, std::size_t at, bool inCommand);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t counted_to_ = 0;  // LineAt has counted the line feeds before this position
    std::size_t lines_before_ = 0;
    bool done_ = false;
    ScriptCommand last_;
    std::array<std::uint8_t, kScriptMaxTransmitBytes> transmit_{};
};

}  // namespace hostdeck
