// The MP4 probe over arbitrary bytes: never reads past the buffer, always ends,
// and a successful probe's audio range lies inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/mp4_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string diagnostics;
    const hostdeck::Mp4ProbeReport r = hostdeck::ProbeMp4Buffer(data, size, &diagnostics);
    if (r.result == hostdeck::ProbeOk && std::uint64_t{r.raw_offset} + r.raw_length > size) std::abort();
    return 0;
}
