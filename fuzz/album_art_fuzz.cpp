// Album-art bytes: the unsynchronisation copy and the fetch from the stream file.
//
// Input: one byte of image data coding, four bytes each of image pointer and image
// size (little-endian), then the stream file. The copy is checked against a plain
// byte-by-byte model; the fetch must take exactly the range when it lies inside the
// file, nothing otherwise, and leave the file position where it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/album_art.h"
#include "fuzz_check.h"
#include "protocol/isc_message.h"

namespace {

using namespace hostdeck;

std::vector<std::uint8_t> Model(const std::uint8_t* data, std::size_t size, std::uint8_t coding) {
    if (coding != kImageUnsynchronised) return {data, data + size};
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) {
            ++i;                                         // the stuffed zero
            if (i + 1 < size) out.push_back(data[++i]);  // taken as it is
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    const std::uint8_t coding = data[0];
    const std::uint32_t pointer = ReadU32(data + 1);
    const std::uint32_t length = ReadU32(data + 5);
    const std::uint8_t* file = data + 9;
    const std::size_t fileSize = size - 9;

    // The copy over the whole rest, then over a copy sized exactly (ASan sees overreads).
    std::vector<std::uint8_t> exact(file, file + fileSize);
    const auto decoded = DecodeAlbumArt(exact.data(), exact.size(), coding);
    FUZZ_CHECK(decoded == Model(exact.data(), exact.size(), coding));
    FUZZ_CHECK(decoded.size() <= fileSize);

    if (fileSize == 0) return 0;
    std::FILE* stream = fmemopen(exact.data(), exact.size(), "rb");
    FUZZ_CHECK(stream != nullptr);
    const long position = static_cast<long>(fileSize / 3);
    std::fseek(stream, position, SEEK_SET);
    std::vector<std::uint8_t> picture{1, 2, 3};
    const bool fetched = FetchAlbumArt(stream, pointer, length, picture);
    const bool inside = static_cast<std::uint64_t>(pointer) + length <= fileSize;
    FUZZ_CHECK(fetched == inside);
    if (fetched) {
        FUZZ_CHECK(picture.size() == length);
        FUZZ_CHECK(std::equal(picture.begin(), picture.end(), exact.begin() + pointer));
    } else {
        FUZZ_CHECK(picture.empty());
    }
    FUZZ_CHECK(std::ftell(stream) == position);
    std::fclose(stream);
    return 0;
}
