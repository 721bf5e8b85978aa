// The Configuration page without its widgets: the list items the settings records
// do not already hold, the mapping of list positions to codes, and the bookkeeping
// of the DAC gain list (a volume step per change once the DAC has been configured).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hostdeck {

class AdcSettings;
class DacSettings;
class PowerSettings;

namespace config_items {
inline constexpr std::array<const char*, 2> kDacAmplifier = {"Headphones", "Line Out"};
inline constexpr std::array<const char*, 2> kClockSource = {"Internal", "External"};
inline constexpr std::array<const char*, 2> kDacAlwaysOn = {"Disabled", "Enabled"};
inline constexpr std::array<const char*, 2> kAdcAmplifier = {"Microphone", "Line In"};
inline constexpr std::array<const char*, 4> kMicGain = {"12db", "18db", "24db", "30db"};
inline constexpr std::array<const char*, 3> kAudioMode = {"Minimum Delay", "Minimum Power", "PLL  Always On"};
inline constexpr int kAdcGainItems = 31;  // -18dB .. 12dB
}  // namespace config_items

// "-18dB" .. "12dB" for positions 0..30.
std::string AdcGainItemText(int position);
// ADC routing code (positions 0..3 only).
std::optional<std::uint8_t> AdcRoutingCode(int position);
// Microphone gain in dB (12, 18, 24, 30) of a list position.
std::optional<std::uint8_t> MicGainForPosition(int position);
// Audio mode of a list position (0..2 only).
std::optional<std::uint8_t> AudioModeCode(int position);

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
