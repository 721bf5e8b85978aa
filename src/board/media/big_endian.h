// Big-endian fields of the media containers: ID3v2 frame sizes and MP4 boxes.
#pragma once

#include <cstdint>

namespace hostdeck::board {

inline std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace hostdeck::board
