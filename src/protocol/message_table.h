// The message list (message_list.h) as a table: one row per message, in the
// catalogue's order, and a lookup by identifier. Read by the sequencer (payload
// lengths of send steps, recorded statuses) and the trace (status words).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "protocol/message_ids.h"
#include "protocol/message_list.h"

namespace hostdeck {

// Payload lengths of the "sent" column that are not a fixed number of bytes.
inline constexpr int kComputed = -1;
inline constexpr int kNotSent = -2;

inline constexpr bool kStatusWord = true;
inline constexpr bool kNoStatusWord = false;

// Where the host message sequencer takes the status of a matched response from.
enum class RecordedStatus : std::uint8_t {
    None,    // nothing recorded
    U16At0,  // u16 at payload bytes 0-1
    U8At0,   // payload byte 0, unsigned
    U16At2,  // u16 at payload bytes 2-3
    S8At17,  // payload byte 17, sign-extended to 16 bits
};

struct MessageInfo {
    MessageId id;
    const char* name;
    int sent_payload;  // bytes, kComputed or kNotSent
    bool status_word;
    RecordedStatus recorded;
};

inline constexpr MessageInfo kMessages[] = {
#define HOSTDECK_MESSAGE_ROW(id, name, sent, status, recorded) {name, #name, sent, status, RecordedStatus::recorded},
    HOSTDECK_ISC_MESSAGES(HOSTDECK_MESSAGE_ROW)
#undef HOSTDECK_MESSAGE_ROW
};
inline constexpr std::size_t kMessageCount = std::size(kMessages);

// Identifiers rise from row to row, so no identifier has two rows.
static_assert([] {
    for (std::size_t row = 1; row < kMessageCount; ++row) {
        if (kMessages[row - 1].id >= kMessages[row].id) return false;
    }
    return true;
}());

namespace detail {
// Row index by identifier (every identifier is below 256); -1 for an unknown one.
inline constexpr std::size_t kIndexedIds = 256;
inline constexpr auto kMessageIndex = [] {
    std::array<std::int16_t, kIndexedIds> index{};
    index.fill(-1);
    for (std::size_t row = 0; row < kMessageCount; ++row) {
        index[kMessages[row].id] = static_cast<std::int16_t>(row);
    }
    return index;
}();
}  // namespace detail

// The row of an identifier, or null when the list has none.
constexpr const MessageInfo* FindMessage(std::uint16_t id) {
    if (id >= detail::kIndexedIds || detail::kMessageIndex[id] < 0) return nullptr;
    return &kMessages[detail::kMessageIndex[id]];
}

}  // namespace hostdeck
