/*
 * Table-driven tests for the DAC, ADC and power settings and for the audio lookup lists. They
 * check the construction values and that the DAC gain is clamped to its range on each gain
 * operation, which also keeps the gain index in step. They check how a selection position maps to
 * an amplifier value, and how list positions map to codes and back. A default-constructed
 * DacSettings has an empty 0..0 gain range, so the gain tests build theirs through the helper.
 */
#include "chip/audio_settings.h"

#include <gtest/gtest.h>

namespace hostdeck {
namespace {

// Builds a DAC with the full gain range. Every test that expects clamping to -48..18 must start
// here rather than from a default DacSettings.
DacSettings Qz4702Dac() {
    DacSettings dac;
    dac.set_gain_range(kDacMinGainDb, kDacMaxGainDb);
    return dac;
}

TEST(DacSettings, ConstructionValues) {
    const DacSettings dac = Qz4702Dac();
    EXPECT_EQ(dac.option_a(), 0);
    EXPECT_EQ(dac.amplifier(), 1);
    EXPECT_EQ(dac.sample_rate(), 1);
    EXPECT_EQ(dac.routing(), 0);
    EXPECT_EQ(dac.option_b(), 0);
    EXPECT_EQ(dac.clock_source(), 0);
    EXPECT_EQ(dac.dac_always_on(), 0);
    EXPECT_EQ(dac.gain(), 0);
    // With this range the expected indices in these tests fit gain + 49. For example, -48 gives 1,
    // 0 gives 49 and 18 gives 67.
    EXPECT_EQ(dac.gain_index(), 49);
    EXPECT_EQ(DacSettings().gain_range().min_gain, 0);
    EXPECT_EQ(DacSettings().gain_range().max_gain, 0);
}

TEST(DacSettings, GainOperationsClampToTheRange) {
    struct Case {
        const char* what;
        std::int16_t start;
        bool adjust;  // adjust_gain(value) instead of set_gain(value)
        std::int16_t value;
        std::int16_t gain;
        std::uint16_t index;
    };
    // In the wrap case, 18 + 32767 exceeds the int16_t range and wraps to -32751. That is below
    // the minimum, so it clamps to -48 with index 1. Each set or adjust reports success even when
    // it clamps.
    const Case cases[] = {
        {"set 100", 0, false, 100, 18, 67},
        {"set -100", 0, false, -100, -48, 1},
        {"set max", 0, false, 18, 18, 67},
        {"set min", 0, false, -48, -48, 1},
        {"+1 at max", 18, true, 1, 18, 67},
        {"-1 at min", -48, true, -1, -48, 1},
        {"+1 in range", 0, true, 1, 1, 50},
        {"-6 in range", -10, true, -6, -16, 33},
        {"wraps in 16 bits then clamps", 18, true, 32767, -48, 1},
    };
    for (const auto& c : cases) {
        DacSettings dac = Qz4702Dac();
        dac.set_gain(c.start);
        EXPECT_TRUE(c.adjust ? dac.adjust_gain(c.value) : dac.set_gain(c.value)) << c.what;
        EXPECT_EQ(dac.gain(), c.gain) << c.what;
        EXPECT_EQ(dac.gain_index(), c.index) << c.what;
    }
}

// Narrowing the range does not re-clamp the stored gain. Only the next gain operation, here
// adjust_gain(0), pulls 10 down to the new maximum of 5.
TEST(DacSettings, RangeChangeKeepsTheGainUntilTheNextGainOperation) {
    DacSettings dac = Qz4702Dac();
    dac.set_gain(10);
    dac.set_gain_range(-20, 5);
    EXPECT_EQ(dac.gain(), 10);
    EXPECT_EQ(dac.gain_range().min_gain, -20);
    EXPECT_EQ(dac.gain_range().max_gain, 5);
    dac.adjust_gain(0);
    EXPECT_EQ(dac.gain(), 5);
}

TEST(DacSettings, AmplifierFromSelection) {
    struct Case {
        int position;
        std::uint8_t amplifier;
    };
    // Positions 0 and 1 select amplifier values 1 and 2. Any other position, including -1, leaves
    // the preset 7 unchanged.
    const Case cases[] = {{0, 1}, {1, 2}, {2, 7}, {-1, 7}};
    for (const auto& c : cases) {
        DacSettings dac;
        dac.set_amplifier(7);
        dac.set_amplifier_from_selection(c.position);
        EXPECT_EQ(dac.amplifier(), c.amplifier) << c.position;
    }
}

TEST(AudioLists, DacRoutingPositions) {
    struct Case {
        int position;
        bool valid;
        std::uint8_t code;
    };
    // Routing codes are not contiguous: positions 3 and 4 carry codes 6 and 7. An invalid position
    // yields an empty optional, which value_or turns into the sentinel 99.
    const Case cases[] = {{0, true, 0}, {1, true, 1},   {2, true, 2},   {3, true, 6},
                          {4, true, 7}, {5, false, 99}, {-1, false, 99}};
    for (const auto& c : cases) {
        const std::optional<std::uint8_t> code = CodeAt(kDacRoutingList, c.position);
        EXPECT_EQ(code.has_value(), c.valid) << c.position;
        EXPECT_EQ(code.value_or(99), c.code) << c.position;
        if (c.valid) {
            EXPECT_EQ(PositionOf(kDacRoutingList, c.code), c.position);
        }
    }
    // Code 3 belongs to no entry, so the reverse lookup returns -1.
    EXPECT_EQ(PositionOf(kDacRoutingList, 3), -1);
    EXPECT_STREQ(kDacRoutingList[3].text, "No Routing");
    EXPECT_STREQ(kAdcRoutingList[2].text, "I2S In to Application");
}

TEST(AudioLists, SampleRates) {
    // ASSERT rather than EXPECT, so that indices 7 and 9 below are known to be in range before
    // they are read.
    ASSERT_EQ(kAudioSampleRateCount, 10u);
    EXPECT_STREQ(kAudioSampleRateList[7].text, "42.1KHz");
    EXPECT_EQ(kAudioSampleRateList[7].hz, 44100);
    EXPECT_STREQ(kAudioSampleRateList[9].text, "Set by Application");
    EXPECT_EQ(kAudioSampleRateList[9].hz, 0);
}

TEST(PowerAndAdcSettings, ConstructionValues) {
    const PowerSettings power;
    EXPECT_EQ(power.power_param(), 26);
    EXPECT_EQ(power.audio_mode(), 0);
    const AdcSettings adc;
    EXPECT_EQ(adc.gain_index(), 0);
    EXPECT_EQ(adc.routing(), 0);
}

}  // namespace
}  // namespace hostdeck
