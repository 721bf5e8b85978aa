#include "config/config_page_logic.h"

#include <iterator>

#include "chip/audio_settings.h"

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

namespace {

// Position of value in a list whose positions store 0..count-1.
int PositionOfCode(int value, std::size_t count) {
    return value >= 0 && static_cast<std::size_t>(value) < count ? value : -1;
}

}  // namespace

ConfigSelections SelectionsOfRecords(const DacSettings& dac, const AdcSettings& adc, const PowerSettings& power) {
    using namespace config_items;
    ConfigSelections s;
    s.dac_routing = DacRoutingPositionFromCode(dac.routing());
    s.dac_sample_rate = PositionOfCode(dac.sample_rate(), kAudioSampleRateCount);
    s.dac_amplifier = dac.amplifier() == 1 ? 0 : (dac.amplifier() == 2 ? 1 : -1);
    s.clock_source = PositionOfCode(dac.clock_source(), kClockSource.size());
    s.dac_always_on = PositionOfCode(dac.dac_always_on(), kDacAlwaysOn.size());
    s.adc_routing = PositionOfCode(adc.routing(), std::size(kAdcRoutingList));
    s.adc_sample_rate = PositionOfCode(adc.sample_rate(), kAudioSampleRateCount);
    s.adc_amplifier = PositionOfCode(adc.input(), kAdcAmplifier.size());
    s.adc_gain = PositionOfCode(adc.gain_index(), kAdcGainItems);
    for (int p = 0; p < static_cast<int>(kMicGain.size()); ++p)
        if (MicGainForPosition(p) == adc.mic_gain()) s.mic_gain = p;
    s.audio_mode = PositionOfCode(power.audio_mode(), kAudioMode.size());
    return s;
}

void GainListLogic::Init(const DacSettings& dac) {
    min_gain_ = dac.min_gain();
    max_gain_ = dac.max_gain();
    Resync(dac);
}

void GainListLogic::Resync(const DacSettings& dac) {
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
