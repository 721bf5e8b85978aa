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

// A field the configuration page sets as it is: a reader, a writer that always takes
// the value (and says so, as every record writer does), and the value it starts with.
#define HOSTDECK_PLAIN_FIELD(name, first)         \
public:                                           \
    std::uint8_t name() const { return name##_; } \
    bool set_##name(std::uint8_t v) {             \
        name##_ = v;                              \
        return true;                              \
    }                                             \
                                                  \
private:                                          \
    std::uint8_t name##_ = first;

class DacSettings {
public:
    std::int16_t gain() const { return gain_; }
    std::int16_t max_gain() const { return max_gain_; }
    std::int16_t min_gain() const { return min_gain_; }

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

    HOSTDECK_PLAIN_FIELD(option_a, 0)
    HOSTDECK_PLAIN_FIELD(amplifier, 1)
    HOSTDECK_PLAIN_FIELD(sample_rate, 1)
    HOSTDECK_PLAIN_FIELD(routing, 0)
    HOSTDECK_PLAIN_FIELD(option_b, 0)
    HOSTDECK_PLAIN_FIELD(clock_source, 0)
    HOSTDECK_PLAIN_FIELD(dac_always_on, 0)

private:
    std::int16_t gain_ = 0;
    std::int16_t max_gain_ = 0;
    std::int16_t min_gain_ = 0;
};

// The configuration page gives every field its first value when it is first shown;
// until then the fields read 0 rather than whatever memory held.
class AdcSettings {
    HOSTDECK_PLAIN_FIELD(mic_gain, 0)
    HOSTDECK_PLAIN_FIELD(gain_index, 0)
    HOSTDECK_PLAIN_FIELD(input, 0)
    HOSTDECK_PLAIN_FIELD(sample_rate, 0)
    HOSTDECK_PLAIN_FIELD(routing, 0)
};

// audio_mode is set by its users before any send; it starts at 0 so that an early
// send carries a defined value.
class PowerSettings {
    HOSTDECK_PLAIN_FIELD(audio_mode, 0)
    HOSTDECK_PLAIN_FIELD(power_param, kDefaultPowerParam)
};

#undef HOSTDECK_PLAIN_FIELD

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
