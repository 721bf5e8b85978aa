// The Configuration page driven through its widgets against the virtual board:
// what each button puts on the wire, read back from the board.
#include <QLineEdit>

#include "board_fixture.h"
#include "chip/audio_settings.h"
#include "config/ui/CConfig.h"

namespace hostdeck {
namespace {

class ConfigPageTest : public test::BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        RunEvaluation();
        page = ShowPage<CConfig>(0);
        ASSERT_NE(page, nullptr);
    }
    // Clicks a button and returns the one message the board received for it.
    test::Bytes Press(const char* button) {
        const std::size_t before = board_.ReceivedCount();
        Click(page, button);
        EXPECT_TRUE(WaitReceived(before + 1)) << button;
        return LastReceived();
    }
    CConfig* page = nullptr;
};

TEST_F(ConfigPageTest, ItemsAndInitialSelections) {
    EXPECT_EQ(Sheet().tabText(0), QStringLiteral("Configuration"));
    auto* gain = List(page, "dacGain");
    ASSERT_EQ(gain->count(), 67);
    EXPECT_EQ(gain->itemText(0), QStringLiteral("18dB"));
    EXPECT_EQ(gain->itemText(66), QStringLiteral("-48dB"));
    EXPECT_EQ(gain->currentText(), QStringLiteral("0dB"));
    EXPECT_EQ(List(page, "adcGain")->count(), 31);
    EXPECT_EQ(List(page, "adcGain")->currentText(), QStringLiteral("0dB"));
    EXPECT_EQ(List(page, "audioMode")->itemText(2), QStringLiteral("PLL  Always On"));
    EXPECT_EQ(List(page, "micGain")->itemText(3), QStringLiteral("30db"));
    EXPECT_EQ(List(page, "dacSampleRate")->currentText(), QStringLiteral("Set by Application"));
    EXPECT_EQ(List(page, "dacAmplifier")->currentText(), QStringLiteral("Line Out"));
    EXPECT_EQ(dialog_->Dac().amplifier(), 2);
    EXPECT_EQ(dialog_->Adc().mic_gain(), 12);
    EXPECT_EQ(dialog_->Adc().routing(), 0);
}

