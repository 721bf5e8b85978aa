#include "chip/audio_settings.h"

#include <iterator>

namespace hostdeck {

bool DacSettings::set_gain_range(std::int16_t min, std::int16_t max) {
    min_gain_ = min;
    max_gain_ = max;
    return true;
}

std::uint16_t DacSettings::gain_index() const { return static_cast<std::uint16_t>(gain_ - min_gain_ + 1); }

bool DacSettings::set_gain(std::int16_t g) {
    gain_ = g;
    if (gain_ > max_gain_) gain_ = max_gain_;
    if (gain_ < min_gain_) gain_ = min_gain_;
    return true;
}

bool DacSettings::adjust_gain(std::int16_t delta) { return set_gain(static_cast<std::int16_t>(gain_ + delta)); }

bool DacSettings::set_amplifier_from_selection(int position) {
    if (position == 0)
        amplifier_ = 1;
    else if (position == 1)
        amplifier_ = 2;
    return true;
}

bool DacRoutingCodeFromPosition(int position, std::uint8_t& code) {
    if (position < 0 || position >= static_cast<int>(std::size(kDacRoutingList))) return false;
    code = kDacRoutingList[position].code;
    return true;
}

int DacRoutingPositionFromCode(std::uint8_t code) {
    for (std::size_t i = 0; i < std::size(kDacRoutingList); ++i)
        if (kDacRoutingList[i].code == code) return static_cast<int>(i);
    return -1;
}

}  // namespace hostdeck
