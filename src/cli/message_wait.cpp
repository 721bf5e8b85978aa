#include "cli/message_wait.h"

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
    if (!session.Link().Send(message, length)) return false;
    PrintTrace(message, length, true);
    return true;
}

std::optional<std::vector<std::uint8_t>> WaitForMessage(CliSession& session, std::uint16_t id,
                                                        std::chrono::milliseconds quiet) {
    MessageBytes buffer{};
    std::size_t length = 0;
    // Prints the message just taken; true when it is the one awaited.
    const auto awaited = [&] {
        PrintTrace(buffer.data(), length, false);
        return length >= IscHeaderBytes && MessageIdOf(buffer.data()) == id;
    };
    const auto whole = [&] {
        return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    };
    auto deadline = std::chrono::steady_clock::now() + quiet;
    while (!Interrupted() && !session.Link().HasLostPort()) {
        while (session.Link().Receive(buffer, length)) {
            deadline = std::chrono::steady_clock::now() + quiet;
            if (awaited()) return whole();
        }
        if (!session.Waiter().WaitUntil(deadline)) {
            // Announced just before the wait started: one more look, then give up.
            if (!session.Link().Receive(buffer, length)) return std::nullopt;
            if (awaited()) return whole();
        }
    }
    return std::nullopt;
}

namespace {

bool EndsWith(const char* text, std::string_view end) {
    const std::string_view whole(text);
    return whole.size() >= end.size() && whole.substr(whole.size() - end.size()) == end;
}

}  // namespace

bool AnswersRequest(std::uint16_t requestId, const std::uint8_t* message, std::size_t length) {
    if (length < IscHeaderBytes || requestId == 0xFFFF) return false;
    const LookupResult request = MessageName(requestId);
    const LookupResult response = MessageName(static_cast<std::uint16_t>(requestId + 1));
    if (!request.found || !response.found || !EndsWith(request.text, "_REQ") || !EndsWith(response.text, "_RESP"))
        return false;
    const std::uint16_t id = MessageIdOf(message);
    return id == requestId + 1 || id == ISC_ERROR_IND;
}

bool SaysNo(const std::uint8_t* message, std::size_t length) {
    if (length < IscHeaderBytes) return false;
    const std::uint16_t id = MessageIdOf(message);
    if (id == ISC_ERROR_IND) return true;
    const MessageInfo* info = FindMessage(id);
    if (info == nullptr || !info->status_word) return false;
    return FieldReader(message, length).U16(IscHeaderBytes).value_or(0) != 0;
}

std::uint16_t ResponseStatus(const std::vector<std::uint8_t>& message) {
    return FieldReader(message.data(), message.size()).U16(IscHeaderBytes).value_or(0xFFFF);
}

}  // namespace hostdeck::cli
