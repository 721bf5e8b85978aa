// Sample-rate and channel conversion of whole blocks (libswresample).
#pragma once

#include <cstdint>

#include "board/sound/sound_types.h"

namespace hostdeck::board {

// The block at rate and channels (1 or 2); the block itself when it already is.
// An empty block when the conversion cannot be made.
PcmBlock ConvertPcm(const PcmBlock& in, std::uint32_t rate, std::uint8_t channels);

}  // namespace hostdeck::board
