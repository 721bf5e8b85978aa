// Byte sources and the MSB-first bit reader used by the MP4 probe.
//
// A ByteSource is a read-only, random-access view of a file or a buffer. Reads
// never go past its end: ReadAt returns how many bytes it actually delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace hostdeck {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Total number of bytes.
    virtual std::uint64_t Size() const = 0;
    // Copies up to n bytes starting at offset into out; returns the count copied
    // (0 at or past the end, or on a read error).
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) = 0;
};

// A source over bytes in memory (not owned; they must outlive the source).
class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A source over an open stdio file (not owned). The size is taken once, at
// construction; every read seeks first, so the file position is whatever the
// last read left it at.
class StdioSource final : public ByteSource {
public:
    explicit StdioSource(std::FILE* file);
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) override;
    bool valid() const { return file_ != nullptr; }

private:
    std::FILE* file_;
    std::uint64_t size_ = 0;
};

// Reads bit fields most significant bit first. Bytes are fetched two at a time
// as a big-endian word whenever 16 bits or fewer are buffered (more often when
// one read asks for more than is buffered); a byte past the end of the source
// reads as zero, so the reader never fails and never reads past the source.
class BitReader {
public:
    // Starts reading at byte offset `position` with an empty buffer.
    BitReader(ByteSource& source, std::uint64_t position) : source_(source), next_(position) {}

    // Empties the buffer and continues at byte offset `position`.
    void Reset(std::uint64_t position);
    // The next n bits (1 to 24; other counts return 0 and consume nothing).
    std::uint32_t Read(unsigned n);
    // Drops the bits left of a partly read byte and hands the whole buffered
    // bytes back: afterwards Position() is the first unread byte.
    void AlignToByte();
    // Offset of the next byte the source would be asked for. After AlignToByte
    // it is the next unread byte.
    std::uint64_t Position() const { return next_; }

private:
    void Fill();

    ByteSource& source_;
    std::uint64_t next_;
    std::uint64_t cache_ = 0;  // the low `bits_` bits are buffered, oldest highest
    unsigned bits_ = 0;
};

}  // namespace hostdeck
