// Named status codes the chip reports (status_list.h), for code that writes or
// tests a status word: status::kTtsNotReady instead of 0x4045. Success is 0.
#pragma once

#include <cstdint>

#include "protocol/status_list.h"

namespace hostdeck::status {

#define HOSTDECK_STATUS_CONSTANT(code, name, text) inline constexpr std::uint16_t name = code;
HOSTDECK_STATUS_CODES(HOSTDECK_STATUS_CONSTANT)
#undef HOSTDECK_STATUS_CONSTANT

}  // namespace hostdeck::status