TEST_F(ConfigPageTest, EachButtonPutsExactlyItsRequestOnTheWire) {
    struct Case {
        const char* button;
        test::Bytes bytes;
    };
    const Case cases[] = {
        // DAC: option_a, gain_index 49 (0 dB in -48..18), line out, "Set by Application", routing, option_b,
        // clock, always on.
        {"dacConfig", {0x0c, 0x00, 0x08, 0x00, 0x00, 0x31, 0x02, 0x09, 0x00, 0x00, 0x00, 0x00}},
        // ADC: gain index 18 (0 dB), mic 12 dB, microphone, routing 0, "Set by Application".
        {"adcConfig", {0x0a, 0x00, 0x0e, 0x00, 0x12, 0x0c, 0x00, 0x00, 0x09, 0x00}},
        // Power: audio mode 0 as u16, power_param 26.
        {"powerConfig", {0x08, 0x00, 0x62, 0x00, 0x00, 0x00, 0x1a, 0x00}},
        {"swReset", {0x0c, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0}},
        {"reboot", {0x0c, 0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0}},
        {"version", {0x04, 0x00, 0x05, 0x00}},
        {"enterStandby", {0x04, 0x00, 0x64, 0x00}},
        {"exitStandby", {0x04, 0x00, 0x66, 0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(Press(c.button), c.bytes) << c.button;
    // Every request is traced as sent, and the board's answers as received.
    EXPECT_TRUE(WaitForLog(page, "ISC_VERSION_RESP: HW v"));
    EXPECT_NE(page->LogText().find("ISC_AUDIO_CONFIG_REQ : sending\r\n"), std::string::npos);
    EXPECT_NE(page->LogText().find("ISC_PMAN_STANDBY_EXIT_IND : sending\r\n"), std::string::npos);
    EXPECT_NE(page->LogText().find("ISC_AUDIO_CONFIG_RESP: success\r\n"), std::string::npos);
    EXPECT_EQ(dialog_->Log()->Text(), page->LogText());
}

TEST_F(ConfigPageTest, ChangedListsReachTheConfigurationRequests) {
    Choose(List(page, "dacRouting"), 3);  // "No Routing": code 6
    Choose(List(page, "dacRouting"), 4);  // "Bypass Mode": code 7
    Choose(List(page, "dacSampleRate"), 8);
    Choose(List(page, "dacAmplifier"), 0);
    Choose(List(page, "clockSource"), 1);
    Choose(List(page, "dacAlwaysOn"), 1);
    EXPECT_EQ(Press("dacConfig"),
              (test::Bytes{0x0c, 0x00, 0x08, 0x00, 0x00, 0x31, 0x01, 0x08, 0x07, 0x00, 0x01, 0x01}));
    Choose(List(page, "adcRouting"), 3);
    Choose(List(page, "adcSampleRate"), 2);
    Choose(List(page, "adcAmplifier"), 1);
    Choose(List(page, "adcGain"), 30);
    Choose(List(page, "micGain"), 2);
    EXPECT_EQ(Press("adcConfig"), (test::Bytes{0x0a, 0x00, 0x0e, 0x00, 30, 24, 0x01, 0x03, 0x02, 0x00}));
    Choose(List(page, "audioMode"), 2);
    dialog_->Power().set_power_param(3);  // the page always sends 26
    EXPECT_EQ(Press("powerConfig"), (test::Bytes{0x08, 0x00, 0x62, 0x00, 0x02, 0x00, 0x1a, 0x00}));
}

TEST_F(ConfigPageTest, GainListIsRefusedBeforeDacConfigAndStepsAfterIt) {
    auto* gain = List(page, "dacGain");
    auto* shown = page->findChild<QLineEdit*>("shownGain");
    Choose(gain, 21);
    EXPECT_EQ(gain->currentIndex(), 18);  // put back
    Click(page, "gainPlus");
    Click(page, "gainMinus");
    Settle();
    EXPECT_EQ(board_.ReceivedCount(), 0u);
    EXPECT_EQ(dialog_->Dac().gain(), 0);

    Press("dacConfig");
    const std::size_t before = board_.ReceivedCount();
    Choose(gain, 21);  // three positions down: one request with step -3
    ASSERT_TRUE(WaitReceived(before + 1));
    EXPECT_EQ(LastReceived(), (test::Bytes{0x0c, 0x00, 0x0a, 0x00, 0xfd, 0xff, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(dialog_->Dac().gain(), -3);
    EXPECT_EQ(shown->text(), QStringLiteral("-3"));

    EXPECT_EQ(Press("gainPlus"), (test::Bytes{0x0c, 0x00, 0x0a, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(gain->currentIndex(), 20);
    EXPECT_EQ(Press("gainMinus"), (test::Bytes{0x0c, 0x00, 0x0a, 0x00, 0xff, 0xff, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(gain->currentIndex(), 21);
    EXPECT_EQ(shown->text(), QStringLiteral("-3"));

    // At the top of the range "+" does nothing.
    Choose(gain, 0);
    ASSERT_TRUE(WaitReceived(before + 4));
    EXPECT_EQ(dialog_->Dac().gain(), 18);
    Click(page, "gainPlus");
    Settle();
    EXPECT_EQ(board_.ReceivedCount(), before + 4);
    EXPECT_EQ(gain->currentIndex(), 0);
}

TEST_F(ConfigPageTest, ASecondRunShowsWhatDacConfigSends) {
    Choose(List(page, "dacAlwaysOn"), 1);
    EXPECT_EQ(Press("dacConfig").back(), 0x01);
    RunEvaluation();
    page = ShowPage<CConfig>(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(List(page, "dacAlwaysOn")->currentText(), QStringLiteral("Disabled"));
    EXPECT_EQ(Press("dacConfig").back(), 0x00);
}

TEST_F(ConfigPageTest, ListsShowTheRecordsOtherPagesChangedWhenThePageIsActivated) {
    Press("dacConfig");
    ShowPage<QWidget>(1);
    // What the stream page's volume and the download dialog's configuration do to the records.
    dialog_->Dac().adjust_gain(-5);
    dialog_->Dac().set_amplifier_from_selection(0);
    dialog_->Power().set_audio_mode(2);
    ShowPage<CConfig>(0);
    EXPECT_EQ(List(page, "dacGain")->currentText(), QStringLiteral("-5dB"));
    EXPECT_EQ(List(page, "dacAmplifier")->currentText(), QStringLiteral("Headphones"));
    EXPECT_EQ(List(page, "audioMode")->currentText(), QStringLiteral("PLL  Always On"));
    EXPECT_EQ(page->findChild<QLineEdit*>("shownGain")->text(), QStringLiteral("-5"));

    // "+" steps from the shown gain: one step up, the list following.
    EXPECT_EQ(Press("gainPlus"), (test::Bytes{0x0c, 0x00, 0x0a, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(dialog_->Dac().gain(), -4);
    EXPECT_EQ(List(page, "dacGain")->currentText(), QStringLiteral("-4dB"));
    // DAC Config sends what the lists show: headphones (1), gain index -4 - -48 + 1 = 45.
    const test::Bytes dac = Press("dacConfig");
    EXPECT_EQ(dac[5], 45);
    EXPECT_EQ(dac[6], 1);
}

}  // namespace
}  // namespace hostdeck
