// Track lines from an arbitrary information response of any length.
#include <cstddef>
#include <cstdint>

#include "audio/track_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hostdeck::TrackInfo info;
    info.Refresh(data, size, "item.mp3", size, size / 2);
    info.Refresh(data, size, "item.mp3", 0, size);
    return 0;
}
