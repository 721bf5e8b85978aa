// The link monitor: listens on the two ports of a tap (each adapter's receive line
// on one direction of another host's UART), frames each direction and records
// every message: one trace-file line on the output, and the trace file and the
// capture when they are open. It never writes to either port.
//
// A side whose adapter goes away is reported once and the monitor goes on with the
// other; it ends when asked to stop, or when both sides are gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "cli/analyzer/pcapng_writer.h"

namespace hostdeck {
class TraceFile;
}

namespace hostdeck::analyzer {

struct MonitorPorts {
    std::string hostSide;  // carries what the host sends: TX
    std::string chipSide;  // carries what the chip sends: RX
    int baud = 461000;
};

// Where the monitor's records go; any may be absent but the output.
struct MonitorRecords {
    std::FILE* out = nullptr;                        // one trace-file line per message
    TraceFile* trace = nullptr;                      // the same lines, and the monitor's notes
    PcapngWriter* capture = nullptr;                 // one packet per message
    std::function<void(const std::string&)> notice;  // what the user should know, once each
};

struct DirectionCounts {
    std::uint64_t messages = 0;
    std::uint64_t errorStatuses = 0;  // messages whose status word (or refusal code) is not 0
    std::uint64_t gaps = 0;
    std::uint64_t skippedBytes = 0;
    std::uint64_t unfinishedBytes = 0;  // of a message cut off at the end
    bool gone = false;                  // its adapter went away
};

enum class MonitorEnd { Stopped, BothSidesGone, OpenFailed };

struct MonitorResult {
    MonitorEnd end = MonitorEnd::Stopped;
    DirectionCounts tx;  // host to chip
    DirectionCounts rx;  // chip to host
};

// Whether a message reports an error: a status word that is not 0, or a refusal.
bool CarriesErrorStatus(const std::uint8_t* message, std::size_t length);

// "TX 12 messages, RX 14 messages; 1 gap, 7 bytes skipped; 1 error status"
std::string SummaryText(const MonitorResult& result);

// Runs until stop() is true or both sides are gone. stop() is checked once a pass;
// a pass waits at most kMonitorPollMs for a byte and reads at most kMonitorPassBytes
// from each side, so a side that never pauses holds back neither the other nor the stop.
inline constexpr int kMonitorPollMs = 50;
inline constexpr std::size_t kMonitorPassBytes = 4096;
MonitorResult RunTapMonitor(const MonitorPorts& ports, const MonitorRecords& records,
                            const std::function<bool()>& stop);

}  // namespace hostdeck::analyzer
