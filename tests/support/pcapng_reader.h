// Reads back the pcapng captures hostdeck-cli writes, strictly: the section header,
// one interface of link type USER0 with microsecond timestamps, then Enhanced Packet
// Blocks, each with its direction flag. Anything else is an error, so a test sees a
// malformed capture as one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostdeck::test {

struct CapturedPacket {
    std::uint64_t microseconds = 0;  // since the epoch
    std::uint32_t flags = 0;         // epb_flags (bits 0-1: 1 inbound, 2 outbound)
    std::vector<std::uint8_t> bytes;
};

struct Capture {
    std::uint16_t linkType = 0;
    std::vector<CapturedPacket> packets;
    std::string error;  // empty when the whole file read
};

Capture ReadPcapng(const std::string& path);

}  // namespace hostdeck::test
