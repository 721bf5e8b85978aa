// One line of a trace file, written and read back:
//
//   2026-12-13 14:02:03.456 TX ISC_TTS_SPEAK_REQ : sending | 0c 00 1a 00 ...
//   2026-12-13 14:02:03.470 RX ISC_TTS_SPEAK_RESP: success | 06 00 1b 00 00 00
//   2026-12-13 14:02:03.471 NOTE *** script finished
//
// Local time to the millisecond, the direction (TX sent, RX received, NOTE a script
// progress line), the message's trace line as the pages show it (without its line
// end), then " | " and every byte of the message in lower-case hex. Lines starting
// with '#' are comments (each opening of the file writes one); empty lines are skipped.
// The file is UTF-8: a note is written and read back as UTF-8 text (TraceFile turns a
// script's Windows-1252 line into UTF-8 before it gets here).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <limits>
#include <string>
#include <vector>

namespace hostdeck {

enum class TraceDirection { Sent, Received, Note };

// "2026-12-13 14:02:03.456" in local time. Caches the formatted second, so one
// object per thread.
class TraceTimeFormatter {
public:
    void Append(std::chrono::system_clock::time_point when, std::string& out);

private:
    // No second yet: -1 is a second too (the last one of 1969).
    std::int64_t cached_second_ = std::numeric_limits<std::int64_t>::min();
    char cached_text_[64] = {};
};

// Reads back what TraceTimeFormatter writes: exactly "YYYY-MM-DD hh:mm:ss.mmm", a
// date of the calendar and a time of day (seconds 0-59), taken as local time. False
// for anything else, and for a time the system clock cannot hold. A local time that a
// clock change skips or repeats is taken as mktime takes it.
bool ParseTraceTime(const std::string& text, std::chrono::system_clock::time_point& when);

// Appends one whole line (with its '\n') for a message (bytes, length) or a note.
void AppendTraceFileLine(TraceTimeFormatter& time, std::chrono::system_clock::time_point when, TraceDirection direction,
                         const std::uint8_t* bytes, std::size_t length, std::string& out);
// note: UTF-8 text; its line breaks become blanks.
void AppendTraceFileNote(TraceTimeFormatter& time, std::chrono::system_clock::time_point when, const std::string& note,
                         std::string& out);

struct TraceFileEntry {
    std::string time;
    TraceDirection direction = TraceDirection::Note;
    std::string text;                 // the trace line, or the note
    std::vector<std::uint8_t> bytes;  // the message (empty for a note)
};

enum class TraceLineKind { Entry, Skip, Invalid };

// Reads one line (without its line end). Invalid: error says why. A message line
// is valid only when its bytes form one whole message and its trace text is the
// one those bytes give.
TraceLineKind ParseTraceFileLine(const std::string& line, TraceFileEntry& entry, std::string& error);

// One line of a trace file as ReadTraceFile saw it.
struct TraceFileLine {
    std::size_t number = 0;  // 1-based
    TraceLineKind kind = TraceLineKind::Skip;
    TraceFileEntry entry;  // Entry: what the line holds
    std::string error;     // Invalid: why it was refused
};

// The longest line a reader keeps: the longest message's line is under 13 KiB, and
// a longer one (a file that is not a trace) must not take the memory.
inline constexpr std::size_t kMaxTraceLineBytes = 1024 * 1024;

using TraceLineVisitor = std::function<void(const TraceFileLine&)>;

// Reads a trace file handed over in pieces of any size: lines end at '\n' (a '\r'
// before it is dropped too), the last one may lack its line end. Every line goes to
// `visit` in order, read by ParseTraceFileLine; a line that cannot be read does not
// stop the others. A line longer than kMaxTraceLineBytes is Invalid and not kept.
class TraceFileReader {
public:
    explicit TraceFileReader(TraceLineVisitor visit) : visit_(std::move(visit)) {}
    void Feed(const char* data, std::size_t length);
    // The last line, when the file does not end with a line end.
    void Finish();

private:
    void Visit();

    TraceLineVisitor visit_;
    std::string pending_;
    bool overlong_ = false;
    bool started_ = false;  // something of the current line has come
    TraceFileLine line_;
};

// Reads a whole trace file from `in` through a TraceFileReader.
void ReadTraceFile(std::istream& in, const TraceLineVisitor& visit);

}  // namespace hostdeck
