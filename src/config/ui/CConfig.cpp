/*
 * Builds the Configuration page's widgets and wires them to the DAC, ADC and power records, the
 * request builder and the transmit buffer reached through PageShared. List choices only write the
 * records. Group buttons build a configuration request from a record and send it, and the control
 * buttons send fixed requests. DAC gain events go through GainListLogic, which decides what to
 * reselect and whether a volume step is sent. InitPage writes the defaults and fills the gain
 * list; ShowRecords reselects every list from the records on each activation. Arriving messages
 * are only traced.
 */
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

// Items are added in list order, so a combo position equals the item's index in the CodedList,
// which the CodeAt lookups in the handlers rely on.
void AddItems(QComboBox* box, CodedList items) {
    for (const CodedItem& item : items) box->addItem(QString::fromLatin1(item.text));
}

// The label goes in column 0 and the widget in column 1; the DAC group adds its +/- buttons in
// column 2.
void AddRow(QGridLayout* grid, int row, const char* label, QWidget* widget) {
    grid->addWidget(new QLabel(QString::fromLatin1(label)), row, 0);
    grid->addWidget(widget, row, 1);
}

}  // namespace

CConfig::CConfig(const PageShared& shared, QWidget* parent)
    : PageBase(QString::fromLatin1(PageCaption(PageKind::Config)), *shared.log, shared.link, parent), shared_(shared) {
    setObjectName("CConfig");
    auto* root = new QVBoxLayout(this);
    root->addLayout(BuildControlButtons());
    auto* groups = new QHBoxLayout;
    groups->addWidget(BuildDacGroup());
    groups->addWidget(BuildAdcGroup());
    groups->addWidget(BuildPowerGroup());
    root->addLayout(groups);
    // The log group gets stretch 1, so it takes the spare height.
    root->addWidget(MakeLogGroup(), 1);
}

// List handlers below connect `activated`, which fires for the user's choices only,
// so selecting a position from code never counts as a change.

QLayout* CConfig::BuildControlButtons() {
    auto* top = new QHBoxLayout;
    auto* reset = MakeButton("SW Reset", "swReset");
    auto* reboot = MakeButton("Reboot", "reboot");
    auto* version = MakeButton("Version", "version");
    top->addWidget(reset);
    top->addWidget(reboot);
    top->addWidget(version);
    top->addStretch();
    // Each fixed request is built into the shared transmit buffer when clicked, then sent.
    SendOnClick(reset, &RequestBuilder::BuildResetRequest);
    SendOnClick(reboot, &RequestBuilder::BuildRebootRequest);
    SendOnClick(version, &RequestBuilder::BuildVersionRequest);
    return top;
}

QGroupBox* CConfig::BuildDacGroup() {
    auto* dac = new QGroupBox(QStringLiteral("DAC Configuration"));
    auto* grid = new QGridLayout(dac);
    dac_routing_ = MakeList("dacRouting");
    AddItems(dac_routing_, kDacRoutingList);
    dac_rate_ = MakeList("dacSampleRate");
    // The sample-rate lists store their positions, so their handlers store p itself.
    for (const auto& item : kAudioSampleRateList) dac_rate_->addItem(QString::fromLatin1(item.text));
    dac_amplifier_ = MakeList("dacAmplifier");
    AddItems(dac_amplifier_, kDacAmplifierList);
    clock_source_ = MakeList("clockSource");
    AddItems(clock_source_, config_items::kClockSource);
    // Left empty here; InitPage fills it once GainListLogic knows the DAC range.
    dac_gain_ = MakeList("dacGain");
    dac_always_on_ = MakeList("dacAlwaysOn");
    AddItems(dac_always_on_, config_items::kDacAlwaysOn);
    auto* plus = MakeButton("+", "gainPlus");
    auto* minus = MakeButton("-", "gainMinus");
    plus->setMaximumWidth(28);
    minus->setMaximumWidth(28);
    auto* dacConfig = MakeButton("DAC Config", "dacConfig");
    AddRow(grid, 0, "Routing", dac_routing_);
    AddRow(grid, 1, "Sample Rate", dac_rate_);
    AddRow(grid, 2, "Amplifier", dac_amplifier_);
    AddRow(grid, 3, "Clock Source", clock_source_);
    AddRow(grid, 4, "Gain", dac_gain_);
    auto* steps = new QHBoxLayout;
    steps->addWidget(plus);
    steps->addWidget(minus);
    grid->addLayout(steps, 4, 2);
    AddRow(grid, 5, "DAC Permanenly On", dac_always_on_);
    grid->addWidget(dacConfig, 6, 1);
    // The shown gain is kept in a hidden read-only field that ShowGain refreshes after sends and
    // gain actions.
    shown_gain_ = new QLineEdit(dac);
    shown_gain_->setObjectName("shownGain");
    shown_gain_->setReadOnly(true);
    shown_gain_->hide();

    // Routing is read back from the list's current index by ApplyDacRouting, the same path
    // OnDacConfig takes.
    connect(dac_routing_, &QComboBox::activated, this, [this](int) { ApplyDacRouting(); });
    connect(dac_rate_, &QComboBox::activated, this,
            [this](int p) { shared_.dac->set_sample_rate(static_cast<std::uint8_t>(p)); });
    connect(dac_amplifier_, &QComboBox::activated, this,
            [this](int p) { shared_.dac->set_amplifier_from_selection(p); });
    connect(clock_source_, &QComboBox::activated, this, [this](int p) {
        // CodeAt gives nothing for a position outside the list, which leaves the record untouched.
        if (const auto code = CodeAt(config_items::kClockSource, p)) shared_.dac->set_clock_source(*code);
    });
    connect(dac_always_on_, &QComboBox::activated, this, [this](int p) {
        if (const auto code = CodeAt(config_items::kDacAlwaysOn, p)) shared_.dac->set_dac_always_on(*code);
    });
    // Gain changes never touch the record directly; GainListLogic decides, and ApplyGainAction
    // carries out its result.
    connect(dac_gain_, &QComboBox::activated, this,
            [this](int p) { ApplyGainAction(gain_list_.OnSelection(p, *shared_.dac)); });
    connect(plus, &QPushButton::clicked, this, [this] { ApplyGainAction(gain_list_.Plus(*shared_.dac)); });
    connect(minus, &QPushButton::clicked, this, [this] { ApplyGainAction(gain_list_.Minus(*shared_.dac)); });
    connect(dacConfig, &QPushButton::clicked, this, &CConfig::OnDacConfig);
    return dac;
}

