// Undoing unsynchronisation over arbitrary bytes: never reads past the input and
// never grows it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/album_art.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (hostdeck::DecodeAlbumArt(data, size, hostdeck::kImageUnsynchronised).size() > size) std::abort();
    return 0;
}
