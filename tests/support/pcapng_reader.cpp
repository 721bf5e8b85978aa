/*
 * Parses a pcapng file read whole into memory, block by block, checking each block's leading
 * length against its trailing copy. The first block must be a little-endian section header, the
 * second an interface description with microsecond timestamps, and every later one an Enhanced
 * Packet Block on interface 0 with a four-byte flags option. The first fault ends the read, with
 * its offset in error and the packets read before it kept.
 */
#include "support/pcapng_reader.h"

#include <fstream>
#include <iterator>

namespace hostdeck::test {
namespace {

// The top byte is widened before its shift, because a byte shifted by 24 as an int could reach the
// sign bit.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The options from `at` to the block's trailing length (none at all is allowed);
// false on a malformed list.
bool ReadOptions(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t end,
                 std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& options) {
    if (at == end) return true;
    while (at + 4 <= end) {
        const std::uint16_t code = U16(b, at), length = U16(b, at + 2);
        // Code 0 ends the list: it must have length 0 and come last, so end-of-options followed by
        // more bytes is refused.
        if (code == 0) return length == 0 && at + 4 == end;
        // Values are padded to four bytes: a length of 5 takes 8 bytes, of which only the 5 are
        // kept.
        const std::size_t padded = (length + 3u) & ~3u;
        if (at + 4 + padded > end) return false;
        options.emplace_back(code, std::vector<std::uint8_t>(b.begin() + at + 4, b.begin() + at + 4 + length));
        at += 4 + padded;
    }
    // Fewer than four bytes left before the end cannot hold an option header.
    return false;
}

}  // namespace

Capture ReadPcapng(const std::string& path) {
    Capture capture;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {0, {}, "cannot open " + path};
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    std::size_t at = 0;
    int blocks = 0;
    while (at < b.size()) {
        if (b.size() - at < 12) return capture.error = "truncated block at " + std::to_string(at), capture;
        const std::uint32_t type = U32(b, at), total = U32(b, at + 4);
        // The size check comes before the trailing copy is read, so a length past the file never
        // indexes outside it.
        if (total % 4 != 0 || total < 12 || total > b.size() - at || U32(b, at + total - 4) != total)
            return capture.error = "bad block length at " + std::to_string(at), capture;
        const std::size_t end = at + total - 4;
        std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> options;
        if (blocks == 0) {
            // The options start after 24 bytes of type, length, byte-order magic, versions and
            // section length; a big-endian file fails the magic check.
            if (type != 0x0A0D0D0A || U32(b, at + 8) != 0x1A2B3C4D || U16(b, at + 12) != 1 ||
                !ReadOptions(b, at + 24, end, options))
                return capture.error = "no section header first", capture;
        } else if (blocks == 1) {
            if (type != 1 || !ReadOptions(b, at + 16, end, options))
                return capture.error = "no interface description second", capture;
            capture.linkType = U16(b, at + 8);
            bool micro = false;
            for (const auto& [code, value] : options)
                micro = micro || (code == 9 && value == std::vector<std::uint8_t>{6});
            if (!micro) return capture.error = "interface without microsecond timestamps", capture;
        } else {
            if (type != 6 || U32(b, at + 8) != 0)
                return capture.error = "not a packet block at " + std::to_string(at), capture;
            CapturedPacket packet;
            packet.microseconds = (static_cast<std::uint64_t>(U32(b, at + 12)) << 32) | U32(b, at + 16);
            const std::uint32_t captured = U32(b, at + 20);
            // Captured length must equal the original length, so a truncated packet is refused.
            if (captured != U32(b, at + 24) || at + 28 + captured > end)
                return capture.error = "bad packet length at " + std::to_string(at), capture;
            packet.bytes.assign(b.begin() + at + 28, b.begin() + at + 28 + captured);
            if (!ReadOptions(b, at + 28 + ((captured + 3u) & ~3u), end, options))
                return capture.error = "bad packet options at " + std::to_string(at), capture;
            bool flagged = false;
            for (const auto& [code, value] : options) {
                if (code != 2 || value.size() != 4) continue;
                packet.flags = U32(value, 0);
                flagged = true;
            }
            if (!flagged) return capture.error = "packet without flags at " + std::to_string(at), capture;
            capture.packets.push_back(std::move(packet));
        }
        ++blocks;
        at += total;
    }
    // An empty file, or one holding only a section header, ends here.
    if (blocks < 2) capture.error = "no interface";
    return capture;
}

}  // namespace hostdeck::test
