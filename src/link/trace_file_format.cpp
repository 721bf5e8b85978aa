/*
 * Writes trace-file lines and reads them back. TraceTimeFormatter supplies the time stamp, and
 * AppendTraceFileLine and AppendTraceFileNote build whole lines. ParseTraceFileLine accepts a
 * message line only when the trace text it holds equals the text that TraceText gives again from
 * its bytes, which is the same text the writer used. TraceFileReader cuts arbitrary pieces into
 * lines, drops any line that grows past kMaxTraceLineBytes, and hands each line to the visitor
 * with its number. ReadTraceFile drives the reader from a stream in 64 KiB pieces.
 */
#include "link/trace_file_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "link/trace.h"
#include "platform/os_files.h"
#include "protocol/isc_message.h"

namespace hostdeck {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr const char* kNoteMark = "NOTE";
constexpr std::size_t kTimeChars = 23;  // "2026-12-13 14:02:03.456"

// The trace line of a message, without the line end FormatTraceLine puts after it.
std::string TraceText(const std::uint8_t* bytes, std::size_t length, bool sending) {
    std::string text;
    FormatTraceLine(bytes, length, text, sending);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Checks only the first kTimeChars characters, so a longer line that starts with a time passes;
// callers check the length or the following blank themselves.
bool IsTime(const std::string& s) {
    static const char kPattern[] = "dddd-dd-dd dd:dd:dd.ddd";
    if (s.size() < kTimeChars) return false;
    for (std::size_t i = 0; i < kTimeChars; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
        if (kPattern[i] == 'd' ? !digit : s[i] != kPattern[i]) return false;
    }
    return true;
}

int Digits(const std::string& s, std::size_t from, std::size_t count) {
    int value = 0;
    // Expects digits, which IsTime has already checked; for example ("2026-12-13...", 0, 4) gives
    // 2026.
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (s[i] - '0');
    return value;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Month must be 1 to 12. ParseTraceTime tests the month before calling, so the table index
    // stays in range.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts only two-digit pairs separated by single blanks, with no leading or trailing blank: "0c
// 1a" gives {0x0c, 0x1a}, while "0c  1a", "0c " and "0c1" fail. Empty input fails. On false, bytes
// may still hold the pairs read so far.
bool ParseHex(const std::string& text, std::size_t from, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (from >= text.size()) return false;
    std::size_t i = from;
    while (i < text.size()) {
        if (i + 2 > text.size()) return false;
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        i += 2;
        if (i == text.size()) break;
        if (text[i] != ' ' || i + 1 == text.size()) return false;
        ++i;
    }
    return true;
}

// " xx" for every byte value, four bytes each so one store writes a whole entry
// (the fourth byte is overwritten by the next entry).
struct HexTable {
    char entries[256][4];
    constexpr HexTable() : entries() {
        for (int b = 0; b < 256; ++b) {
            entries[b][0] = ' ';
            entries[b][1] = kHex[b >> 4];
            entries[b][2] = kHex[b & 15];
            entries[b][3] = ' ';
        }
    }
};
constexpr HexTable kHexTable;

// The bytes as " xx xx ...": the hot loop of a streaming trace, so it goes through
// a stack buffer in blocks rather than a character at a time into the string.
void AppendHexBytes(const std::uint8_t* bytes, std::size_t length, std::string& out) {
    constexpr std::size_t kBlock = 1024;
    // One spare character, because the last entry's 4-byte copy ends one past its 3 characters:
    // for 1024 bytes it writes up to index 3072.
    char buffer[3 * kBlock + 1];
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = std::min(kBlock, length - done);
        char* p = buffer;
        for (std::size_t i = 0; i < n; ++i, p += 3) std::memcpy(p, kHexTable.entries[bytes[done + i]], 4);
        // Only three characters per byte are appended, so the fourth blank of the last entry never
        // reaches out. For example, byte 0x1a becomes " 1a".
        out.append(buffer, 3 * n);
        done += n;
    }
}

}  // namespace

// Splits milliseconds into a floor second and 0 to 999 milliseconds. For ms = -1, division gives
// second 0 and milli -1, which the fix-up below turns into second -1 and milli 999.
void TraceTimeFormatter::Append(std::chrono::system_clock::time_point when, std::string& out) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    std::int64_t second = ms / 1000;
    std::int64_t milli = ms % 1000;
    if (milli < 0) {
        milli += 1000;
        second -= 1;
    }
    // Calls LocalTime and snprintf only when the second changes. The cached text ends with '.', so
    // consecutive stamps within one second reuse it.
    if (second != cached_second_) {
        const time_t t = static_cast<time_t>(second);
        const tm local = LocalTime(t);
        std::snprintf(cached_text_, sizeof cached_text_, "%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        cached_second_ = second;
    }
    // kTimeChars - 3 = 20 characters, "YYYY-MM-DD hh:mm:ss." with its dot; milli 456 then appends
    // '4', '5', '6'.
    out.append(cached_text_, kTimeChars - 3);
    out += static_cast<char>('0' + milli / 100);
    out += static_cast<char>('0' + milli / 10 % 10);
    out += static_cast<char>('0' + milli % 10);
}

bool ParseTraceTime(const std::string& text, std::chrono::system_clock::time_point& when) {
    // Exact length, so trailing text makes the time invalid.
    if (text.size() != kTimeChars || !IsTime(text)) return false;
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    // mktime would carry an impossible field over into the next one: not a time we wrote.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return false;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    local.tm_wday = -1;  // mktime sets it on success; -1 is also a valid time_t
    const std::time_t seconds = std::mktime(&local);
    // A successful mktime sets tm_wday to 0 through 6, so a -1 still in place marks failure even
    // when the returned value is -1.
    if (local.tm_wday < 0) return false;
    // The clock's range (about 1678 to 2262 for nanoseconds) bounds what it can hold.
    using Clock = std::chrono::system_clock;
    const auto least = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::min().time_since_epoch());
    const auto most = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max().time_since_epoch());
    // Strict bounds keep the added milliseconds and from_time_t inside the clock's range.
    if (seconds <= least.count() || seconds >= most.count()) return false;
    when = Clock::from_time_t(seconds) + std::chrono::milliseconds(Digits(text, 20, 3));
    return true;
}

