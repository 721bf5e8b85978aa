// The program's main window: pick port, line rate and mode, press Run. It owns,
// for the whole run of the program, the settings records, the request builder,
// the init-file values and the two message buffers; per Run it owns the message
// log, the link (kept across Runs unless the port or rate changed, or the port
// was lost), the pages and the sheet. Closing it stops the link and ends the
// program.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/audio_settings.h"
#include "chip/request_builder.h"
#include "chip/tts_settings.h"
#include "link/trace.h"
#include "link/trace_file.h"
#include "protocol/isc_message.h"
#include "shell/init_file.h"
#include "shell/port_discovery.h"
#include "shell/startup_logic.h"
#include "shell/ui/initialwindow.h"
#include "ui_kit/event_receive_owner.h"

namespace hostdeck {

class SerialLink;
class QtUserNotifier;
class PageBase;
struct PageShared;

struct StartupOptions {
    // Ports listed before the discovered ones, without a probe (the simulated board's
    // pty); the status line calls them the virtual board.
    std::vector<std::string> extra_ports;
    // False: no FTDI discovery, only the extra ports are listed (tests).
    bool discover_ports = true;
    PortDiscoveryOptions discovery;
    // Path of the init file.
    std::string init_file = kInitFileName;
    // Every message of every Run is appended here (empty: no trace file).
    std::string trace_file;
};

class StartupDialog : public QDialog {
    Q_OBJECT
public:
    StartupDialog(QtUserNotifier& notifier, StartupOptions options, QWidget* parent = nullptr);
    ~StartupDialog() override;

    // Start-up sequence: init file, builder target and mode, lists, port discovery,
    // version text. Runs once, before the dialog is shown.
    void Initialise();
    void Run();
    // Stops the link and removes the per-Run objects; the program can end.
    void Shutdown();
    // "Exit" and Escape: everything is stopped before the dialog closes.
    void reject() override;

    initialwindow* Sheet() const { return sheet_; }
    SerialLink* Link() const { return link_.get(); }
    const SharedMessageLog* Log() const { return log_.get(); }
    RequestBuilder& Builder() { return builder_; }
    TtsSettings& Tts() { return tts_; }
    DacSettings& Dac() { return dac_; }
    AdcSettings& Adc() { return adc_; }
    PowerSettings& Power() { return power_; }
    const InitFileSettings& InitFile() const { return init_file_; }
    const TraceFile* Trace() const { return trace_.get(); }
    // How many links this dialog has made (a kept link is not counted again).
    int LinksCreated() const { return links_created_; }
    bool LinkNeeded() const { return logic_ ? logic_->LinkNeeded() : true; }

    QComboBox* PortList() const { return port_; }
    QComboBox* RateList() const { return rate_; }
    QComboBox* ModeList() const { return mode_; }
    QComboBox* TargetList() const { return target_; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void DestroyRun();

    QtUserNotifier& notifier_;
    StartupOptions options_;

    // For the whole program run.
    TtsSettings tts_;
    DacSettings dac_;
    AdcSettings adc_;
    PowerSettings power_;
    RequestBuilder builder_;
    InitFileSettings init_file_;
    std::array<std::uint8_t, MaxMessageBytes> receive_buffer_{};
    std::array<std::uint8_t, MaxMessageBytes> transmit_buffer_{};
    // Messages arriving while no page owns the link are announced here and ignored.
    EventReceiveOwner own_receive_owner_;

    // Outlives every link that reports to it.
    std::unique_ptr<TraceFile> trace_;

    // Per Run.
    std::unique_ptr<SharedMessageLog> log_;
    std::unique_ptr<SerialLink> link_;
    initialwindow* sheet_ = nullptr;  // top-level, deleted by DestroyRun

    std::unique_ptr<StartupLogic> logic_;
    int links_created_ = 0;  // made once the init file is read

    QComboBox* port_;
    QComboBox* rate_;
    QComboBox* mode_;
    QComboBox* target_;
    QLabel* version_;
};

}  // namespace hostdeck
