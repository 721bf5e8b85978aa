/*
 * Turns script text into ScriptCommand values on demand. Next skips whitespace, reads a decimal
 * command code, then reads that command's operands with ReadNumber, ReadWord or ReadEcho, all of
 * which advance the shared cursor pos_. A reader failure goes through Fail, which builds an Error
 * command, sets done_ and stores the command in last_, so every later Next returns it again;
 * reaching the end of the text latches End the same way. LineAt turns a cursor position into a
 * 1-based line number, counting on from its previous call.
 */
#include "scripts/script_parser.h"

#include <algorithm>

namespace hostdeck {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned HexValue(char c) {
    if (IsDigit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// Magnitudes beyond 32 bits are refused; up to 0xffffffff wrap into the signed range
// exactly as a C conversion into a 32-bit int does.
constexpr std::uint64_t kMaxMagnitude = 0xffffffffULL;

}  // namespace

void ScriptParser::SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
}

// On Ok the cursor moves past the number; on NotNumber it stays after the skipped whitespace and
// value is untouched. With decimalOnly false, 0x or 0X selects hexadecimal only when a hex digit
// follows, so "0x" alone reads as octal 0 and leaves the cursor on the x.
ScriptParser::Read ScriptParser::ReadNumber(bool decimalOnly, std::int32_t& value) {
    SkipSpace();
    if (pos_ >= text_.size()) return Read::Eof;
    std::size_t p = pos_;
    bool negative = false;
    if (text_[p] == '+' || text_[p] == '-') {
        negative = text_[p] == '-';
        ++p;
    }
    unsigned base = 10;
    if (!decimalOnly && p < text_.size() && text_[p] == '0') {
        if (p + 2 < text_.size() && (text_[p + 1] == 'x' || text_[p + 1] == 'X') && IsHex(text_[p + 2])) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    const std::size_t digitsStart = p;
    std::uint64_t magnitude = 0;
    bool tooLarge = false;
    while (p < text_.size()) {
        const char c = text_[p];
        const bool ok = base == 16 ? IsHex(c) : base == 8 ? IsOctal(c) : IsDigit(c);
        if (!ok) break;
        magnitude = magnitude * base + HexValue(c);
        if (magnitude > kMaxMagnitude) {
            tooLarge = true;
            magnitude = kMaxMagnitude;  // keep consuming digits without overflowing
        }
        ++p;
    }
    if (p == digitsStart) return Read::NotNumber;
    // An out-of-range number is consumed too, so the error is reported after it.
    pos_ = p;
    if (tooLarge) return Read::OutOfRange;
    // Negation is done in unsigned arithmetic and keeps the low 32 bits: "-2147483648" gives the
    // most negative int, "-4294967295" gives 1 and "4294967295" gives -1.
    const auto bits = static_cast<std::uint32_t>(negative ? (0 - magnitude) : magnitude);
    value = static_cast<std::int32_t>(bits);
    return Read::Ok;
}

// The word is not stored; the cursor only moves past it, even when TooLong is returned.
ScriptParser::Read ScriptParser::ReadWord() {
    SkipSpace();
    if (pos_ >= text_.size()) return Read::Eof;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) ++pos_;
    return pos_ - start > kScriptMaxWordChars ? Read::TooLong : Read::Ok;
}

// Never returns Eof: at the end of the text the text is empty. Leading space is kept, so "8 hello"
// yields " hello" and prints "*** hello". The terminating character is left for the next Next
// call.
ScriptParser::Read ScriptParser::ReadEcho(std::string& text) {
    // No whitespace is skipped: the text starts right after the code.
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r' && text_[pos_] != '"') ++pos_;
    if (pos_ - start > kScriptMaxEchoChars) return Read::TooLong;
    text.assign(text_.substr(start, pos_ - start));
    return Read::Ok;
}

std::size_t ScriptParser::LineAt(std::size_t pos) {
    // Positions asked for only grow while parsing: count on from the last one instead
    // of from the start, which made a long script (firmware) quadratic to play.
    const std::size_t end = std::min(pos, text_.size());
    // A position before the last one counted restarts the count from the start of the text, so
    // calls in any order still give the right line.
    if (end < counted_to_) {
        counted_to_ = 0;
        lines_before_ = 0;
    }
    lines_before_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_to_),
                                                         text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    counted_to_ = end;
    return 1 + lines_before_;
}

