// The three shared audio configuration records (DAC, ADC, power management) and
// the list tables the configuration page shows for them. One instance of each
// record lives for the whole program run; pages hold references.
// Threading: user-interface thread only; no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>

namespace hostdeck {

// Gain range of the DAC in dB, set into the DAC record at every Run.
inline constexpr std::int16_t kDacMinGainDb = -48;
inline constexpr std::int16_t kDacMaxGainDb = 18;
// Power parameter of every power configuration: the record starts with it and the
// configuration page puts it back before each send.
inline constexpr std::uint8_t kDefaultPowerParam = 26;

struct GainRange {
    std::int16_t min_gain;
    std::int16_t max_gain;
};

class DacSettings {
public:
    std::uint8_t option_a() const { return option_a_; }
    std::uint8_t amplifier() const { return amplifier_; }
    std::uint8_t sample_rate() const { return sample_rate_; }
    std::uint8_t routing() const { return routing_; }
    std::uint8_t option_b() const { return option_b_; }
    std::uint8_t clock_source() const { return clock_source_; }
    std::uint8_t dac_always_on() const { return dac_always_on_; }
    std::int16_t gain() const { return gain_; }
    std::int16_t max_gain() const { return max_gain_; }
    std::int16_t min_gain() const { return min_gain_; }

    bool set_option_a(std::uint8_t v) {
        option_a_ = v;
        return true;
    }
    bool set_amplifier(std::uint8_t v) {
        amplifier_ = v;
        return true;
    }
    bool set_sample_rate(std::uint8_t v) {
        sample_rate_ = v;
        return true;
    }
    bool set_routing(std::uint8_t v) {
        routing_ = v;
        return true;
    }
    bool set_option_b(std::uint8_t v) {
        option_b_ = v;
        return true;
    }
    bool set_clock_source(std::uint8_t v) {
        clock_source_ = v;
        return true;
    }
    bool set_dac_always_on(std::uint8_t v) {
        dac_always_on_ = v;
        return true;
    }

    // Stores the range; the gain keeps its value until the next gain operation.
    bool set_gain_range(std::int16_t min, std::int16_t max);
    GainRange gain_range() const { return {min_gain_, max_gain_}; }
    // gain - min_gain + 1 in 16 bits; the configuration request carries its low byte.
    std::uint16_t gain_index() const;
    // Stores g, then clamps to max_gain, then to min_gain.
    bool set_gain(std::int16_t g);
    // set_gain(gain + delta), computed in 16-bit signed arithmetic.
    bool adjust_gain(std::int16_t delta);
    // Stores the code of kDacAmplifierList at that position: 0 ("Headphones") stores 1,
    // 1 ("Line Out") stores 2, others nothing.
    bool set_amplifier_from_selection(int position);

private:
    std::uint8_t option_a_ = 0;
    std::uint8_t amplifier_ = 1;
    std::uint8_t sample_rate_ = 1;
    std::uint8_t routing_ = 0;
    std::uint8_t option_b_ = 0;
    std::uint8_t clock_source_ = 0;
    std::uint8_t dac_always_on_ = 0;
    std::int16_t gain_ = 0;
    std::int16_t max_gain_ = 0;
    std::int16_t min_gain_ = 0;
};

// The configuration page gives every field its first value when it is first shown;
// until then the fields read 0 rather than whatever memory held.
class AdcSettings {
public:
    std::uint8_t mic_gain() const { return mic_gain_; }
    std::uint8_t gain_index() const { return gain_index_; }
    std::uint8_t input() const { return input_; }
    std::uint8_t sample_rate() const { return sample_rate_; }
    std::uint8_t routing() const { return routing_; }

    bool set_mic_gain(std::uint8_t v) {
        mic_gain_ = v;
        return true;
    }
    bool set_gain_index(std::uint8_t v) {
        gain_index_ = v;
        return true;
    }
    bool set_input(std::uint8_t v) {
        input_ = v;
        return true;
    }
    bool set_sample_rate(std::uint8_t v) {
        sample_rate_ = v;
        return true;
    }
    bool set_routing(std::uint8_t v) {
        routing_ = v;
        return true;
    }

private:
    std::uint8_t mic_gain_ = 0;
    std::uint8_t gain_index_ = 0;
    std::uint8_t input_ = 0;
    std::uint8_t sample_rate_ = 0;
    std::uint8_t routing_ = 0;
};

// audio_mode is set by its users before any send; it starts at 0 so that an early
// send carries a defined value.
class PowerSettings {
public:
    std::uint8_t audio_mode() const { return audio_mode_; }
    std::uint8_t power_param() const { return power_param_; }
    bool set_audio_mode(std::uint8_t v) {
        audio_mode_ = v;
        return true;
    }
    bool set_power_param(std::uint8_t v) {
        power_param_ = v;
        return true;
    }

private:
    std::uint8_t audio_mode_ = 0;
    std::uint8_t power_param_ = kDefaultPowerParam;
};

// Sample-rate list shared by the DAC and ADC records (index = stored code).
struct SampleRateListItem {
    const char* text;
    int hz;  // 0: no rate fixed by the host
};
inline constexpr SampleRateListItem kAudioSampleRateList[] = {
    {"8KHz", 8000},   {"11.025KHz", 11025}, {"12KHz", 12000},   {"16KHz", 16000}, {"22.05KHz", 22050},
    {"24KHz", 24000}, {"32KHz", 32000},     {"42.1KHz", 44100}, {"48KHz", 48000}, {"Set by Application", 0},
};
inline constexpr std::size_t kAudioSampleRateCount = std::size(kAudioSampleRateList);

// One item of a list shown for a record field: the code the record stores and the
// text shown. Every such list maps position to code and back the same way (CodeAt,
// PositionOf), whether or not the codes equal the positions.
struct CodedItem {
    std::uint8_t code;
    const char* text;
};
using CodedList = std::span<const CodedItem>;

// The code at a list position; nullopt outside the list.
std::optional<std::uint8_t> CodeAt(CodedList list, int position);
// The list position of a code; -1 when no item has it.
int PositionOf(CodedList list, int code);

// DAC routing list in list order; codes 3, 4 and 5 are not used.
inline constexpr CodedItem kDacRoutingList[] = {
    {0, "Application to DAC"}, {1, "Application to I2S Out"}, {2, "I2S In to DAC"}, {6, "No Routing"},
    {7, "Bypass Mode"},
};
inline constexpr CodedItem kAdcRoutingList[] = {
    {0, "ADC to Application"},
    {1, "ADC to I2S Out"},
    {2, "I2S In to Application"},
    {3, "No Routing"},
};
inline constexpr CodedItem kDacAmplifierList[] = {{1, "Headphones"}, {2, "Line Out"}};

}  // namespace hostdeck
