// The time stamp of a trace file line as decode --pcapng reads it (ParseTraceTime).
//
// Input: arbitrary text. Runs in UTC, where every local time exists once, so the
// format is canonical. Checks: a text that parses is exactly "YYYY-MM-DD hh:mm:ss.mmm"
// and the trace file's formatter writes that time back as the same text; a text that
// does not parse changes nothing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fuzz_check.h"
#include "link/trace_file_format.h"

using namespace hostdeck;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "UTC0", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto untouched = std::chrono::system_clock::time_point{} + std::chrono::milliseconds(1234);
    auto when = untouched;
    if (!ParseTraceTime(text, when)) {
        FUZZ_CHECK(when == untouched);
        return 0;
    }
    FUZZ_CHECK(text.size() == 23);
    TraceTimeFormatter time;
    std::string again;
    time.Append(when, again);
    FUZZ_CHECK(again == text);
    return 0;
}
