// The Configuration page without its widgets: the list items the settings records
// do not already hold, the values the page starts the records with, the list
// positions that show the records, and the bookkeeping of the DAC gain list (a
// volume step per change once the DAC has been configured).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "chip/audio_settings.h"

namespace hostdeck {

// The page's coded lists besides those of audio_settings.h (DAC and ADC routing, DAC
// amplifier); the sample-rate lists store their positions.
namespace config_items {
inline constexpr CodedItem kClockSource[] = {{0, "Internal"}, {1, "External"}};
inline constexpr CodedItem kDacAlwaysOn[] = {{0, "Disabled"}, {1, "Enabled"}};
inline constexpr CodedItem kAdcAmplifier[] = {{0, "Microphone"}, {1, "Line In"}};
// The microphone gain in dB.
inline constexpr CodedItem kMicGain[] = {{12, "12db"}, {18, "18db"}, {24, "24db"}, {30, "30db"}};
inline constexpr CodedItem kAudioMode[] = {{0, "Minimum Delay"}, {1, "Minimum Power"}, {2, "PLL  Always On"}};
inline constexpr int kAdcGainItems = 31;  // -18dB .. 12dB, stored as the position
}  // namespace config_items

// "-18dB" .. "12dB" for positions 0..30.
std::string AdcGainItemText(int position);

// What the page first shows, written into the records when the page is set up: a
// record left from an earlier Run would otherwise differ from the lists. The gain
// and the power parameter are not the page's to start.
void SetPageDefaults(DacSettings& dac, AdcSettings& adc, PowerSettings& power);

// The list positions that show what the records hold, so that every shown
// selection is what the page sends. -1 (no selection shown) where a record holds
// a value no item stands for.
struct ConfigSelections {
    int dac_routing = -1;
    int dac_sample_rate = -1;
    int dac_amplifier = -1;
    int clock_source = -1;
    int dac_always_on = -1;
    int adc_routing = -1;
    int adc_sample_rate = -1;
    int adc_amplifier = -1;
    int adc_gain = -1;
    int mic_gain = -1;
    int audio_mode = -1;
};
ConfigSelections SelectionsOfRecords(const DacSettings& dac, const AdcSettings& adc, const PowerSettings& power);

// What the page does after a gain-list event.
struct GainAction {
    bool send = false;  // send ISC_AUDIO_VOLUME_REQ with `step`
    std::int16_t step = 0;
    int select = -1;  // list position to select (without a change event), -1: none
};

// The DAC gain list: position p shows max_gain - p. Volume steps are sent only
// after the first "DAC Config"; before that every change is undone.
class GainListLogic {
public:
    // Sets the list from the DAC range and the shown gain and positions from its gain.
    void Init(const DacSettings& dac);
    // Takes the shown gain and the positions from the record again (another page
    // may have changed the gain); the list and the DAC configured flag stay.
    void Resync(const DacSettings& dac);

    int ItemCount() const { return max_gain_ - min_gain_ + 1; }
    std::string ItemText(int position) const;
    int PositionOfGain(int gain) const { return max_gain_ - gain; }

    void SetDacConfigured() { dac_configured_ = true; }
    bool DacConfigured() const { return dac_configured_; }
    int ShownGain() const { return shown_gain_; }
    int CurrentPosition() const { return current_; }
    int PreviousPosition() const { return previous_; }
    int ConfirmedPosition() const { return confirmed_; }

    GainAction OnSelection(int position, DacSettings& dac);
    GainAction Plus(DacSettings& dac) { return Step(+1, dac); }
    GainAction Minus(DacSettings& dac) { return Step(-1, dac); }

private:
    GainAction Step(int delta, DacSettings& dac);

    int min_gain_ = 0;
    int max_gain_ = 0;
    bool dac_configured_ = false;
    int shown_gain_ = 0;
    int previous_ = 0;
    int current_ = 0;
    int confirmed_ = 0;
};

}  // namespace hostdeck