void AppendTraceFileLine(TraceTimeFormatter& time, std::chrono::system_clock::time_point when, TraceDirection direction,
                         const std::uint8_t* bytes, std::size_t length, std::string& out) {
    const bool sending = direction == TraceDirection::Sent;
    time.Append(when, out);
    out += sending ? " TX " : " RX ";
    // Made apart: FormatTraceLine cuts the text it appends to at the log limit.
    out += TraceText(bytes, length, sending);
    // AppendHexBytes starts each byte with a blank, so the line reads " | 0c 1a".
    out += " |";
    AppendHexBytes(bytes, length, out);
    out += '\n';
}

void AppendTraceFileNote(TraceTimeFormatter& time, std::chrono::system_clock::time_point when, const std::string& note,
                         std::string& out) {
    time.Append(when, out);
    out += ' ';
    out += kNoteMark;
    out += ' ';
    // A note is one line: line breaks inside it would start lines the reader rejects.
    for (char c : note) out += (c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
}

TraceLineKind ParseTraceFileLine(const std::string& rawLine, TraceFileEntry& entry, std::string& error) {
    std::string line = rawLine;
    // Drops a '\r' so files with CRLF line ends read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') return TraceLineKind::Skip;
    // IsTime guarantees at least kTimeChars characters; the size test makes the separator index
    // valid.
    if (!IsTime(line) || line.size() < kTimeChars + 1 || line[kTimeChars] != ' ') {
        error = "no time stamp";
        return TraceLineKind::Invalid;
    }
    // Reset so that no bytes or text from a previous line stay in a reused entry.
    entry = TraceFileEntry{};
    entry.time = line.substr(0, kTimeChars);
    const std::string rest = line.substr(kTimeChars + 1);
    const std::string note = std::string(kNoteMark) + " ";
    if (rest.compare(0, note.size(), note) == 0) {
        entry.direction = TraceDirection::Note;
        entry.text = rest.substr(note.size());
        return TraceLineKind::Entry;
    }
    if (rest.size() < 3 || (rest.compare(0, 3, "TX ") != 0 && rest.compare(0, 3, "RX ") != 0)) {
        error = "direction is not TX, RX or NOTE";
        return TraceLineKind::Invalid;
    }
    entry.direction = rest[0] == 'T' ? TraceDirection::Sent : TraceDirection::Received;
    // The hex part holds no '|', so the last separator ends the trace text.
    const std::size_t bar = rest.rfind(" |");
    // The bar must come at or after index 3, so substr(3, bar - 3) is well formed.
    if (bar == std::string::npos || bar < 3) {
        error = "no \" | \" before the message bytes";
        return TraceLineKind::Invalid;
    }
    entry.text = rest.substr(3, bar - 3);
    const std::size_t hexStart = bar + 2;
    // After " |" there must be a blank and then at least one hex pair.
    if (hexStart >= rest.size() || rest[hexStart] != ' ' || !ParseHex(rest, hexStart + 1, entry.bytes)) {
        error = "message bytes are not hexadecimal byte pairs";
        return TraceLineKind::Invalid;
    }
    const std::size_t n = entry.bytes.size();
    // The header-size test comes first so MessageLength reads only bytes that are present; the
    // length it gives must equal the byte count.
    if (n < IscHeaderBytes || n > MaxMessageBytes || MessageLength(entry.bytes.data()) != n) {
        error = std::to_string(n) + " bytes do not form one whole message";
        return TraceLineKind::Invalid;
    }
    // Rebuilds the trace text from the bytes; any edit to either half of the line makes them
    // disagree.
    if (TraceText(entry.bytes.data(), n, entry.direction == TraceDirection::Sent) != entry.text) {
        error = "trace text does not match the message bytes";
        return TraceLineKind::Invalid;
    }
    return TraceLineKind::Entry;
}

void TraceFileReader::Feed(const char* data, std::size_t length) {
    const char* const end = data + length;
    while (data < end) {
        const char* newline = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
        const char* stop = newline != nullptr ? newline : end;
        const std::size_t take = static_cast<std::size_t>(stop - data);
        // started_ records that the current line has content, so Finish reports a last line only
        // when one is really pending.
        started_ = started_ || take > 0;
        // Once the limit is passed, the line's text is freed and the rest of it is discarded up to
        // its '\n'.
        if (!overlong_ && pending_.size() + take > kMaxTraceLineBytes) {
            overlong_ = true;
            pending_.clear();
            pending_.shrink_to_fit();
        }
        if (!overlong_) pending_.append(data, take);
        if (newline == nullptr) return;
        started_ = true;
        Visit();
        data = newline + 1;
    }
}

// A file that ends with '\n' leaves started_ false, so no extra empty line is reported.
void TraceFileReader::Finish() {
    if (started_) Visit();
}

void TraceFileReader::Visit() {
    // Counts every line, including skipped and invalid ones, so numbers match lines in the file.
    ++line_.number;
    line_.entry = TraceFileEntry{};
    line_.error.clear();
    if (overlong_) {
        line_.kind = TraceLineKind::Invalid;
        line_.error = "line longer than " + std::to_string(kMaxTraceLineBytes / (1024 * 1024)) + " MiB";
    } else {
        line_.kind = ParseTraceFileLine(pending_, line_.entry, line_.error);
    }
    // The visitor gets a reference to line_, which the next line overwrites; a visitor that keeps
    // a line must copy it.
    visit_(line_);
    // Resets the per-line state only after the visit, so the visitor still sees this line's data.
    pending_.clear();
    overlong_ = false;
    started_ = false;
}

void ReadTraceFile(std::istream& in, const TraceLineVisitor& visit) {
    TraceFileReader reader(visit);
    char piece[65536];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) reader.Feed(piece, static_cast<std::size_t>(in.gcount()));
    reader.Finish();
}

}  // namespace hostdeck
