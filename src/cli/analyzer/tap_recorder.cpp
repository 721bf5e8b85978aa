/*
 * Receives what one direction's framer delivers and records it: each message is counted, checked
 * for an error status and written as a trace-file line to the output, to the trace file and to the
 * capture, whichever are open; each closed gap is counted and announced through Notice, which
 * reaches both the user's callback and the trace file.
 */
#include "cli/analyzer/tap_recorder.h"

#include <chrono>

#include "link/trace_file.h"

namespace hostdeck::analyzer {

TapRecorder::TapRecorder(Direction direction, const MonitorRecords& records, DirectionCounts& counts)
    : direction_(direction), records_(records), counts_(counts) {}

const char* TapRecorder::Name() const { return direction_ == Direction::HostToChip ? "TX" : "RX"; }

void TapRecorder::MessageFramed(const std::uint8_t* bytes, std::size_t length) {
    // One clock reading serves both the output line and the capture packet, so the two carry the
    // same time.
    const auto now = std::chrono::system_clock::now();
    ++counts_.messages;
    if (CarriesErrorStatus(bytes, length)) ++counts_.errorStatuses;
    const bool sent = direction_ == Direction::HostToChip;
    if (records_.out != nullptr) {
        line_.clear();
        AppendTraceFileLine(time_, now, sent ? TraceDirection::Sent : TraceDirection::Received, bytes, length, line_);
        std::fwrite(line_.data(), 1, line_.size(), records_.out);
    }
    if (records_.trace != nullptr) {
        if (sent)
            records_.trace->MessageSent(bytes, length);
        else
            records_.trace->MessageReceived(bytes, length);
    }
    if (records_.capture != nullptr) records_.capture->Write(direction_, now, bytes, length);
}

void TapRecorder::GapClosed(std::uint64_t skipped) {
    ++counts_.gaps;
    counts_.skippedBytes += skipped;
    Notice(std::string(Name()) + ": skipped " + std::to_string(skipped) + (skipped == 1 ? " byte" : " bytes") +
           " that were not a message");
}

void TapRecorder::Notice(const std::string& text) {
    if (records_.notice) records_.notice(text);
    if (records_.trace != nullptr) records_.trace->Note("monitor: " + text);
}

}  // namespace hostdeck::analyzer
