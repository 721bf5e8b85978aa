/*
 * Tests the config page's logic without a window: the DAC gain list that turns list positions into
 * dB values and decides what to send, the item tables that turn positions into record codes, the
 * page defaults, and the reading of selections back from the records. GainListLogic is built from
 * a DacSettings whose gain range is set. Each move changes that record's gain and returns a
 * GainAction: whether to send, the dB step, and which item the view must select (-1 for none).
 * Until SetDacConfigured, a move sends nothing and the selection is put back. Resync picks up a
 * gain that another page changed.
 */
#include "config/config_page_logic.h"

#include <gtest/gtest.h>

#include "chip/audio_settings.h"

namespace hostdeck {
namespace {

// Each test gets a DacSettings with the full gain range and a list built from it; the gain starts
// at 0 dB, so the list starts at position 18.
class GainListTest : public ::testing::Test {
protected:
    void SetUp() override {
        dac.set_gain_range(kDacMinGainDb, kDacMaxGainDb);
        list.Init(dac);
    }
    DacSettings dac;
    GainListLogic list;
};

// One item per dB from 18 down to -48 gives 18 - (-48) + 1 = 67 items, and position p holds 18 - p
// dB: 0 dB sits at 18 and -48 dB at 66.
TEST_F(GainListTest, ListsSixtySevenGainsFromHighestToLowest) {
    ASSERT_EQ(list.ItemCount(), 67);
    EXPECT_EQ(list.ItemText(0), "18dB");
    EXPECT_EQ(list.ItemText(18), "0dB");
    EXPECT_EQ(list.ItemText(66), "-48dB");
    EXPECT_EQ(list.CurrentPosition(), 18);  // gain 0 dB
    EXPECT_EQ(list.ConfirmedPosition(), 18);
    EXPECT_EQ(list.ShownGain(), 0);
}

// select 18 tells the view to move its highlight back to the item it held, because the gain may
// not change before the DAC is configured.
TEST_F(GainListTest, BeforeDacConfigEveryChangeIsUndoneAndNothingIsSent) {
    const GainAction select = list.OnSelection(21, dac);
    EXPECT_FALSE(select.send);
    EXPECT_EQ(select.select, 18);
    EXPECT_FALSE(list.Plus(dac).send);
    EXPECT_FALSE(list.Minus(dac).send);
    EXPECT_EQ(dac.gain(), 0);
    EXPECT_EQ(list.CurrentPosition(), 18);
}

// Position 21 is 18 - 21 = -3 dB, so the step is -3 from the current 0 dB, and select -1 means the
// view already shows the right item. The later move to position 10 (8 dB) is a single step of 8 -
// (-3) = +11.
TEST_F(GainListTest, AfterDacConfigAMoveOfThreeDownSendsOneStepOfMinusThree) {
    list.SetDacConfigured();
    const GainAction action = list.OnSelection(21, dac);
    EXPECT_TRUE(action.send);
    EXPECT_EQ(action.step, -3);
    EXPECT_EQ(action.select, -1);
    EXPECT_EQ(list.ShownGain(), -3);
    EXPECT_EQ(dac.gain(), -3);
    EXPECT_EQ(list.PreviousPosition(), 18);
    EXPECT_EQ(list.CurrentPosition(), 21);
    EXPECT_EQ(list.ConfirmedPosition(), 21);
    EXPECT_FALSE(list.OnSelection(21, dac).send);  // the same item again is no change
    const GainAction up = list.OnSelection(10, dac);
    EXPECT_EQ(up.step, 11);
    EXPECT_EQ(dac.gain(), 8);
}

// Plus moves toward the top of the list, so the position falls by one as the gain rises by 1 dB
// (18 → 17). At position 0 Plus, and at 66 Minus, sends nothing, selects nothing and keeps the
// gain.
TEST_F(GainListTest, PlusAndMinusStepOnePositionAndStopAtTheEnds) {
    list.SetDacConfigured();
    GainAction plus = list.Plus(dac);
    EXPECT_TRUE(plus.send);
    EXPECT_EQ(plus.step, 1);
    EXPECT_EQ(plus.select, 17);
    EXPECT_EQ(list.ShownGain(), 1);
    list.OnSelection(0, dac);  // 18 dB, the top
    EXPECT_EQ(dac.gain(), 18);
    plus = list.Plus(dac);
    EXPECT_FALSE(plus.send);
    EXPECT_EQ(plus.select, -1);
    EXPECT_EQ(list.CurrentPosition(), 0);
    list.OnSelection(66, dac);  // -48 dB, the bottom
    const GainAction minus = list.Minus(dac);
    EXPECT_FALSE(minus.send);
    EXPECT_EQ(dac.gain(), -48);
    EXPECT_EQ(list.CurrentPosition(), 66);
    const GainAction back = list.Plus(dac);
    EXPECT_EQ(back.step, 1);
    EXPECT_EQ(back.select, 65);
}

// ADC gain position p reads as p - 18 dB (0 → -18dB, 30 → 12dB). CodeAt returns the code held by a
// table's row at a position, and no value when the position is negative or past the table's end.
TEST(ConfigPageItems, PositionsMapToTheCodesTheRecordsHold) {
    EXPECT_EQ(AdcGainItemText(0), "-18dB");
    EXPECT_EQ(AdcGainItemText(18), "0dB");
    EXPECT_EQ(AdcGainItemText(30), "12dB");
    EXPECT_EQ(CodeAt(config_items::kMicGain, 0), 12);
    EXPECT_EQ(CodeAt(config_items::kMicGain, 3), 30);
    EXPECT_FALSE(CodeAt(config_items::kMicGain, 4).has_value());
    EXPECT_EQ(CodeAt(kAdcRoutingList, 3), 3);
    EXPECT_FALSE(CodeAt(kAdcRoutingList, 4).has_value());
    EXPECT_EQ(CodeAt(config_items::kAudioMode, 2), 2);
    EXPECT_FALSE(CodeAt(config_items::kAudioMode, -1).has_value());
    EXPECT_STREQ(config_items::kAudioMode[2].text, "PLL  Always On");
    EXPECT_STREQ(config_items::kMicGain[0].text, "12db");
}

// The page starts the records whatever an earlier Run left in them, and its lists
// then show those starting values.
TEST(ConfigPageDefaults, StartTheRecordsTheListsThenShow) {
    // Every field starts away from its page default, so the test shows that SetPageDefaults
    // overwrites each field except the gain and power_param, which it keeps.
    DacSettings dac;
    AdcSettings adc;
    PowerSettings power;
    dac.set_routing(7);
    dac.set_sample_rate(3);
    dac.set_amplifier(1);
    dac.set_clock_source(1);
    dac.set_dac_always_on(1);
    dac.set_gain_range(kDacMinGainDb, kDacMaxGainDb);
    dac.set_gain(-5);
    adc.set_routing(2);
    adc.set_sample_rate(1);
    adc.set_input(1);
    adc.set_gain_index(30);
    adc.set_mic_gain(24);
    power.set_audio_mode(2);
    power.set_power_param(3);

    SetPageDefaults(dac, adc, power);
    EXPECT_EQ(dac.routing(), 0);
    EXPECT_EQ(dac.sample_rate(), 9);
    EXPECT_EQ(dac.amplifier(), 2);
    EXPECT_EQ(dac.clock_source(), 0);
    EXPECT_EQ(dac.dac_always_on(), 0);
    EXPECT_EQ(dac.gain(), -5);  // the gain is the DAC's, kept across pages
    EXPECT_EQ(adc.routing(), 0);
    EXPECT_EQ(adc.sample_rate(), 9);
    EXPECT_EQ(adc.input(), 0);
    EXPECT_EQ(adc.gain_index(), 18);
    EXPECT_EQ(adc.mic_gain(), 12);
    EXPECT_EQ(power.audio_mode(), 0);
    EXPECT_EQ(power.power_param(), 3);  // put back to 26 before each power send

    // Selections are list positions, not codes: amplifier code 2 reads back as item 1 and mic gain
    // code 12 as item 0.
    const ConfigSelections s = SelectionsOfRecords(dac, adc, power);
    EXPECT_EQ(s.dac_routing, 0);
    EXPECT_EQ(s.dac_sample_rate, 9);
    EXPECT_EQ(s.dac_amplifier, 1);
    EXPECT_EQ(s.clock_source, 0);
    EXPECT_EQ(s.dac_always_on, 0);
    EXPECT_EQ(s.adc_routing, 0);
    EXPECT_EQ(s.adc_sample_rate, 9);
    EXPECT_EQ(s.adc_amplifier, 0);
    EXPECT_EQ(s.adc_gain, 18);
    EXPECT_EQ(s.mic_gain, 0);
    EXPECT_EQ(s.audio_mode, 0);
}

// Gain -5 dB is position 18 + 5 = 23. After Resync, Plus steps from the gain the record now holds
// (-5 → -4), not from the list's earlier position.
TEST_F(GainListTest, ResyncTakesTheGainAnotherPageSetAndStepsFromIt) {
    list.SetDacConfigured();
    dac.adjust_gain(-5);  // the stream page's volume
    list.Resync(dac);
    EXPECT_EQ(list.CurrentPosition(), 23);
    EXPECT_EQ(list.ShownGain(), -5);
    const GainAction plus = list.Plus(dac);
    EXPECT_TRUE(plus.send);
    EXPECT_EQ(plus.select, 22);
    EXPECT_EQ(dac.gain(), -4);

    // At the maximum gain Plus neither sends nor moves, and Resync keeps the configured state.
    dac.set_gain(kDacMaxGainDb);
    list.Resync(dac);
    EXPECT_EQ(list.CurrentPosition(), 0);
    EXPECT_FALSE(list.Plus(dac).send);  // at the top: nothing, and the list keeps its item
    EXPECT_EQ(list.CurrentPosition(), 0);
    EXPECT_TRUE(list.DacConfigured());
}

// For several fields the item is not the code itself: routing 6 shows as item 3 and mic gain 24 as
// item 2.
TEST(ConfigSelections, ShowWhatTheRecordsHold) {
    DacSettings dac;
    AdcSettings adc;
    PowerSettings power;
    dac.set_routing(6);
    dac.set_sample_rate(9);
    dac.set_amplifier_from_selection(0);
    dac.set_clock_source(1);
    dac.set_dac_always_on(1);
    adc.set_routing(3);
    adc.set_sample_rate(2);
    adc.set_input(1);
    adc.set_gain_index(30);
    adc.set_mic_gain(24);
    power.set_audio_mode(2);
    const ConfigSelections s = SelectionsOfRecords(dac, adc, power);
    EXPECT_EQ(s.dac_routing, 3);
    EXPECT_EQ(s.dac_sample_rate, 9);
    EXPECT_EQ(s.dac_amplifier, 0);
    EXPECT_EQ(s.clock_source, 1);
    EXPECT_EQ(s.dac_always_on, 1);
    EXPECT_EQ(s.adc_routing, 3);
    EXPECT_EQ(s.adc_sample_rate, 2);
    EXPECT_EQ(s.adc_amplifier, 1);
    EXPECT_EQ(s.adc_gain, 30);
    EXPECT_EQ(s.mic_gain, 2);
    EXPECT_EQ(s.audio_mode, 2);

    // Values no item stands for show no selection rather than a wrong one.
    dac.set_routing(4);
    // Routing 4, amplifier 0, always-on 2, mic gain 0 and audio mode 3 match no item, so each
    // reads back as -1.
    dac.set_amplifier(0);
    dac.set_dac_always_on(2);
    adc.set_mic_gain(0);
    power.set_audio_mode(3);
    const ConfigSelections none = SelectionsOfRecords(dac, adc, power);
    EXPECT_EQ(none.dac_routing, -1);
    EXPECT_EQ(none.dac_amplifier, -1);
    EXPECT_EQ(none.dac_always_on, -1);
    EXPECT_EQ(none.mic_gain, -1);
    EXPECT_EQ(none.audio_mode, -1);
}

}  // namespace
}  // namespace hostdeck
