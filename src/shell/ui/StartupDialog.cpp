/*
 * Runs the startup dialog. It lays out the rate, mode, port and target lists and fills them in
 * Initialise from the init file and port discovery. On each Run press it turns the widgets into a
 * RunRequest, asks StartupLogic for a RunPlan and carries that plan out. The SerialLink, builder,
 * buffers and models live as long as the dialog, while each Run builds a new sheet and
 * SharedMessageLog and hands the pages pointers to all of them through PageShared. Shutdown,
 * called from the destructor, close and reject, removes the sheet before stopping the link.
 */
#include "shell/ui/StartupDialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "link/serial_link.h"
#include "shell/os_check.h"
#include "shell/page_shared.h"
#include "shell/port_description.h"
#include "shell/ui/page_factory.h"
#include "ui_kit/board_picture.h"
#include "ui_kit/page_base.h"
#include "ui_kit/qt_user_notifier.h"

namespace hostdeck {

StartupDialog::StartupDialog(QtUserNotifier& notifier, StartupOptions options, QWidget* parent)
    : QDialog(parent), notifier_(notifier), options_(std::move(options)), own_receive_owner_(this) {
    setObjectName("StartupDialog");
    setWindowTitle(QString::fromLatin1(kStartupCaption));

    auto* root = new QVBoxLayout(this);
    root->addWidget(new BoardPicture, 1);
    version_ = new QLabel(QStringLiteral("Version X.Y.Z"));
    version_->setObjectName("version");
    version_->setAlignment(Qt::AlignCenter);
    root->addWidget(version_);

    auto* grid = new QGridLayout;
    rate_ = new QComboBox;
    rate_->setObjectName("rate");
    for (const RateItem& item : kRateItems) rate_->addItem(QString::fromLatin1(item.text));
    mode_ = new QComboBox;
    mode_->setObjectName("mode");
    for (const char* item : kModeItems) mode_->addItem(QString::fromLatin1(item));
    port_ = new QComboBox;
    port_->setObjectName("port");
    port_->setEditable(true);
    // NoInsert keeps typed text out of the list, so it reaches Run only as currentText for
    // ChoosePort.
    port_->setInsertPolicy(QComboBox::NoInsert);
    port_->setMinimumContentsLength(12);
    port_->setToolTip(
        QStringLiteral("A port found here, or one served over the network typed in: "
                       "rfc2217://HOST:PORT or socket://HOST:PORT"));
    target_ = new QComboBox;
    target_->setObjectName("target");
    for (const char* item : kTargetItems) target_->addItem(QString::fromLatin1(item));
    target_->setEnabled(false);
    auto* run = new QPushButton(QStringLiteral("Run"));
    run->setObjectName("run");
    run->setAutoDefault(false);
    auto* exit = new QPushButton(QStringLiteral("Exit"));
    exit->setObjectName("exit");
    // Exit is the default button and Run never becomes one, so Enter in the dialog means Exit.
    exit->setDefault(true);

    grid->addWidget(new QLabel(QStringLiteral("Rate")), 0, 0);
    grid->addWidget(rate_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Mode")), 0, 2);
    grid->addWidget(mode_, 0, 3);
    grid->addWidget(run, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Port")), 1, 0);
    grid->addWidget(port_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Target")), 1, 2);
    grid->addWidget(target_, 1, 3);
    grid->addWidget(exit, 1, 4);
    root->addLayout(grid);

    // activated fires only on a user choice, not on setCurrentIndex, so Initialise's selections
    // leave the link flag alone; before Initialise there is no logic_ to tell.
    connect(port_, &QComboBox::activated, this, [this](int) {
        if (logic_) logic_->PortSelectionChanged();
    });
    // Enter after a typed port must not reach the default button, Exit.
    port_->lineEdit()->installEventFilter(this);
    // Typing a port is choosing one.
    connect(port_->lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (logic_) logic_->PortSelectionChanged();
    });
    connect(rate_, &QComboBox::activated, this, [this](int) {
        if (logic_) logic_->RateSelectionChanged();
    });
    connect(run, &QPushButton::clicked, this, &StartupDialog::Run);
    connect(exit, &QPushButton::clicked, this, &StartupDialog::reject);
}

StartupDialog::~StartupDialog() {
    Shutdown();
    // Script tracing is pointed away from the trace file before trace_ is destroyed with the
    // dialog.
    if (trace_) SetScriptTraceFile(nullptr);
}

void StartupDialog::Initialise() {
    // The init file is read first because StartupLogic takes its initial mode from it.
    ReadInitFile(init_file_, &notifier_, options_.init_file);
    logic_ = std::make_unique<StartupLogic>(init_file_);
    builder_.SetTarget(kTargetNumber);
    builder_.SetMode(logic_->InitialMode());
    target_->setCurrentIndex(kTargetPosition);
    // The mode widget shows the mode the builder holds rather than the raw init value.
    mode_->setCurrentIndex(builder_.GetMode());
    CheckOperatingSystem(notifier_);
    rate_->setCurrentIndex(logic_->InitialRatePosition());

    PortDiscoveryOptions discovery = options_.discovery;
    // When the options give no probe, probing falls back to opening the port.
    if (!discovery.probe) discovery.probe = ProbePortByOpening;
    StartupPortList ports;
    if (options_.discover_ports) {
        ports = ListStartupPorts(options_.extra_ports, discovery, &notifier_);
    } else {
        ports.ports = options_.extra_ports;
        ports.selected = ports.ports.empty() ? -1 : 0;
    }
    port_->clear();
    // The item shows the adapter behind the port; its data is the path Run opens.
    for (const std::string& name : ports.ports)
        port_->addItem(QString::fromStdString(PortListText(name, PortDescription(name, discovery.sysfsRoot))),
                       QString::fromStdString(name));
    port_->setCurrentIndex(ports.selected);
    version_->setText(QString::fromStdString(VersionText()));
    // A second Initialise keeps the trace file that is already open.
    if (!options_.trace_file.empty() && !trace_) {
        trace_ = TraceFile::Open(options_.trace_file, "hostdeck", notifier_);
        SetScriptTraceFile(trace_.get());
    }
}

bool StartupDialog::event(QEvent* e) {
    MarkEventTaken(e);
    // Messages announced while no page owns the link stay in the queue.
    if (e->type() == static_cast<QEvent::Type>(kMessageArrivedEvent)) return true;
    return QDialog::event(e);
}

bool StartupDialog::eventFilter(QObject* watched, QEvent* e) {
    if (watched == port_->lineEdit() && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Only Return and Enter are swallowed; every other key reaches the line edit.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QDialog::eventFilter(watched, e);
}

void StartupDialog::DestroyRun() {
    // Pages go first: each hands the link back to this dialog as it goes.
    delete sheet_;
    sheet_ = nullptr;
    // The log is released after the sheet, since the pages were handed log_.get().
    log_.reset();
}

void StartupDialog::Run() {
    // A press that comes before any Initialise performs it first.
    if (!logic_) Initialise();
    RunRequest request;
    // The selected list item names the port, unless a network port was typed into the box.
    std::string selected;
    if (port_->currentIndex() >= 0) {
        const QVariant path = port_->itemData(port_->currentIndex());
        selected = (path.isValid() ? path.toString() : port_->itemText(port_->currentIndex())).toStdString();
    }
    const PortChoice port = ChoosePort(port_->currentText().toStdString(), selected);
    if (!port.refusal.empty()) {
        notifier_.Notify(port.refusal, kPortRefusalCaption, NoticeIcon::Warning);
        // A refused port changes nothing: StartupLogic is not consulted, so its flags, the sheet
        // and the link stay as they were.
        return;
    }
    request.portName = port.portName;
    request.ratePosition = rate_->currentIndex();
    request.mode = mode_->currentIndex();
    // A lost port forces a new link even when port and rate are unchanged.
    request.linkLostPort = link_ && link_->HasLostPort();
    const RunPlan plan = logic_->Run(request);

    // Teardown comes before stopping, so the pages are gone before the link they used is stopped.
    if (plan.teardownPrevious) DestroyRun();
    if (plan.stopLink && link_) {
        link_->Stop();
        link_.reset();
    }
    log_ = std::make_unique<SharedMessageLog>();
    sheet_ = new initialwindow;
    builder_.SetTarget(plan.target);
    builder_.SetMode(plan.mode);

    // The !link_ test also builds a link when none is running.
    if (plan.createLink || !link_) {
        if (link_) {
            link_->Stop();
            link_.reset();
        }
        link_ = std::make_unique<SerialLink>(&own_receive_owner_, plan.portName, plan.baud, notifier_);
        link_->SetTrafficObserver(trace_.get());
        ++links_created_;
    } else {
        // The running link stays, with its queued messages, until a page takes it over.
        link_->SetReceiveOwner(&own_receive_owner_);
    }

    PageShared shared;
    shared.log = log_.get();
    shared.tts = &tts_;
    shared.dac = &dac_;
    shared.builder = &builder_;
    shared.receive_buffer = &receive_buffer_;
    shared.transmit_buffer = &transmit_buffer_;
    shared.link = link_.get();
    // tabs points into the new sheet, so each Run hands the pages a fresh tab control.
    shared.tabs = &sheet_->TabCtrl();
    shared.adc = &adc_;
    shared.power = &power_;
    shared.init = &init_file_;
    shared.notifier = &notifier_;

    // The gain range is set on the long-lived dac_ on every Run, before any page is created.
    dac_.set_gain_range(kDacMinGainDb, kDacMaxGainDb);
    for (PageKind kind : plan.pages) {
        PageBase* page = CreatePage(kind, shared);
        if (page == nullptr) continue;
        page->SetFallbackOwner(&own_receive_owner_);
        // A kept link may hold messages announced to the pages just destroyed.
        if (!plan.createLink && sheet_->PageCount() == 0) page->TakeWaitingMessagesOnActivation();
        sheet_->AddPage(page);
    }
    builder_.evaluation_flag = plan.evaluation ? 1 : 0;
    // The lambda reads link_ on each call, so the status follows a link replaced by a later Run;
    // virtualBoard is set when the port is one of the extra ports.
    sheet_->SetStatusSource([this] {
        LinkStatus status;
        if (!link_) return status;
        status.port = link_->PortName();
        status.baud = link_->BaudRate();
        const auto& virtualPorts = options_.extra_ports;
        status.virtualBoard = std::find(virtualPorts.begin(), virtualPorts.end(), status.port) != virtualPorts.end();
        status.lostPort = link_->HasLostPort();
        return status;
    });
    sheet_->ShowSheet();
    // Both widgets are reset to the builder's values, so a press with no mode selected leaves
    // Evaluation shown.
    target_->setCurrentIndex(kTargetPosition);
    mode_->setCurrentIndex(builder_.GetMode());
}

void StartupDialog::Shutdown() {
    // As in Run, the sheet goes before the link is stopped.
    DestroyRun();
    if (link_) {
        link_->Stop();
        link_.reset();
    }
}

void StartupDialog::closeEvent(QCloseEvent* e) {
    Shutdown();
    // Shutdown also runs from reject and the destructor; a later call finds sheet_ null and link_
    // empty and does nothing more.
    QDialog::closeEvent(e);
}

void StartupDialog::reject() {
    Shutdown();
    QDialog::reject();
}

}  // namespace hostdeck
