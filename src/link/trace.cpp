/*
 * Turns one message into a readable trace line and keeps a log text bounded. FormatTraceLine reads
 * the id from the header and names it from the catalogue. It adds details read at fixed payload
 * offsets through a FieldReader, then appends through AppendLogText, whose trim keeps the log's
 * tail. All text goes through Format, a fixed-buffer snprintf wrapper.
 */
#include "link/trace.h"

#include <cstdio>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/isc_message.h"
#include "protocol/message_table.h"

namespace hostdeck {
namespace {

// Whether the message list says a status word leads the payload.
bool IsStatusMessage(std::uint16_t id) {
    const MessageInfo* message = FindMessage(id);
    return message != nullptr && message->status_word;
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n < 0) return {};
    // n is the untruncated length, so a longer result keeps its first 255 characters; an encoding
    // error (n < 0) gives an empty string.
    return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

std::string ErrorDetails(const char* format, std::uint16_t code) {
    // Code 0 prints as success without looking up its error text.
    if (code == 0) return ": success";
    return Format(format, code, ErrorText(code).text);
}

std::string Details(std::uint16_t id, const FieldReader& f) {
    auto u8 = [&](std::size_t o) -> unsigned { return f.U8(o).value_or(0); };
    auto u16 = [&](std::size_t o) -> unsigned { return f.U16(o).value_or(0); };
    auto u32 = [&](std::size_t o) -> unsigned long { return f.U32(o).value_or(0); };

    // Checked before the switch: any status message reads its code at offset 4.
    if (IsStatusMessage(id)) return ErrorDetails(": error code = 0x%04x  - %s ", u16(4));
    switch (id) {
        case ISC_MSG_BLOCK_RESP: return ErrorDetails(": error code = 0x%04x   - %s ", u16(6));
        case ISC_VERSION_RESP: {
            const unsigned fwMajor = u8(6), fwMinor = u8(7);
            std::string text = Format(": HW v%d.%d, FW v%d.%d.%d ", u8(4), u8(5), fwMajor, fwMinor, u8(16));
            // Features appear from firmware 1.10 on: 1.9 prints none, while 1.10 and 2.0 print the
            // words at offsets 8 and 12.
            if (fwMajor > 1 || (fwMajor == 1 && fwMinor > 9)) text += Format("Features: 0x%lx_%lx", u32(8), u32(12));
            return text;
        }
        case ISC_AUDIODEC_READY_IND: {
            const unsigned flags = u8(16);
            return Format(": %09lu samples, %09lu pads %s %s", u32(4), u32(8),
                          (flags & 1) ? ", metadata parse complete" : "", (flags & 2) ? ", file info available" : "");
        }
        case ISC_CARD_STATUS_IND: return Format(": Card %s", CardTypeText(static_cast<std::uint8_t>(u8(4))));
        case ISC_SEQUENCER_STATUS_IND: {
            // Signed, so 0xFFFF reads as -1, the end of the sequence.
            const auto number = static_cast<std::int16_t>(u16(4));
            return number == -1 ? std::string(": Sequence Finished") : Format(": File %i Finished", number);
        }
        default: return {};
    }
}

void ApplyLimit(std::string& log) {
    // Example: an 8200-character log loses its first 4104 characters, keeping 4096; up to 8192
    // nothing is cut.
    if (log.size() > kLogTriggerChars) log.erase(0, log.size() - kLogKeepChars);
}

}  // namespace

bool FormatTraceLine(const std::uint8_t* message, std::size_t length, std::string& log, bool sending) {
    const FieldReader fields(message, length);
    const std::uint16_t id = fields.U16(2).value_or(0xFFFF);
    const auto name = MessageName(id);
    std::string line;
    if (!name.found) {
        line = Format("UNKNOWN ISC MESSAGE - 0x%04x", id);
    } else {
        line = name.text;
        line += Details(id, fields);
    }
    line += sending ? " : sending\r\n" : "\r\n";
    AppendLogText(log, line);
    return true;
}

void AppendLogText(std::string& log, const std::string& text) {
    log += text;
    ApplyLimit(log);
}

}  // namespace hostdeck
