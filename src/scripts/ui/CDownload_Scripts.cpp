/*
 * Builds the download dialog's widgets and leaves its behaviour to logic_: button clicks, listing
 * selection and the single-shot timer are forwarded to it, and it drives the dialog back through
 * SetControlEnabled, ShowMessageText, ShowListing, ShowProgress, StartTimer and KillTimer.
 * controls_ maps each DownloadControl to its widget, for both the click wiring and enabling.
 * Initialise passes the shared page state on, adding a restart hook for serial links, and RunModal
 * brackets the modal loop with Shown and Closed.
 */
#include "scripts/ui/CDownload_Scripts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "link/serial_link.h"
#include "ui_kit/widget_helpers.h"
#include "ui_kit/windows1252.h"

namespace hostdeck {

CDownload_Scripts::CDownload_Scripts(QWidget* parent) : QDialog(parent) {
    setObjectName("CDownload_Scripts");
    setWindowTitle(QString::fromLatin1(kDownloadDialogCaption));
    setModal(true);
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* firmware = new QGroupBox(QStringLiteral("Firmware Download and Configuration"));
    auto* firmwareLayout = new QVBoxLayout(firmware);
    firmwareLayout->addWidget(AddButton(DownloadControl::DownloadFirmware, "Download Firmware", "downloadFirmware"));
    firmwareLayout->addWidget(AddButton(DownloadControl::Configure, kConfigureButtonCaption, "configure"));
    firmwareLayout->addWidget(AddButton(DownloadControl::Reflash, "Reflash", "reflash"));
    firmwareLayout->addStretch();
    top->addWidget(firmware);

    auto* listing = new QGroupBox(QStringLiteral("Script Listing"));
    auto* listingLayout = new QVBoxLayout(listing);
    tree_ = new QTreeWidget;
    tree_->setObjectName("scriptListing");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    // The listing is in controls_ too, so logic_ can enable or disable it like a button.
    controls_[DownloadControl::Listing] = tree_;
    listingLayout->addWidget(tree_);
    listingLayout->addWidget(AddButton(DownloadControl::UpdateListing, "Update Listing", "updateListing"));
    top->addWidget(listing, 1);

    auto* side = new QVBoxLayout;
    auto* reset = new QGroupBox(QStringLiteral("Reset Options"));
    auto* resetLayout = new QVBoxLayout(reset);
    resetLayout->addWidget(AddButton(DownloadControl::Reset, "Reset", "reset"));
    resetLayout->addWidget(AddButton(DownloadControl::Reboot, "Reboot", "reboot"));
    side->addWidget(reset);
    // The script control group exists but is not offered to the user.
    auto* control = new QGroupBox(QStringLiteral("Script Control"));
    auto* controlLayout = new QVBoxLayout(control);
    controlLayout->addWidget(AddButton(DownloadControl::StopScript, "Stop Script", "stopScript"));
    controlLayout->addWidget(AddButton(DownloadControl::ResumeScript, "Resume Script", "resumeScript"));
    // Hidden, yet its buttons are created and wired like the others, so SetControlEnabled and the
    // click handlers still reach them.
    control->setVisible(false);
    side->addWidget(control);
    side->addStretch();
    top->addLayout(side);
    root->addLayout(top, 1);

    progress_ = new QProgressBar;
    progress_->setObjectName("downloadProgress");
    progress_->setVisible(false);
    root->addWidget(progress_);

    auto* messages = new QGroupBox(QStringLiteral("System Messages"));
    auto* messagesLayout = new QVBoxLayout(messages);
    messages_ = new QPlainTextEdit;
    messages_->setObjectName("systemMessages");
    messages_->setReadOnly(true);
    messages_->setLineWrapMode(QPlainTextEdit::NoWrap);
    messagesLayout->addWidget(messages_);
    root->addWidget(messages, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* ok = AddButton(DownloadControl::Ok, "OK", "ok");
    ok->setDefault(true);
    ok->setAutoDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(AddButton(DownloadControl::Cancel, "Cancel", "cancel"));
    root->addLayout(buttons);
    resize(640, 520);

    // Single-shot: each StartTimer gives at most one OnTimer call, and a restart replaces a
    // pending one.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { logic_.OnTimer(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // filling_ blocks the selection changes that clearing and refilling the tree emit, so
        // logic_ hears only the user's choices, as a row index.
        if (!filling_ && item != nullptr) logic_.SelectionChanged(tree_->indexOfTopLevelItem(item));
    });
    // Runs after every AddButton above because it finds buttons through controls_; each control
    // wired here was made by AddButton, which the static_cast relies on.
    const auto on = [this](DownloadControl c, void (DownloadScriptsLogic::*handler)()) {
        connect(static_cast<QPushButton*>(controls_[c]), &QPushButton::clicked, this,
                [this, handler] { (logic_.*handler)(); });
    };
    on(DownloadControl::DownloadFirmware, &DownloadScriptsLogic::DownloadFirmware);
    on(DownloadControl::Configure, &DownloadScriptsLogic::Configure);
    on(DownloadControl::Reflash, &DownloadScriptsLogic::Reflash);
    on(DownloadControl::UpdateListing, &DownloadScriptsLogic::UpdateListing);
    on(DownloadControl::Reset, &DownloadScriptsLogic::Reset);
    on(DownloadControl::Reboot, &DownloadScriptsLogic::Reboot);
    on(DownloadControl::StopScript, &DownloadScriptsLogic::StopScript);
    on(DownloadControl::ResumeScript, &DownloadScriptsLogic::ResumeScript);
    // OK ends the modal loop with result 0 and Cancel rejects; RunModal returns that result after
    // logic_.Closed.
    connect(ok, &QPushButton::clicked, this, [this] { done(0); });
    connect(static_cast<QPushButton*>(controls_[DownloadControl::Cancel]), &QPushButton::clicked, this,
            &QDialog::reject);
}

