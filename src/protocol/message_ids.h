// Identifiers of every ISC message the host and the chip exchange (message_list.h).
#pragma once

#include <cstdint>

#include "protocol/message_list.h"

namespace hostdeck {

enum MessageId : std::uint16_t {
#define HOSTDECK_MESSAGE_ID(id, name, sent, status, recorded) name = id,
    HOSTDECK_ISC_MESSAGES(HOSTDECK_MESSAGE_ID)
#undef HOSTDECK_MESSAGE_ID
};

}  // namespace hostdeck
