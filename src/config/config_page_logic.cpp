/*
 * Holds the Configuration page's logic without widgets: the ADC gain labels, the defaults written
 * into the DAC, ADC and power records, and the mapping of record values back to list positions.
 * GainListLogic takes the DAC gain range in Init, then keeps three list positions and the shown
 * gain. Resync reloads these from the record, while OnSelection and Step move them and return a
 * GainAction saying what to select and whether to send a volume step. Init must come before the
 * other GainListLogic calls, because every position depends on the range it reads.
 */
#include "config/config_page_logic.h"

#include <iterator>

#include "chip/audio_settings.h"

namespace hostdeck {

// Position 0 gives "-18dB", 18 gives "0dB" and 30 gives "12dB".
std::string AdcGainItemText(int position) { return std::to_string(position - 18) + "dB"; }

void SetPageDefaults(DacSettings& dac, AdcSettings& adc, PowerSettings& power) {
    using namespace config_items;
    constexpr std::uint8_t kRateSetByApplication = 9;  // the last sample-rate item
    constexpr std::uint8_t kAdcGainZeroDb = 18;        // "0dB"
    dac.set_routing(kDacRoutingList[0].code);
    dac.set_sample_rate(kRateSetByApplication);
    dac.set_amplifier(kDacAmplifierList[1].code);  // line out
    dac.set_clock_source(kClockSource[0].code);
    dac.set_dac_always_on(kDacAlwaysOn[0].code);
    adc.set_routing(kAdcRoutingList[0].code);
    adc.set_sample_rate(kRateSetByApplication);
    adc.set_input(kAdcAmplifier[0].code);
    adc.set_gain_index(kAdcGainZeroDb);
    adc.set_mic_gain(kMicGain[0].code);
    power.set_audio_mode(kAudioMode[0].code);
}

namespace {

// Position of value in a list whose positions store 0..count-1.
int PositionOfIndex(int value, std::size_t count) {
    // Negative or too large values become -1, so the list shows no item.
    return value >= 0 && static_cast<std::size_t>(value) < count ? value : -1;
}

}  // namespace

ConfigSelections SelectionsOfRecords(const DacSettings& dac, const AdcSettings& adc, const PowerSettings& power) {
    using namespace config_items;
    ConfigSelections s;
    s.dac_routing = PositionOf(kDacRoutingList, dac.routing());
    s.dac_sample_rate = PositionOfIndex(dac.sample_rate(), kAudioSampleRateCount);
    s.dac_amplifier = PositionOf(kDacAmplifierList, dac.amplifier());
    s.clock_source = PositionOf(kClockSource, dac.clock_source());
    s.dac_always_on = PositionOf(kDacAlwaysOn, dac.dac_always_on());
    s.adc_routing = PositionOf(kAdcRoutingList, adc.routing());
    s.adc_sample_rate = PositionOfIndex(adc.sample_rate(), kAudioSampleRateCount);
    s.adc_amplifier = PositionOf(kAdcAmplifier, adc.input());
    s.adc_gain = PositionOfIndex(adc.gain_index(), kAdcGainItems);
    s.mic_gain = PositionOf(kMicGain, adc.mic_gain());
    s.audio_mode = PositionOf(kAudioMode, power.audio_mode());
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
    // Before the first DAC Config, the confirmed position is reselected and nothing is sent or
    // stored.
    if (!dac_configured_) {
        action.select = confirmed_;
        return action;
    }
    // Choosing the item already shown is no change of selection.
    if (position == current_) return action;
    previous_ = current_;
    current_ = position;
    // Positions grow as gain falls, so the step is the negated change: moving from 3 to 5 sends -2
    // and lowers the shown gain by 2.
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
    // The position moves opposite to delta: Plus from position 4 selects 3. It is returned as
    // select because the list is moved by code, not by the user.
    current_ -= delta;
    action.select = current_;
    action.send = true;
    action.step = static_cast<std::int16_t>(delta);
    return action;
}

}  // namespace hostdeck
