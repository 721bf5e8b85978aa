// Records what one direction of a tap frames: the trace-file line on the output,
// the trace file, the capture, and the counts of the summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/analyzer/tap_framer.h"
#include "cli/analyzer/tap_monitor.h"
#include "link/trace_file_format.h"

namespace hostdeck::analyzer {

class TapRecorder : public TapFramerListener {
public:
    TapRecorder(Direction direction, const MonitorRecords& records, DirectionCounts& counts);

    void MessageFramed(const std::uint8_t* bytes, std::size_t length) override;
    void GapClosed(std::uint64_t skipped) override;
    // "TX" or "RX", as the trace file writes them.
    const char* Name() const;
    // Says something once, to the user and into the trace file.
    void Notice(const std::string& text);

private:
    const Direction direction_;
    const MonitorRecords& records_;
    DirectionCounts& counts_;
    TraceTimeFormatter time_;
    std::string line_;  // reused for every message
};

}  // namespace hostdeck::analyzer
