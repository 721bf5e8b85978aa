// Information responses turned into the four track lines.
//
// Input: eight bytes of stream length and remaining bytes, then payloads separated by
// the byte pair 0xFE 0xFE; each payload refreshes the same TrackInfo in turn, as the
// responses of one stream would. The lines stay short, texts from the chip stay within
// their 64-byte fields, and the copy holds what the last response said.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/track_info.h"
#include "fuzz_check.h"
#include "protocol/isc_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace hostdeck;
    if (size < 8) return 0;
    const std::uint64_t total = ReadU32(data);
    const std::uint64_t remaining = ReadU32(data + 4);
    data += 8;
    size -= 8;

    TrackInfo info;
    info.Clear();
    FUZZ_CHECK(info.TrackType().empty() && info.TrackName().empty() && info.TrackNumber().empty());
    std::size_t start = 0;
    for (int refreshes = 0; start <= size && refreshes < 16; ++refreshes) {
        std::size_t end = start;
        while (end + 1 < size && !(data[end] == 0xFE && data[end + 1] == 0xFE)) ++end;
        if (end + 1 >= size) end = size;
        // Each payload in its own buffer of its exact size.
        std::vector<std::uint8_t> payload(data + start, data + end);
        payload.reserve(1);  // an empty payload still has an address
        const TrackInfoUpdate update = info.Refresh(payload.data(), payload.size(), "item.mp3", total, remaining);
        FUZZ_CHECK(update.refreshed);
        for (const std::string* line :
             {&info.TrackType(), &info.TrackName(), &info.TrackComposer(), &info.TrackNumber()})
            FUZZ_CHECK(line->size() <= 512);
        const StreamInfoCopy& copy = info.Copy();
        for (const std::string* text : {&copy.artist, &copy.title, &copy.album, &copy.composer})
            FUZZ_CHECK(text->size() <= 64);
        if (update.fetch_album_art) FUZZ_CHECK(update.image_size != 0);
        start = end + 2;
    }
    // No information: nothing changes.
    const std::string type = info.TrackType();
    FUZZ_CHECK(!info.Refresh(nullptr, 0, "item.mp3", total, remaining).refreshed);
    FUZZ_CHECK(info.TrackType() == type);
    return 0;
}