// at chooses the reported line: the cursor for a reader failure, the command's start for failWith
// checks. code comes from last_.code, which is -1 when the code itself was unreadable.
ScriptCommand ScriptParser::Fail(Read why, std::size_t at, bool inCommand) {
    ScriptCommand command;
    command.kind = ScriptCommandKind::Error;
    command.code = last_.code;
    command.line = LineAt(at);
    switch (why) {
        case Read::Eof: command.text = "script ends inside a command"; break;
        case Read::NotNumber: command.text = inCommand ? "number expected" : "command code expected"; break;
        case Read::OutOfRange: command.text = "number out of range"; break;
        case Read::TooLong: command.text = "word longer than 199 characters"; break;
        case Read::Ok: command.text = "malformed command"; break;
    }
    done_ = true;
    last_ = command;
    return command;
}

ScriptCommand ScriptParser::Next() {
    if (done_) return last_;

    ScriptCommand command;
    SkipSpace();
    if (pos_ >= text_.size()) {
        command.kind = ScriptCommandKind::End;
        command.line = LineAt(pos_);
        done_ = true;
        last_ = command;
        return command;
    }
    const std::size_t commandStart = pos_;
    command.line = LineAt(pos_);
    std::int32_t code = 0;
    last_.code = -1;
    if (Read r = ReadNumber(true, code); r != Read::Ok) return Fail(r, pos_, false);
    command.code = code;
    last_.code = code;

    auto fail = [&](Read r) { return Fail(r, pos_, true); };
    // Fail stores the error in last_ before the reason is replaced, so it is stored again for
    // later calls to repeat the specific reason.
    auto failWith = [&](const char* reason) {
        ScriptCommand error = Fail(Read::Ok, commandStart, true);
        error.text = reason;
        last_ = error;
        return error;
    };

    switch (code) {
        case kScriptHeader: {
            command.kind = ScriptCommandKind::Header;
            // Header operands are read as decimal: "010" is ten here, while Expect or Transmit
            // operands read it as octal eight.
            for (int i = 0; i < 5; ++i) {
                std::int32_t ignored = 0;
                if (Read r = ReadNumber(true, ignored); r != Read::Ok) return fail(r);
            }
            break;
        }
        case kScriptExpect:
        case kScriptExpectFile: {
            command.kind = code == kScriptExpect ? ScriptCommandKind::Expect : ScriptCommandKind::ExpectFile;
            if (Read r = ReadNumber(false, command.count); r != Read::Ok) return fail(r);
            if (command.count < 0) return failWith("negative byte count");
            if (code == kScriptExpectFile) {
                if (Read r = ReadWord(); r != Read::Ok) return fail(r);
            }
            break;
        }
        case kScriptTransmit: {
            command.kind = ScriptCommandKind::Transmit;
            if (Read r = ReadNumber(false, command.count); r != Read::Ok) return fail(r);
            if (command.count < 0) return failWith("negative transmit count");
            // Checked before the loop so every index written into transmit_ lies below its
            // capacity.
            if (static_cast<std::size_t>(command.count) > kScriptMaxTransmitBytes)
                return failWith("transmit count above 8096");
            for (std::int32_t i = 0; i < command.count; ++i) {
                std::int32_t value = 0;
                if (Read r = ReadNumber(false, value); r != Read::Ok) return fail(r);
                // Only the low byte is kept: 0x1ff and -1 both store 0xff.
                transmit_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xff);
            }
            break;
        }
        case kScriptFileName: {
            command.kind = ScriptCommandKind::FileName;
            if (Read r = ReadWord(); r != Read::Ok) return fail(r);
            break;
        }
        case kScriptEcho: {
            command.kind = ScriptCommandKind::Echo;
            if (ReadEcho(command.text) != Read::Ok) return failWith("echo text longer than 196 characters");
            break;
        }
        case kScriptPause: command.kind = ScriptCommandKind::Pause; break;
        // Unknown codes read no operands, so anything after them is read as the following command
        // code.
        default: command.kind = ScriptCommandKind::NoOp; break;
    }
    last_ = command;
    return command;
}

}  // namespace hostdeck
