/*
 * Sends messages with their trace lines printed, and waits on the session's link for one awaited
 * message by alternating between draining Receive and sleeping on the session's MessageWaiter
 * until a fixed deadline. SendListening and ExpectDeadline work out when a send's listen or a
 * script's Expect wait ends, from the timeout and the line time of the bytes at the baud rate. The
 * catalogue's names decide which requests have a response: a name ending in _REQ whose next
 * identifier is named with _RESP.
 */
#include "cli/message_wait.h"

#include <algorithm>
#include <string_view>

#include "cli/commands.h"
#include "link/serial_link.h"
#include "protocol/catalogue.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "protocol/message_table.h"

namespace hostdeck::cli {

bool SendTraced(CliSession& session, const std::uint8_t* message) {
    const std::size_t length = MessageLength(message);
    // The trace line is printed only after Send accepts the message, so a refused message leaves
    // no trace line.
    if (!session.Link().Send(message, length)) return false;
    PrintTrace(message, length, true);
    return true;
}

std::optional<std::vector<std::uint8_t>> WaitForMessage(CliSession& session, std::uint16_t id,
                                                        std::chrono::milliseconds timeout) {
    MessageBytes buffer{};
    std::size_t length = 0;
    // Prints the message just taken; true when it is the one awaited.
    const auto awaited = [&] {
        PrintTrace(buffer.data(), length, false);
        // Every message taken is printed, whether it is the awaited one or not; a message too
        // short to hold an identifier never matches.
        return length >= IscHeaderBytes && MessageIdOf(buffer.data()) == id;
    };
    const auto whole = [&] {
        return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    };
    const auto deadline = Clock::now() + timeout;
    while (!Interrupted() && !session.Link().HasLostPort()) {
        // A board that never stops sending cannot hold the wait past its deadline.
        while (Clock::now() < deadline && session.Link().Receive(buffer, length)) {
            if (awaited()) return whole();
        }
        if (Clock::now() >= deadline) return std::nullopt;
        // True means a new message was announced, so the outer loop goes back to draining Receive.
        if (!session.Waiter().WaitUntil(deadline)) {
            // Announced just before the wait started: one more look, then give up.
            if (!session.Link().Receive(buffer, length)) return std::nullopt;
            if (awaited()) return whole();
        }
    }
    return std::nullopt;
}

// Each byte costs 11 bits on the line. For example, 1000 bytes at 461000 baud take 11000 / 461000
// s, about 23.9 ms. A baud of zero or less gives zero time.
Clock::duration LineTime(std::uint64_t count, int baud) {
    if (baud <= 0) return {};
    const std::chrono::duration<double> seconds(static_cast<double>(count) * 11.0 / baud);
    return std::chrono::duration_cast<Clock::duration>(seconds);
}

SendListening::SendListening(std::uint16_t id, std::chrono::milliseconds timeout, Clock::time_point sent)
    : id_(id), timeout_(timeout), has_response_(cli::HasResponse(id)) {
    // With a response, both ends fall at sent + timeout. Without one, a timeout of 2000 ms puts
    // the hard end 20000 ms after the send.
    hard_end_ = sent + (has_response_ ? timeout : timeout * kQuietListenFactor);
    quiet_end_ = sent + timeout;
}

bool SendListening::Heard(const std::uint8_t* message, std::size_t length, Clock::time_point now) {
    // Any message pushes the quiet end to one timeout after now, whether it answers or not. End
    // still caps the quiet end at hard_end_.
    quiet_end_ = now + timeout_;
    if (AnswersRequest(id_, message, length)) answered_ = true;
    return answered_;
}

Clock::time_point SendListening::End() const { return has_response_ ? hard_end_ : std::min(hard_end_, quiet_end_); }

void ExpectDeadline::Follow(bool waiting, std::size_t line, std::int64_t expected, std::uint64_t bytesSent,
                            Clock::time_point now) {
    if (!waiting) {
        end_ = Clock::time_point::max();
        return;
    }
    // Staying on the same line with a deadline already set keeps that deadline, so the messages
    // that answer the Expect never move it.
    if (line == line_ && end_ != Clock::time_point::max()) return;
    // The min keeps a byte count below the earlier one from wrapping into a huge unsigned
    // difference; such a count gives zero bytes in flight.
    const std::uint64_t inFlight = bytesSent - std::min(bytesSent, sent_at_start_);
    // A zero or negative expected count adds no awaited bytes.
    const std::uint64_t awaited = expected > 0 ? static_cast<std::uint64_t>(expected) : 0;
    line_ = line;
    sent_at_start_ = bytesSent;
    end_ = now + timeout_ + LineTime(inFlight + awaited, baud_);
}

namespace {

bool EndsWith(const char* text, std::string_view end) {
    const std::string_view whole(text);
    return whole.size() >= end.size() && whole.substr(whole.size() - end.size()) == end;
}

}  // namespace

bool HasResponse(std::uint16_t requestId) {
    // 0xFFFF is excluded here because requestId + 1 would wrap to 0 in the cast below.
    if (requestId == 0xFFFF) return false;
    const LookupResult request = MessageName(requestId);
    const LookupResult response = MessageName(static_cast<std::uint16_t>(requestId + 1));
    return request.found && response.found && EndsWith(request.text, "_REQ") && EndsWith(response.text, "_RESP");
}

bool AnswersRequest(std::uint16_t requestId, const std::uint8_t* message, std::size_t length) {
    if (length < IscHeaderBytes || !HasResponse(requestId)) return false;
    const std::uint16_t id = MessageIdOf(message);
    return id == requestId + 1 || id == ISC_ERROR_IND;
}

bool SaysNo(const std::uint8_t* message, std::size_t length) {
    if (length < IscHeaderBytes) return false;
    const std::uint16_t id = MessageIdOf(message);
    if (id == ISC_ERROR_IND) return true;
    const MessageInfo* info = FindMessage(id);
    // Only catalogue entries with a status word are checked. A message too short to hold the word
    // reads as 0 and counts as success.
    if (info == nullptr || !info->status_word) return false;
    return FieldReader(message, length).U16(IscHeaderBytes).value_or(0) != 0;
}

std::uint16_t ResponseStatus(const std::vector<std::uint8_t>& message) {
    // A missing word gives 0xFFFF, so it cannot be mistaken for the success value 0.
    return FieldReader(message.data(), message.size()).U16(IscHeaderBytes).value_or(0xFFFF);
}

}  // namespace hostdeck::cli
