/*
 * Implements the two byte sources and the bit reader that sits on top of them. Both sources clamp
 * each request to their size, so a read at or past the end delivers 0 bytes instead of failing.
 * BitReader zero-fills its two-byte word before each ReadAt, which turns any short read into zero
 * bits.
 */
#include "audio/bit_reader.h"

#include <sys/types.h>
#include <cstring>

namespace hostdeck {

std::size_t MemorySource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (offset >= size_) return 0;
    const std::size_t available = size_ - static_cast<std::size_t>(offset);
    const std::size_t count = n < available ? n : available;
    if (count > 0) std::memcpy(out, data_ + offset, count);
    return count;
}

StdioSource::StdioSource(std::FILE* file) : file_(file) {
    if (file_ == nullptr) return;
    // If the seek or tell fails, or the file is empty, size_ stays 0 and every ReadAt returns 0.
    const off_t here = ftello(file_);
    if (fseeko(file_, 0, SEEK_END) == 0) {
        const off_t end = ftello(file_);
        if (end > 0) size_ = static_cast<std::uint64_t>(end);
    }
    if (here >= 0) fseeko(file_, here, SEEK_SET);
}

std::size_t StdioSource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (file_ == nullptr || offset >= size_) return 0;
    if (n > size_ - offset) n = static_cast<std::size_t>(size_ - offset);
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return std::fread(out, 1, n, file_);
}

void BitReader::Reset(std::uint64_t position) {
    next_ = position;
    cache_ = 0;
    bits_ = 0;
}

void BitReader::Fill() {
    std::uint8_t word[2] = {0, 0};
    source_.ReadAt(next_, word, 2);  // short reads leave zeros: bytes past the end read as 0
    // next_ advances by 2 even on a short read, so Position() can run past the end of the source.
    next_ += 2;
    cache_ = (cache_ << 16) | (static_cast<std::uint64_t>(word[0]) << 8) | word[1];
    bits_ += 16;
}

std::uint32_t BitReader::Read(unsigned n) {
    if (n < 1 || n > 24) return 0;
    while (bits_ <= 16 || bits_ < n) Fill();
    bits_ -= n;
    return static_cast<std::uint32_t>((cache_ >> bits_) & ((1u << n) - 1u));
}

void BitReader::AlignToByte() {
    // Worked: a reader started at 100 fetches 4 bytes (next_ 104) and reads 5 bits, leaving bits_
    // at 27. The 3 leftover bits are dropped, leaving 24 bits, and three whole bytes are handed
    // back, so next_ becomes 101.
    bits_ -= bits_ % 8;
    next_ -= bits_ / 8;
    cache_ = 0;
    bits_ = 0;
}

}  // namespace hostdeck