QGroupBox* CConfig::BuildAdcGroup() {
    auto* adc = new QGroupBox(QStringLiteral("ADC Configuration"));
    auto* grid = new QGridLayout(adc);
    adc_routing_ = MakeList("adcRouting");
    AddItems(adc_routing_, kAdcRoutingList);
    adc_rate_ = MakeList("adcSampleRate");
    for (const auto& item : kAudioSampleRateList) adc_rate_->addItem(QString::fromLatin1(item.text));
    adc_amplifier_ = MakeList("adcAmplifier");
    AddItems(adc_amplifier_, config_items::kAdcAmplifier);
    adc_gain_ = MakeList("adcGain");
    // 31 positions from "-18dB" to "12dB"; the handler stores the position as the gain index.
    for (int p = 0; p < config_items::kAdcGainItems; ++p)
        adc_gain_->addItem(QString::fromStdString(AdcGainItemText(p)));
    mic_gain_ = MakeList("micGain");
    AddItems(mic_gain_, config_items::kMicGain);
    auto* adcConfig = MakeButton("ADC Config", "adcConfig");
    AddRow(grid, 0, "Routing", adc_routing_);
    AddRow(grid, 1, "Sample Rate", adc_rate_);
    AddRow(grid, 2, "Amplifier", adc_amplifier_);
    AddRow(grid, 3, "Gain", adc_gain_);
    AddRow(grid, 4, "Mic.", mic_gain_);
    grid->addWidget(adcConfig, 6, 1);
    // Row 5 takes the stretch, so ADC Config on row 6 stays at the bottom.
    grid->setRowStretch(5, 1);

    connect(adc_routing_, &QComboBox::activated, this, [this](int p) {
        if (const auto code = CodeAt(kAdcRoutingList, p)) shared_.adc->set_routing(*code);
    });
    connect(adc_rate_, &QComboBox::activated, this,
            [this](int p) { shared_.adc->set_sample_rate(static_cast<std::uint8_t>(p)); });
    connect(adc_amplifier_, &QComboBox::activated, this, [this](int p) {
        if (const auto code = CodeAt(config_items::kAdcAmplifier, p)) shared_.adc->set_input(*code);
    });
    connect(adc_gain_, &QComboBox::activated, this,
            [this](int p) { shared_.adc->set_gain_index(static_cast<std::uint8_t>(p)); });
    connect(mic_gain_, &QComboBox::activated, this, [this](int p) {
        if (const auto gain = CodeAt(config_items::kMicGain, p)) shared_.adc->set_mic_gain(*gain);
    });
    connect(adcConfig, &QPushButton::clicked, this, &CConfig::OnAdcConfig);
    return adc;
}

