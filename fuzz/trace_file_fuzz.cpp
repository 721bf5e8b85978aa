// Trace file lines as decode --trace-file reads them.
//
// Input: one line. The reader never reads past it and never accepts a message
// that is not whole; an entry it accepts, written again, reads back the same.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "link/trace_file_format.h"
#include "protocol/isc_message.h"

using namespace hostdeck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    TraceFileEntry entry;
    std::string error;
    const TraceLineKind kind = ParseTraceFileLine(line, entry, error);
    FUZZ_CHECK((kind == TraceLineKind::Invalid) == !error.empty());
    if (kind != TraceLineKind::Entry || entry.direction == TraceDirection::Note) return 0;
    FUZZ_CHECK(entry.bytes.size() >= IscHeaderBytes && entry.bytes.size() <= MaxMessageBytes);
    FUZZ_CHECK(MessageLength(entry.bytes.data()) == entry.bytes.size());

    TraceTimeFormatter time;
    std::string again;
    AppendTraceFileLine(time, std::chrono::system_clock::now(), entry.direction, entry.bytes.data(), entry.bytes.size(),
                        again);
    FUZZ_CHECK(!again.empty() && again.back() == '\n');
    again.pop_back();
    TraceFileEntry reread;
    std::string rereadError;
    FUZZ_CHECK(ParseTraceFileLine(again, reread, rereadError) == TraceLineKind::Entry);
    FUZZ_CHECK(reread.direction == entry.direction && reread.text == entry.text && reread.bytes == entry.bytes);
    return 0;
}