CDownload_Scripts::~CDownload_Scripts() = default;

QPushButton* CDownload_Scripts::AddButton(DownloadControl control, const char* text, const char* name) {
    auto* button = MakeButton(text, name);
    controls_[control] = button;
    return button;
}

PageShared CDownload_Scripts::SharedFor(const PageShared& shared, const std::string& directory) const {
    // Works on a copy; an existing restart hook is kept, otherwise one is added only when the link
    // is a SerialLink, holding a raw pointer to it.
    PageShared s = shared;
    // Only a serial link can change its line rate; other channels keep theirs.
    if (!s.restart_link)
        if (auto* serial = dynamic_cast<SerialLink*>(shared.link))
            s.restart_link = [serial](int baud) { serial->Restart(baud); };
    // The directory always replaces what the shared state held.
    s.directory = directory;
    return s;
}

void CDownload_Scripts::Initialise(const PageShared& shared, const std::string& directory) {
    logic_.Initialise(SharedFor(shared, directory));
}

int CDownload_Scripts::RunModal() {
    logic_.Shown(this);
    const int result = exec();
    logic_.Closed();
    return result;
}

void CDownload_Scripts::SetControlEnabled(DownloadControl control, bool enabled) {
    const auto it = controls_.find(control);
    // Controls never registered are ignored.
    if (it != controls_.end()) it->second->setEnabled(enabled);
}

void CDownload_Scripts::ShowMessageText(const std::string& text) {
    // The text keeps CR LF line ends; the box shows plain lines.
    QString shown = FromWindows1252(text);
    // "a\r\nb\r\n" becomes "a\nb", so no empty last line is shown.
    shown.remove(QChar('\r'));
    if (shown.endsWith(QChar('\n'))) shown.chop(1);
    messages_->setPlainText(shown);
    messages_->verticalScrollBar()->setValue(messages_->verticalScrollBar()->maximum());
}

void CDownload_Scripts::ShowListing(const std::vector<std::string>& names, int selected) {
    filling_ = true;
    tree_->clear();
    for (const std::string& name : names) tree_->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(name)}));
    // A selection out of range, such as -1, leaves no item current.
    if (selected >= 0 && selected < tree_->topLevelItemCount()) tree_->setCurrentItem(tree_->topLevelItem(selected));
    filling_ = false;
}

void CDownload_Scripts::ShowProgress(bool visible, int done, int total) {
    progress_->setVisible(visible);
    if (!visible) return;
    // A total of zero would give the range 0..0, which QProgressBar shows as a busy indicator;
    // 0..1 at value 0 shows an empty bar.
    progress_->setRange(0, total > 0 ? total : 1);
    progress_->setValue(total > 0 ? done : 0);
    // %v and %m are QProgressBar's value and maximum: "3 of 10 messages sent".
    progress_->setFormat(QStringLiteral("%v of %m messages sent"));
}

void CDownload_Scripts::StartTimer(int milliseconds) { timer_.start(milliseconds); }

void CDownload_Scripts::KillTimer() { timer_.stop(); }

}  // namespace hostdeck