QGroupBox* CConfig::BuildPowerGroup() {
    auto* power = new QGroupBox(QStringLiteral("Power Management"));
    auto* grid = new QGridLayout(power);
    audio_mode_ = MakeList("audioMode");
    AddItems(audio_mode_, config_items::kAudioMode);
    auto* powerConfig = MakeButton("Power Config", "powerConfig");
    auto* enterStandby = MakeButton("Enter Standby", "enterStandby");
    auto* exitStandby = MakeButton("Exit Standby", "exitStandby");
    AddRow(grid, 0, "Audio Mode", audio_mode_);
    grid->addWidget(powerConfig, 1, 1);
    grid->addWidget(enterStandby, 2, 1);
    grid->addWidget(exitStandby, 3, 1);
    grid->setRowStretch(4, 1);

    connect(audio_mode_, &QComboBox::activated, this, [this](int) { ApplyAudioMode(); });
    connect(powerConfig, &QPushButton::clicked, this, &CConfig::OnPowerConfig);
    SendOnClick(enterStandby, &RequestBuilder::BuildStandbyEnter);
    SendOnClick(exitStandby, &RequestBuilder::BuildStandbyExit);
    return power;
}

void CConfig::SendOnClick(QPushButton* button, bool (RequestBuilder::*build)(MessageBuffer) const) {
    // The member-function pointer lets this one lambda send any fixed request the builder offers.
    connect(button, &QPushButton::clicked, this, [this, build] {
        (shared_.builder->*build)(*shared_.transmit_buffer);
        SendBuilt();
    });
}

void CConfig::InitPage() {
    // The defaults must be in the records before Init and ShowRecords read them.
    SetPageDefaults(*shared_.dac, *shared_.adc, *shared_.power);
    gain_list_.Init(*shared_.dac);
    // Cleared first, so a second InitPage does not add the gain items twice.
    dac_gain_->clear();
    for (int p = 0; p < gain_list_.ItemCount(); ++p) dac_gain_->addItem(QString::fromStdString(gain_list_.ItemText(p)));
    ShowRecords();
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
    // Done after the other lists: another page may have changed the gain, and the position from
    // Resync is selected without raising a change event.
    gain_list_.Resync(*shared_.dac);
    dac_gain_->setCurrentIndex(gain_list_.CurrentPosition());
    ShowGain();
}

void CConfig::ShowGain() { shown_gain_->setText(QString::number(gain_list_.ShownGain())); }

void CConfig::SendBuilt() {
    // ShowGain follows every send, so the field matches the record's gain after each request.
    SendAndTrace(shared_.transmit_buffer->data());
    ShowGain();
}

void CConfig::ApplyDacRouting() {
    if (const auto code = CodeAt(kDacRoutingList, dac_routing_->currentIndex())) shared_.dac->set_routing(*code);
}

void CConfig::ApplyAudioMode() {
    if (const auto mode = CodeAt(config_items::kAudioMode, audio_mode_->currentIndex()))
        shared_.power->set_audio_mode(*mode);
}

void CConfig::ApplyGainAction(const GainAction& action) {
    // The reselection comes first, so the list already shows the stepped gain when the volume
    // request goes out.
    if (action.select >= 0) dac_gain_->setCurrentIndex(action.select);
    if (action.send) {
        // A negative step keeps its two's-complement bits: -2 becomes 65534.
        shared_.builder->BuildVolume(static_cast<std::uint16_t>(action.step), *shared_.transmit_buffer);
        SendBuilt();
    }
    // Also runs when nothing is sent, such as a selection undone before the DAC is configured.
    ShowGain();
}

void CConfig::OnDacConfig() {
    // The routing is re-read from the list, so the request carries the routing that is shown.
    ApplyDacRouting();
    // From this click on, gain changes send volume steps; GainListLogic offers no way to clear the
    // flag.
    gain_list_.SetDacConfigured();
    shared_.builder->BuildAudioConfig(*shared_.dac, *shared_.transmit_buffer);
    SendBuilt();
}

void CConfig::OnAdcConfig() {
    shared_.builder->BuildAdcConfig(*shared_.adc, *shared_.transmit_buffer);
    SendBuilt();
}

void CConfig::OnPowerConfig() {
    // The audio mode is re-read from the list. The power parameter is set here on each click
    // because SetPageDefaults leaves it alone.
    ApplyAudioMode();
    shared_.power->set_power_param(kDefaultPowerParam);
    shared_.builder->BuildPowerConfig(*shared_.power, *shared_.transmit_buffer);
    SendBuilt();
}

// The result of ReceiveAndTrace is returned unchanged to PageBase.
bool CConfig::OnMessageArrived() { return ReceiveAndTrace(*shared_.receive_buffer); }

}  // namespace hostdeck
