/*
 * Builds the Scripting page's widgets and connects them to a ScriptPlayer, which reports back
 * through the ScriptView callbacks PrintLine, ProgressChanged and ScriptEnded. Get Listing fills
 * the tree with *.isc names, selected_ follows the tree's current item, and Run Script hands that
 * item's text to the player as a file name. While the player runs, message-arrived events go to
 * its Pump instead of the page's own trace, and MayLeave keeps the user on the page.
 */
#include "scripts/ui/scripting.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "link/message_channel.h"
#include "platform/host_files.h"
#include "platform/user_notifier.h"
#include "shell/startup_logic.h"
#include "ui_kit/widget_helpers.h"

namespace hostdeck {

// The player gets the same link the page base talks to, and this page as the view it reports to.
scripting::scripting(const PageShared& shared, QWidget* parent)
    : PageBase(QString::fromLatin1(PageCaption(PageKind::Scripting)), *shared.log, shared.link, parent),
      shared_(shared),
      player_(shared.link, this) {
    setObjectName("scripting");
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;

    auto* listing = new QGroupBox(QStringLiteral("Directory Listing"));
    auto* listingLayout = new QVBoxLayout(listing);
    tree_ = new QTreeWidget;
    tree_->setObjectName("scriptTree");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    listingLayout->addWidget(tree_);
    top->addWidget(listing, 2);

    auto* buttons = new QVBoxLayout;
    auto* picture = new QLabel;
    picture->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(48, 48));
    buttons->addWidget(picture, 0, Qt::AlignHCenter);
    auto* getListing = MakeButton("Get Listing", "getListing");
    auto* run = MakeButton("Run Script", "runScript");
    auto* stop = MakeButton("StopScript", "stopScript");
    auto* resume = MakeButton("Continue", "continueScript");
    buttons->addWidget(getListing);
    buttons->addWidget(run);
    buttons->addWidget(stop);
    buttons->addWidget(resume);
    buttons->addStretch();
    top->addLayout(buttons, 1);
    root->addLayout(top, 1);

    progress_ = new QProgressBar;
    progress_->setObjectName("scriptProgress");
    // A range of 0..1 at value 0 shows an empty bar with the format text until a run sets real
    // counts.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("No script run"));
    root->addWidget(progress_);
    root->addWidget(MakeLogGroup(), 2);

    connect(getListing, &QPushButton::clicked, this, &scripting::OnGetListing);
    connect(run, &QPushButton::clicked, this, &scripting::OnRunScript);
    connect(stop, &QPushButton::clicked, this, [this] { player_.Stop(); });
    // The progress text is refreshed only when the player still runs after Resume.
    connect(resume, &QPushButton::clicked, this, [this] {
        player_.Resume();
        if (player_.IsRunning()) ShowProgress(player_.IsPaused() ? tr("paused") : tr("running"));
    });
    // selected_ tracks the current item rather than the selection, and it is what Run Script
    // reads.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { selected_ = current; });
}

scripting::~scripting() = default;

void scripting::PrintLine(const std::string& text) { AppendLine(text); }

void scripting::ProgressChanged(int, int) { ShowProgress(player_.IsPaused() ? tr("paused") : tr("running")); }

void scripting::ScriptEnded(ScriptEnd how) {
    switch (how) {
        case ScriptEnd::Finished: ShowProgress(tr("finished")); break;
        case ScriptEnd::Stopped: ShowProgress(tr("stopped")); break;
        case ScriptEnd::Failed: ShowProgress(tr("failed")); break;
        case ScriptEnd::None: ShowProgress(QString()); break;
    }
}

// Worked: a script with 0 Transmits gets the range 0..1, so the bar does not turn into Qt's busy
// indicator, and reads "0 of 0 Transmit commands". A done count above total is clamped into the
// range.
void scripting::ShowProgress(const QString& state) {
    const int total = player_.TransmitsTotal();
    const int done = player_.TransmitsDone();
    progress_->setRange(0, std::max(1, total));
    progress_->setValue(std::clamp(done, 0, std::max(1, total)));
    QString format = tr("%1 of %2 Transmit commands").arg(done).arg(total);
    if (!state.isEmpty()) format += QStringLiteral(" (%1)").arg(state);
    progress_->setFormat(format);
}

void scripting::OnGetListing() {
    tree_->clear();
    for (const std::string& name : ListMatchingFiles("", "*.isc")) {
        auto* item = new QTreeWidgetItem(tree_);
        item->setText(0, QString::fromStdString(name));
    }
    // Listing selects nothing.
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
    // clear() deleted the old items, so the pointer is dropped here to keep a dangling item from
    // reaching the player.
    selected_ = nullptr;
    if (tree_->topLevelItemCount() == 0) {
        shared_.notifier->Notify("No Compatible files found for streaming in same directory as executable",
                                 "Warning Message", NoticeIcon::Warning);
    }
}

void scripting::OnRunScript() {
    // A click while a script plays is ignored, so only one script runs at a time.
    if (player_.IsRunning()) return;
    if (selected_ == nullptr) {
        shared_.notifier->Notify("No script is selected. Press Get Listing and select a script.", "Warning Message",
                                 NoticeIcon::Warning);
        return;
    }
    player_.StartFile(selected_->text(0).toStdString(), shared_.notifier);
}

bool scripting::MayLeave() {
    if (!player_.IsRunning()) return true;
    shared_.notifier->Notify("A script is running. Stop it before leaving the Scripting page.", "Warning Message",
                             NoticeIcon::Warning);
    return false;
}

bool scripting::OnMessageArrived() {
    // While a script runs the player consumes incoming messages; otherwise the page traces the
    // receive buffer as usual.
    if (player_.IsRunning()) return player_.Pump();
    return ReceiveAndTrace(*shared_.receive_buffer);
}

}  // namespace hostdeck
