/*
 * Keeps unconsumed bytes in buffer_ between calls and scans them from a moving start offset.
 * Everything before that offset is erased once per call, so a message split across two reads is
 * completed by the next Feed.
 */
#include "board/line/frame_assembler.h"

#include "protocol/catalogue.h"
#include "protocol/isc_message.h"

namespace hostdeck::board {

void FrameAssembler::Feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::vector<std::uint8_t>>& out) {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    std::size_t start = 0;
    while (buffer_.size() - start >= IscHeaderBytes) {
        const std::uint16_t length = ReadU16(buffer_.data() + start);
        const std::uint16_t id = ReadU16(buffer_.data() + start + 2);
        if (length < IscHeaderBytes || length > MaxMessageBytes || !MessageName(id).found) {
            ++start;
            ++discarded_;
            continue;
        }
        // A plausible header whose message has not all arrived stops the scan, and its bytes wait
        // for the next Feed.
        if (buffer_.size() - start < length) break;
        out.emplace_back(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
                         buffer_.begin() + static_cast<std::ptrdiff_t>(start + length));
        start += length;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
}

}  // namespace hostdeck::board
