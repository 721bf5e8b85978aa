// The "Download Scripts" dialog of the Demo and Reflash modes: lists the firmware
// scripts that fit the mode, plays one, resets or reboots the chip, reflashes the
// bridge firmware and configures the board. Each demo page holds one and runs it
// modally; while it is open the page hands every message-arrived event to
// OnMessageArrived. The behaviour lives in DownloadScriptsLogic; this class builds
// the widgets and renders what the logic says.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <map>

#include "scripts/download_scripts_logic.h"
#include "shell/page_shared.h"

class QAbstractButton;
class QPushButton;

namespace hostdeck {

class CDownload_Scripts : public QDialog, private DownloadScriptsView {
    Q_OBJECT
public:
    explicit CDownload_Scripts(QWidget* parent = nullptr);
    ~CDownload_Scripts() override;

    // The owning page's shared objects; the mode comes from the request builder.
    // directory: where scripts are listed ("" is the current directory).
    void Initialise(const PageShared& shared, const std::string& directory = std::string());
    // Shows the dialog modally; returns when it has been closed (OK, Escape, close box).
    int RunModal();
    // The owning page's message-arrived event while the dialog is open.
    bool OnMessageArrived() { return logic_.OnMessageArrived(); }

    DownloadScriptsLogic& Logic() { return logic_; }
    PageShared SharedFor(const PageShared& shared, const std::string& directory) const;

private:
    void SetControlEnabled(DownloadControl control, bool enabled) override;
    void ShowMessageText(const std::string& text) override;
    void ShowListing(const std::vector<std::string>& names, int selected) override;
    void ShowProgress(bool visible, int done, int total) override;
    void StartTimer(int milliseconds) override;
    void KillTimer() override;

    QPushButton* AddButton(DownloadControl control, const char* text, const char* name);

    DownloadScriptsLogic logic_;
    std::map<DownloadControl, QWidget*> controls_;
    QTreeWidget* tree_ = nullptr;
    QPlainTextEdit* messages_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer timer_;
    bool filling_ = false;
};

}  // namespace hostdeck
