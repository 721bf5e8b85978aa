// Whole trace files as decode --trace-file reads them: cut into lines, each line read.
//
// Input: the file. Checks: one call per line, numbered in order, a last line without
// its line end read too and nothing after a last line end; each line read as the same
// line alone; and the entries read, written again as a file (the header every opening
// writes first, '\n' or "\r\n" line ends), read back the same with no line refused.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "link/trace_file_format.h"

namespace {

using namespace hostdeck;

std::vector<TraceFileLine> Read(const std::string& text) {
    std::istringstream in(text);
    std::vector<TraceFileLine> lines;
    ReadTraceFile(in, [&lines](const TraceFileLine& line) { lines.push_back(line); });
    return lines;
}

// The file's lines as the format defines them.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A note is written on one line: its line breaks become blanks.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<TraceFileLine> read = Read(text);
    const std::vector<std::string> expected = Lines(text);
    FUZZ_CHECK(read.size() == expected.size());
    std::vector<const TraceFileLine*> entries;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const TraceFileLine& line = read[i];
        FUZZ_CHECK(line.number == i + 1);
        TraceFileEntry alone;
        std::string error;
        FUZZ_CHECK(ParseTraceFileLine(expected[i], alone, error) == line.kind);
        FUZZ_CHECK(line.error == error && (line.kind == TraceLineKind::Invalid) == !error.empty());
        if (line.kind != TraceLineKind::Entry) continue;
        FUZZ_CHECK(alone.direction == line.entry.direction && alone.text == line.entry.text &&
                   alone.bytes == line.entry.bytes && alone.time == line.entry.time);
        entries.push_back(&line);
    }

    TraceTimeFormatter time;
    const auto now = std::chrono::system_clock::now();
    std::string again = "# fuzz trace opened ";
    time.Append(now, again);
    again += '\n';
    for (const TraceFileLine* line : entries) {
        const TraceFileEntry& e = line->entry;
        if (e.direction == TraceDirection::Note)
            AppendTraceFileNote(time, now, e.text, again);
        else
            AppendTraceFileLine(time, now, e.direction, e.bytes.data(), e.bytes.size(), again);
    }
    if (size > 0 && (data[0] & 1)) {
        std::string crlf;
        for (char c : again) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        again = crlf;
    }
    const std::vector<TraceFileLine> reread = Read(again);
    FUZZ_CHECK(reread.size() == entries.size() + 1 && reread[0].kind == TraceLineKind::Skip);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TraceFileEntry& before = entries[i]->entry;
        const TraceFileLine& after = reread[i + 1];
        FUZZ_CHECK(after.kind == TraceLineKind::Entry);
        FUZZ_CHECK(after.entry.direction == before.direction && after.entry.bytes == before.bytes);
        FUZZ_CHECK(after.entry.text == (before.direction == TraceDirection::Note ? OneLine(before.text) : before.text));
    }
    return 0;
}
