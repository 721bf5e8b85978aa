/*
 * Implements the DAC record's gain and amplifier writers and the two lookups between a list
 * position and the code stored for it. Gain writes clamp into the stored range; amplifier
 * selections outside the list leave the amplifier unchanged.
 */
#include "chip/audio_settings.h"

namespace hostdeck {

bool DacSettings::set_gain_range(std::int16_t min, std::int16_t max) {
    min_gain_ = min;
    max_gain_ = max;
    return true;
}

// With the range -48..18, a gain of -48 gives 1 and a gain of 18 gives 67.
std::uint16_t DacSettings::gain_index() const { return static_cast<std::uint16_t>(gain_ - min_gain_ + 1); }

bool DacSettings::set_gain(std::int16_t g) {
    gain_ = g;
    if (gain_ > max_gain_) gain_ = max_gain_;
    if (gain_ < min_gain_) gain_ = min_gain_;
    return true;
}

bool DacSettings::adjust_gain(std::int16_t delta) { return set_gain(static_cast<std::int16_t>(gain_ + delta)); }

bool DacSettings::set_amplifier_from_selection(int position) {
    if (const auto code = CodeAt(kDacAmplifierList, position)) amplifier_ = *code;
    return true;
}

std::optional<std::uint8_t> CodeAt(CodedList list, int position) {
    // A negative position or one past the end, such as 2 for the two-item amplifier list, gives
    // nullopt.
    if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return std::nullopt;
    return list[static_cast<std::size_t>(position)].code;
}

int PositionOf(CodedList list, int code) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].code == code) return static_cast<int>(i);
    return -1;
}

}  // namespace hostdeck
