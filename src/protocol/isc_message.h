// One ISC message: u16 total length (header included), u16 identifier, payload.
// Everything on the wire is little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace hostdeck {

// Size of every host message buffer; the longest message either side may send.
inline constexpr std::size_t MaxMessageBytes = 4196;
inline constexpr std::size_t IscHeaderBytes = 4;

// Room for any one message, its size in the type: a function that writes or reads a
// whole message takes a MessageBuffer, so a shorter buffer does not compile.
using MessageBytes = std::array<std::uint8_t, MaxMessageBytes>;
using MessageBuffer = std::span<std::uint8_t, MaxMessageBytes>;

inline std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void WriteU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void WriteU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Bounds-checked little-endian field reader over a received message: a field that
// does not lie wholly inside the bytes reads as nullopt, never past the buffer.
class FieldReader {
public:
    FieldReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::optional<std::uint8_t> U8(std::size_t offset) const {
        if (offset >= size_) return std::nullopt;
        return data_[offset];
    }
    std::optional<std::uint16_t> U16(std::size_t offset) const {
        if (offset > size_ || size_ - offset < 2) return std::nullopt;
        return ReadU16(data_ + offset);
    }
    std::optional<std::uint32_t> U32(std::size_t offset) const {
        if (offset > size_ || size_ - offset < 4) return std::nullopt;
        return ReadU32(data_ + offset);
    }
    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Builds a whole message (header + payload) into out, which must hold
// IscHeaderBytes + payloadLength bytes. Returns the total length, or 0 when the
// message would exceed MaxMessageBytes.
inline std::size_t FrameMessage(std::uint16_t id, const std::uint8_t* payload, std::size_t payloadLength,
                                std::uint8_t* out) {
    const std::size_t total = IscHeaderBytes + payloadLength;
    if (total > MaxMessageBytes) return 0;
    WriteU16(out, static_cast<std::uint16_t>(total));
    WriteU16(out + 2, id);
    if (payloadLength > 0) std::memcpy(out + IscHeaderBytes, payload, payloadLength);
    return total;
}

inline std::uint16_t MessageLength(const std::uint8_t* message) { return ReadU16(message); }
inline std::uint16_t MessageIdOf(const std::uint8_t* message) { return ReadU16(message + 2); }

}  // namespace hostdeck
