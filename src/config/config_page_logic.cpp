#include "config/config_page_logic.h"

#include "link/audio_settings.h"

namespace hostdeck {

std::string AdcGainItemText(int position) { return std::to_string(position - 18) + "dB"; }

std::optional<std::uint8_t> AdcRoutingCode(int position) {
    if (position < 0 || position > 3) return std::nullopt;
    return static_cast<std::uint8_t>(position);
}

std::optional<std::uint8_t> MicGainForPosition(int position) {
    static constexpr std::array<std::uint8_t, 4> kGains = {12, 18, 24, 30};
    if (position < 0 || position >= static_cast<int>(kGains.size())) return std::nullopt;
    return kGains[static_cast<std::size_t>(position)];
}

std::optional<std::uint8_t> AudioModeCode(int position) {
    if (position < 0 || position > 2) return std::nullopt;
    return static_cast<std::uint8_t>(position);
}

void GainListLogic::Init(const DacSettings& dac) {
    min_gain_ = dac.min_gain();
    max_gain_ = dac.max_gain();
    shown_gain_ = dac.gain();
    // The page computes the position from the index the chip is sent.
    const int position = (max_gain_ - min_gain_ + 1) - static_cast<int>(dac.gain_index());
    previous_ = current_ = confirmed_ = position;
}

std::string GainListLogic::ItemText(int position) const { return std::to_string(max_gain_ - position) + "dB"; }

GainAction GainListLogic::OnSelection(int position, DacSettings& dac) {
    GainAction action;
    if (!dac_configured_) {
        action.select = confirmed_;
        return action;
    }
    // Choosing the item already shown is no change of selection.
    if (position == current_) return action;
    previous_ = current_;
    current_ = position;
    const auto d = static_cast<std::int16_t>(current_ - previous_);
    dac.adjust_gain(static_cast<std::int16_t>(-d));
    shown_gain_ -= d;
    confirmed_ = position;
    action.send = true;
    action.step = static_cast<std::int16_t>(-d);
    return action;
}

GainAction GainListLogic::Step(int delta, DacSettings& dac) {
    GainAction action;
    if (!dac_configured_) return action;
    dac.adjust_gain(static_cast<std::int16_t>(delta));
    if (dac.gain() == shown_gain_) return action;  // already at the end of the range
    shown_gain_ = dac.gain();
    previous_ = current_;
    current_ -= delta;
    action.select = current_;
    action.send = true;
    action.step = static_cast<std::int16_t>(delta);
    return action;
}

}  // namespace hostdeck
