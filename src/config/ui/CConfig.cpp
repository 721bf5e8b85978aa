#include "config/ui/CConfig.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "chip/audio_settings.h"
#include "chip/request_builder.h"
#include "shell/startup_logic.h"
#include "ui_kit/widget_helpers.h"

namespace hostdeck {
namespace {

template <std::size_t N>
void AddItems(QComboBox* box, const std::array<const char*, N>& items) {
    for (const char* item : items) box->addItem(QString::fromLatin1(item));
}

}  // namespace

CConfig::CConfig(const PageShared& shared, QWidget* parent)
    : PageBase(QString::fromLatin1(PageCaption(PageKind::Config)), *shared.log, shared.link, parent), shared_(shared) {
    setObjectName("CConfig");
    using namespace config_items;
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* reset = MakeButton("SW Reset", "swReset");
    auto* reboot = MakeButton("Reboot", "reboot");
    auto* version = MakeButton("Version", "version");
    top->addWidget(reset);
    top->addWidget(reboot);
    top->addWidget(version);
    top->addStretch();
    root->addLayout(top);

    auto* groups = new QHBoxLayout;
    // DAC
    auto* dac = new QGroupBox(QStringLiteral("DAC Configuration"));
    auto* dacGrid = new QGridLayout(dac);
    auto row = [](QGridLayout* grid, int r, const char* label, QWidget* w) {
        grid->addWidget(new QLabel(QString::fromLatin1(label)), r, 0);
        grid->addWidget(w, r, 1);
    };
    dac_routing_ = MakeList("dacRouting");
    for (const auto& item : kDacRoutingList) dac_routing_->addItem(QString::fromLatin1(item.text));
    dac_rate_ = MakeList("dacSampleRate");
    for (const auto& item : kAudioSampleRateList) dac_rate_->addItem(QString::fromLatin1(item.text));
    dac_amplifier_ = MakeList("dacAmplifier");
    AddItems(dac_amplifier_, kDacAmplifier);
    clock_source_ = MakeList("clockSource");
    AddItems(clock_source_, kClockSource);
    dac_gain_ = MakeList("dacGain");
    dac_always_on_ = MakeList("dacAlwaysOn");
    AddItems(dac_always_on_, kDacAlwaysOn);
    auto* plus = MakeButton("+", "gainPlus");
    auto* minus = MakeButton("-", "gainMinus");
    plus->setMaximumWidth(28);
    minus->setMaximumWidth(28);
    auto* dacConfig = MakeButton("DAC Config", "dacConfig");
    row(dacGrid, 0, "Routing", dac_routing_);
    row(dacGrid, 1, "Sample Rate", dac_rate_);
    row(dacGrid, 2, "Amplifier", dac_amplifier_);
    row(dacGrid, 3, "Clock Source", clock_source_);
    row(dacGrid, 4, "Gain", dac_gain_);
    auto* steps = new QHBoxLayout;
    steps->addWidget(plus);
    steps->addWidget(minus);
    dacGrid->addLayout(steps, 4, 2);
    row(dacGrid, 5, "DAC Permanenly On", dac_always_on_);
    dacGrid->addWidget(dacConfig, 6, 1);
    shown_gain_ = new QLineEdit(dac);
    shown_gain_->setObjectName("shownGain");
    shown_gain_->setReadOnly(true);
    shown_gain_->hide();
    groups->addWidget(dac);

    // ADC
    auto* adc = new QGroupBox(QStringLiteral("ADC Configuration"));
    auto* adcGrid = new QGridLayout(adc);
    adc_routing_ = MakeList("adcRouting");
    for (const auto& item : kAdcRoutingList) adc_routing_->addItem(QString::fromLatin1(item.text));
    adc_rate_ = MakeList("adcSampleRate");
    for (const auto& item : kAudioSampleRateList) adc_rate_->addItem(QString::fromLatin1(item.text));
    adc_amplifier_ = MakeList("adcAmplifier");
    AddItems(adc_amplifier_, kAdcAmplifier);
    adc_gain_ = MakeList("adcGain");
    for (int p = 0; p < kAdcGainItems; ++p) adc_gain_->addItem(QString::fromStdString(AdcGainItemText(p)));
    mic_gain_ = MakeList("micGain");
    AddItems(mic_gain_, kMicGain);
    auto* adcConfig = MakeButton("ADC Config", "adcConfig");
    row(adcGrid, 0, "Routing", adc_routing_);
    row(adcGrid, 1, "Sample Rate", adc_rate_);
    row(adcGrid, 2, "Amplifier", adc_amplifier_);
    row(adcGrid, 3, "Gain", adc_gain_);
    row(adcGrid, 4, "Mic.", mic_gain_);
    adcGrid->addWidget(adcConfig, 6, 1);
    adcGrid->setRowStretch(5, 1);
    groups->addWidget(adc);

    // Power management
    auto* power = new QGroupBox(QStringLiteral("Power Management"));
    auto* powerGrid = new QGridLayout(power);
    audio_mode_ = MakeList("audioMode");
    AddItems(audio_mode_, kAudioMode);
    auto* powerConfig = MakeButton("Power Config", "powerConfig");
    auto* enterStandby = MakeButton("Enter Standby", "enterStandby");
    auto* exitStandby = MakeButton("Exit Standby", "exitStandby");
    row(powerGrid, 0, "Audio Mode", audio_mode_);
    powerGrid->addWidget(powerConfig, 1, 1);
    powerGrid->addWidget(enterStandby, 2, 1);
    powerGrid->addWidget(exitStandby, 3, 1);
    powerGrid->setRowStretch(4, 1);
    groups->addWidget(power);
    root->addLayout(groups);
    root->addWidget(MakeLogGroup(), 1);

    // List handlers: `activated` fires for the user's choices only, so selecting
    // a position from code never counts as a change.
    connect(dac_routing_, &QComboBox::activated, this, [this](int) { ApplyDacRouting(); });
    connect(dac_rate_, &QComboBox::activated, this,
            [this](int p) { shared_.dac->set_sample_rate(static_cast<std::uint8_t>(p)); });
    connect(dac_amplifier_, &QComboBox::activated, this,
            [this](int p) { shared_.dac->set_amplifier_from_selection(p); });
    connect(clock_source_, &QComboBox::activated, this,
            [this](int p) { shared_.dac->set_clock_source(p == 1 ? 1 : 0); });
    connect(dac_always_on_, &QComboBox::activated, this,
            [this](int p) { shared_.dac->set_dac_always_on(static_cast<std::uint8_t>(p)); });
    connect(adc_routing_, &QComboBox::activated, this, [this](int p) {
        if (auto code = AdcRoutingCode(p)) shared_.adc->set_routing(*code);
    });
    connect(adc_rate_, &QComboBox::activated, this,
            [this](int p) { shared_.adc->set_sample_rate(static_cast<std::uint8_t>(p)); });
    connect(adc_amplifier_, &QComboBox::activated, this,
            [this](int p) { shared_.adc->set_input(static_cast<std::uint8_t>(p)); });
    connect(adc_gain_, &QComboBox::activated, this,
            [this](int p) { shared_.adc->set_gain_index(static_cast<std::uint8_t>(p)); });
    connect(mic_gain_, &QComboBox::activated, this, [this](int p) {
        if (auto gain = MicGainForPosition(p)) shared_.adc->set_mic_gain(*gain);
    });
    connect(audio_mode_, &QComboBox::activated, this, [this](int) { ApplyAudioMode(); });
    connect(dac_gain_, &QComboBox::activated, this,
            [this](int p) { ApplyGainAction(gain_list_.OnSelection(p, *shared_.dac)); });
    connect(plus, &QPushButton::clicked, this, [this] { ApplyGainAction(gain_list_.Plus(*shared_.dac)); });
    connect(minus, &QPushButton::clicked, this, [this] { ApplyGainAction(gain_list_.Minus(*shared_.dac)); });

    connect(dacConfig, &QPushButton::clicked, this, &CConfig::OnDacConfig);
    connect(adcConfig, &QPushButton::clicked, this, &CConfig::OnAdcConfig);
    connect(powerConfig, &QPushButton::clicked, this, &CConfig::OnPowerConfig);
    connect(reset, &QPushButton::clicked, this, [this] {
        shared_.builder->BuildResetRequest(shared_.transmit_buffer);
        SendBuilt();
    });
    connect(reboot, &QPushButton::clicked, this, [this] {
        shared_.builder->BuildRebootRequest(shared_.transmit_buffer);
        SendBuilt();
    });
    connect(enterStandby, &QPushButton::clicked, this, [this] {
        shared_.builder->BuildStandbyEnter(shared_.transmit_buffer);
        SendBuilt();
    });
    connect(exitStandby, &QPushButton::clicked, this, [this] {
        shared_.builder->BuildStandbyExit(shared_.transmit_buffer);
        SendBuilt();
    });
    connect(version, &QPushButton::clicked, this, [this] {
        shared_.builder->BuildVersionRequest(shared_.transmit_buffer);
        SendBuilt();
    });
}

void CConfig::InitPage() {
    DacSettings& dac = *shared_.dac;
    AdcSettings& adc = *shared_.adc;
    dac_always_on_->setCurrentIndex(0);
    dac.set_dac_always_on(0);  // a record left from an earlier Run would otherwise differ from the list
    dac_routing_->setCurrentIndex(0);
    shared_.power->set_audio_mode(0);
    audio_mode_->setCurrentIndex(0);

    gain_list_.Init(dac);
    dac_gain_->clear();
    for (int p = 0; p < gain_list_.ItemCount(); ++p) dac_gain_->addItem(QString::fromStdString(gain_list_.ItemText(p)));

    adc_gain_->setCurrentIndex(18);
    adc.set_gain_index(18);
    adc_amplifier_->setCurrentIndex(0);
    adc.set_input(0);
    adc_rate_->setCurrentIndex(9);
    adc.set_sample_rate(9);
    mic_gain_->setCurrentIndex(0);
    adc.set_mic_gain(12);
    adc.set_routing(3);

    clock_source_->setCurrentIndex(0);
    dac.set_clock_source(0);
    dac_rate_->setCurrentIndex(9);
    dac.set_sample_rate(9);
    dac.set_routing(0);
    dac_amplifier_->setCurrentIndex(1);
    dac.set_amplifier_from_selection(1);

    dac_gain_->setCurrentIndex(gain_list_.CurrentPosition());
    adc_routing_->setCurrentIndex(0);
    adc.set_routing(0);
    ShowGain();
}

void CConfig::OnActivate() { ShowRecords(); }

void CConfig::ShowRecords() {
    const ConfigSelections s = SelectionsOfRecords(*shared_.dac, *shared_.adc, *shared_.power);
    const std::pair<QComboBox*, int> lists[] = {
        {dac_routing_, s.dac_routing},   {dac_rate_, s.dac_sample_rate},    {dac_amplifier_, s.dac_amplifier},
        {clock_source_, s.clock_source}, {dac_always_on_, s.dac_always_on}, {adc_routing_, s.adc_routing},
        {adc_rate_, s.adc_sample_rate},  {adc_amplifier_, s.adc_amplifier}, {adc_gain_, s.adc_gain},
        {mic_gain_, s.mic_gain},         {audio_mode_, s.audio_mode},
    };
    // setCurrentIndex is no user choice: no handler runs, nothing is stored.
    for (const auto& [list, position] : lists) list->setCurrentIndex(position);
    gain_list_.Resync(*shared_.dac);
    dac_gain_->setCurrentIndex(gain_list_.CurrentPosition());
    ShowGain();
}

void CConfig::ShowGain() { shown_gain_->setText(QString::number(gain_list_.ShownGain())); }

void CConfig::SendBuilt() {
    SendAndTrace(shared_.transmit_buffer);
    ShowGain();
}

void CConfig::ApplyDacRouting() {
    std::uint8_t code = 0;
    if (DacRoutingCodeFromPosition(dac_routing_->currentIndex(), code)) shared_.dac->set_routing(code);
}

void CConfig::ApplyAudioMode() {
    if (auto mode = AudioModeCode(audio_mode_->currentIndex())) shared_.power->set_audio_mode(*mode);
}

void CConfig::ApplyGainAction(const GainAction& action) {
    if (action.select >= 0) dac_gain_->setCurrentIndex(action.select);
    if (action.send) {
        shared_.builder->BuildVolume(static_cast<std::uint16_t>(action.step), shared_.transmit_buffer);
        SendBuilt();
    }
    ShowGain();
}

void CConfig::OnDacConfig() {
    ApplyDacRouting();
    gain_list_.SetDacConfigured();
    shared_.builder->BuildAudioConfig(*shared_.dac, shared_.transmit_buffer);
    SendBuilt();
}

void CConfig::OnAdcConfig() {
    shared_.builder->BuildAdcConfig(*shared_.adc, shared_.transmit_buffer);
    SendBuilt();
}

void CConfig::OnPowerConfig() {
    ApplyAudioMode();
    shared_.power->set_power_param(kDefaultPowerParam);
    shared_.builder->BuildPowerConfig(*shared_.power, shared_.transmit_buffer);
    SendBuilt();
}

bool CConfig::OnMessageArrived() { return ReceiveAndTrace(shared_.receive_buffer); }

}  // namespace hostdeck
