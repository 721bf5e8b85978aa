// Cuts the byte stream from the host into whole ISC messages by their length
// field. A header whose length is below 4 or above MaxMessageBytes, or whose
// identifier is not in the catalogue, cannot start a message: its first byte is
// dropped and the search goes on from the next one.
//
// Thread safety: used by the board thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostdeck::board {

class FrameAssembler {
public:
    // Feeds bytes; complete messages are appended to out.
    void Feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::vector<std::uint8_t>>& out);
    std::size_t DiscardedBytes() const { return discarded_; }
    std::size_t Pending() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t discarded_ = 0;
};

}  // namespace hostdeck::board
