/*
 * Reads a framed message's identifier and status fields to tell whether it reports an error, and
 * folds the two directions' counts into one summary line: messages per direction, with gaps,
 * skipped bytes and error statuses summed over both.
 */
#include "cli/analyzer/tap_monitor.h"

#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "protocol/message_table.h"

namespace hostdeck::analyzer {

bool CarriesErrorStatus(const std::uint8_t* message, std::size_t length) {
    const FieldReader fields(message, length);
    const auto id = fields.U16(2);
    if (!id) return false;
    // A block response keeps its refusal code at offset 6; a field past the end reads as 0, so a
    // message too short to hold it is never counted as an error.
    if (*id == ISC_MSG_BLOCK_RESP) return fields.U16(6).value_or(0) != 0;
    const MessageInfo* info = FindMessage(*id);
    return info != nullptr && info->status_word && fields.U16(4).value_or(0) != 0;
}

namespace {

std::string Counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string SummaryText(const MonitorResult& result) {
    const DirectionCounts& tx = result.tx;
    const DirectionCounts& rx = result.rx;
    std::string text = "TX " + Counted(tx.messages, "message", "messages") + ", RX " +
                       Counted(rx.messages, "message", "messages") + "; " + Counted(tx.gaps + rx.gaps, "gap", "gaps") +
                       ", " + Counted(tx.skippedBytes + rx.skippedBytes, "byte", "bytes") + " skipped; " +
                       Counted(tx.errorStatuses + rx.errorStatuses, "error status", "error statuses");
    const std::uint64_t unfinished = tx.unfinishedBytes + rx.unfinishedBytes;
    if (unfinished > 0) text += "; " + Counted(unfinished, "byte", "bytes") + " of an unfinished message";
    return text;
}

}  // namespace hostdeck::analyzer
