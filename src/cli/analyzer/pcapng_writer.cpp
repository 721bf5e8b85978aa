/*
 * Encodes pcapng blocks by hand into byte vectors and writes them through a stdio file. Open
 * writes the preamble of one section header and one interface description, then flushes it before
 * handing out the writer, so a file Open returns already holds a capture with no packets. Write
 * builds each Enhanced Packet Block into the reused block_ under mutex_. error_ doubles as the
 * failed state: once a write or flush fails, every later call returns false without touching the
 * file.
 */
#include "cli/analyzer/pcapng_writer.h"

#include <cerrno>
#include <cstring>

namespace hostdeck::analyzer {
namespace {

constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescriptionBlock = 1;
constexpr std::uint32_t kEnhancedPacketBlock = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionTimestampResolution = 9;  // if_tsresol
constexpr std::uint16_t kOptionFlags = 2;                // epb_flags
constexpr std::uint8_t kMicroseconds = 6;                // 10^-6 s

// Every field little-endian, whatever the host: the byte-order magic says so.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// Blocks and option values must end on a 4-byte boundary.
void PadTo32Bits(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// Opens a block of `type`; FinishBlock fills in its length at both ends.
void StartBlock(std::vector<std::uint8_t>& out, std::uint32_t type) {
    // Clearing first lets block_ be reused; the zero word is the length placeholder at bytes 4 to
    // 7.
    out.clear();
    Put32(out, type);
    Put32(out, 0);
}

void FinishBlock(std::vector<std::uint8_t>& out) {
    PadTo32Bits(out);
    // The total counts the trailing length word too: the section header has 24 bytes before it, so
    // its total is 28, patched little-endian into bytes 4 to 7.
    const auto total = static_cast<std::uint32_t>(out.size() + 4);
    Put32(out, total);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(total >> (8 * i));
}

std::vector<std::uint8_t> Preamble() {
    std::vector<std::uint8_t> out;
    StartBlock(out, kSectionHeaderBlock);
    Put32(out, kByteOrderMagic);
    Put16(out, 1);  // version 1.0
    Put16(out, 0);
    // Both halves all ones make the 64-bit section length -1, meaning unknown.
    Put32(out, 0xFFFFFFFF);  // section length: not given
    Put32(out, 0xFFFFFFFF);
    FinishBlock(out);

    std::vector<std::uint8_t> interface;
    StartBlock(interface, kInterfaceDescriptionBlock);
    Put16(interface, kPcapngLinkType);
    Put16(interface, 0);
    Put32(interface, 0);  // snap length: none
    Put16(interface, kOptionTimestampResolution);
    // The option length counts only the one value byte, not its padding; the interface block comes
    // to 32 bytes.
    Put16(interface, 1);
    interface.push_back(kMicroseconds);
    PadTo32Bits(interface);
    Put16(interface, kOptionEnd);
    Put16(interface, 0);
    FinishBlock(interface);
    out.insert(out.end(), interface.begin(), interface.end());
    return out;
}

}  // namespace

std::unique_ptr<PcapngWriter> PcapngWriter::Open(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<PcapngWriter> writer(new PcapngWriter(path, file));
    // The preamble is flushed at once, so a failure to write it shows up here and not on the first
    // packet.
    if (!writer->WriteBlock(Preamble()) || !writer->Flush()) {
        error = writer->Error();
        return nullptr;
    }
    return writer;
}

PcapngWriter::PcapngWriter(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}

// fclose writes out whatever stdio still buffers before closing.
PcapngWriter::~PcapngWriter() { std::fclose(file_); }

bool PcapngWriter::Write(Direction direction, std::chrono::system_clock::time_point when, const std::uint8_t* bytes,
                         std::size_t length) {
    std::lock_guard lock(mutex_);
    if (!error_.empty()) return false;
    // The microseconds since the epoch are split into high and low 32-bit words, matching the
    // if_tsresol of 6 given in the preamble.
    const auto micros = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count());
    StartBlock(block_, kEnhancedPacketBlock);
    Put32(block_, 0);  // the one interface
    Put32(block_, static_cast<std::uint32_t>(micros >> 32));
    Put32(block_, static_cast<std::uint32_t>(micros));
    Put32(block_, static_cast<std::uint32_t>(length));  // captured
    Put32(block_, static_cast<std::uint32_t>(length));  // on the wire
    // A 10-byte message gives 28 bytes of fields plus 10, padded to 40, then the 8-byte flags
    // option, the 4-byte end option and the trailing length: 56 bytes in all.
    block_.insert(block_.end(), bytes, bytes + length);
    PadTo32Bits(block_);
    Put16(block_, kOptionFlags);
    Put16(block_, 4);
    Put32(block_, direction == Direction::ChipToHost ? kEpbInbound : kEpbOutbound);
    Put16(block_, kOptionEnd);
    Put16(block_, 0);
    FinishBlock(block_);
    return WriteBlock(block_);
}

bool PcapngWriter::Flush() {
    std::lock_guard lock(mutex_);
    if (!error_.empty()) return false;
    if (std::fflush(file_) != 0) {
        error_ = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool PcapngWriter::WriteBlock(const std::vector<std::uint8_t>& block) {
    // A short fwrite counts as a failure, and errno's text goes into error_.
    if (std::fwrite(block.data(), 1, block.size(), file_) != block.size()) {
        error_ = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace hostdeck::analyzer
