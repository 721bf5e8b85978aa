// Writes messages as a pcapng capture that Wireshark and tshark read: one section
// header, one interface (link type LINKTYPE_USER0, microsecond timestamps, no snap
// length) and one Enhanced Packet Block per message, its direction in the block's
// flags (host to chip outbound, chip to host inbound).
//
// Write may be called from any thread; records go through a buffered file and reach
// the disk on Flush or when the writer goes. The first failed write is kept in
// Error() and every later call returns false.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostdeck::analyzer {

enum class Direction { HostToChip, ChipToHost };

// The link type every capture of ours carries: DLT_USER0, one ISC message per packet.
inline constexpr std::uint16_t kPcapngLinkType = 147;
// epb_flags direction bits (bits 0-1).
inline constexpr std::uint32_t kEpbInbound = 1;
inline constexpr std::uint32_t kEpbOutbound = 2;

class PcapngWriter {
public:
    // Creates (or truncates) path and writes the section and interface blocks.
    // Nothing, with the reason in error, when it cannot.
    static std::unique_ptr<PcapngWriter> Open(const std::string& path, std::string& error);
    ~PcapngWriter();
    PcapngWriter(const PcapngWriter&) = delete;
    PcapngWriter& operator=(const PcapngWriter&) = delete;

    bool Write(Direction direction, std::chrono::system_clock::time_point when, const std::uint8_t* bytes,
               std::size_t length);
    bool Flush();
    // Why the first failed write failed; empty while none has.
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

private:
    PcapngWriter(std::string path, std::FILE* file);
    bool WriteBlock(const std::vector<std::uint8_t>& block);

    const std::string path_;
    std::FILE* file_;
    std::mutex mutex_;
    std::string error_;
    std::vector<std::uint8_t> block_;  // reused for every packet
};

}  // namespace hostdeck::analyzer
