// The "Configuration" page: DAC, ADC and power-management settings sent one group
// at a time, a volume step per DAC gain change once the DAC is configured, and
// the simple control requests. Every arriving message is only traced.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include "config/config_page_logic.h"
#include "shell/page_shared.h"
#include "ui_kit/page_base.h"

namespace hostdeck {

class RequestBuilder;

class CConfig : public PageBase {
    Q_OBJECT
public:
    explicit CConfig(const PageShared& shared, QWidget* parent = nullptr);

    const GainListLogic& GainList() const { return gain_list_; }

protected:
    void InitPage() override;
    void OnActivate() override;
    bool OnMessageArrived() override;

private:
    // The page is built one group at a time; each builder makes its widgets and
    // connects their handlers.
    QLayout* BuildControlButtons();
    QGroupBox* BuildDacGroup();
    QGroupBox* BuildAdcGroup();
    QGroupBox* BuildPowerGroup();
    // A button that builds one simple request and sends it.
    void SendOnClick(QPushButton* button, bool (RequestBuilder::*build)(MessageBuffer) const);

    // Selects in every list what the records hold (other pages change them too).
    void ShowRecords();
    void SendBuilt();  // sends and traces the transmit buffer
    void ApplyDacRouting();
    void ApplyAudioMode();
    void ApplyGainAction(const GainAction& action);
    void ShowGain();

    void OnDacConfig();
    void OnAdcConfig();
    void OnPowerConfig();

    PageShared shared_;
    GainListLogic gain_list_;

    QComboBox* dac_routing_;
    QComboBox* dac_rate_;
    QComboBox* dac_amplifier_;
    QComboBox* clock_source_;
    QComboBox* dac_gain_;
    QComboBox* dac_always_on_;
    QComboBox* adc_routing_;
    QComboBox* adc_rate_;
    QComboBox* adc_amplifier_;
    QComboBox* adc_gain_;
    QComboBox* mic_gain_;
    QComboBox* audio_mode_;
    QLineEdit* shown_gain_;
};

}  // namespace hostdeck
