/*
 * Builds the "AUDIO DECODE" page on the base's unarranged controls. A directory tree becomes the
 * listing tree, and a playlist is held in DemoPlaylist and mirrored row by row in the playing
 * tree. Double clicks in the directory tree do what DirectoryDoubleClick picks: transfer the item
 * to the playlist, collapse a listed folder, or list a folder. Play transfers an item first when
 * the playlist is empty, and Play and Stop switch Delete All off and on. On the first demo
 * activation the download dialog runs modally after the page is shown, and while it is open
 * forwarding_ hands the arriving messages to it.
 */
#include "audio/ui/Streamed_demo.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "chip/audio_settings.h"
#include "chip/request_builder.h"
#include "link/message_channel.h"
#include "link/trace.h"
#include "scripts/download_scripts_logic.h"
#include "shell/startup_logic.h"
#include "ui_kit/widget_helpers.h"

namespace hostdeck {

// The ControlsOnly base makes and wires the controls without laying them out, so LayOutControls
// below places them and makes the log group once.
Streamed_demo::Streamed_demo(const PageShared& shared, QWidget* parent)
    : Streamed_Base(QString::fromLatin1(PageCaption(PageKind::StreamedDemo)), shared, ControlsOnly{}, parent),
      dialog_(new CDownload_Scripts(this)) {
    setObjectName("Streamed_demo");
    directory_ = new QTreeWidget(this);
    directory_->setObjectName("directoryTree");
    directory_->setHeaderHidden(true);
    // Double clicks are decided by DirectoryDoubleClicked; leaving Qt's own expand on double click
    // would fold folders as well.
    directory_->setExpandsOnDoubleClick(false);
    // Pointing listing_ at the directory tree makes the base's listing operations (ListHostInto,
    // HostChangeDirectory) fill it instead of the playlist.
    listing_ = directory_;
    tree_->setObjectName("playlist");
    tree_->setRootIsDecorated(false);
    delete_ = MakeButton("Delete", "delete");
    delete_all_ = MakeButton("Delete All", "deleteAll");
    // Offered on "Playback - Stream" only.
    for (QWidget* w : {static_cast<QWidget*>(pause_memory_), static_cast<QWidget*>(resume_),
                       static_cast<QWidget*>(combo1128_), static_cast<QWidget*>(combo1088_)})
        w->hide();
    track_slider_->setEnabled(false);
    LayOutControls();

    // remembered_ can outlive its item when a folder collapses or the listing is renewed, which is
    // why RememberedItem checks it against the tree before use.
    connect(directory_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { remembered_ = item; });
    connect(directory_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { DirectoryDoubleClicked(item); });
    connect(delete_, &QPushButton::clicked, this, &Streamed_demo::DeleteSelected);
    connect(delete_all_, &QPushButton::clicked, this, &Streamed_demo::DeleteAll);
}

Streamed_demo::~Streamed_demo() = default;

void Streamed_demo::LayOutControls() {
    auto* root = new QVBoxLayout(this);

    auto* pictures = new QHBoxLayout;
    auto* picture1163 = new QLabel;
    picture1163->setObjectName("picture1163");
    picture1163->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    auto* picture1162 = new QLabel;
    picture1162->setObjectName("picture1162");
    picture1162->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(48, 48));
    pictures->addWidget(picture1163);
    pictures->addStretch();
    pictures->addWidget(new QLabel(QStringLiteral("Directory Location")));
    pictures->addWidget(location_);
    pictures->addStretch();
    pictures->addWidget(picture1162);
    root->addLayout(pictures);

    auto* lists = new QHBoxLayout;
    auto* browse = new QGroupBox(QStringLiteral("Directory"));
    auto* browseLayout = new QVBoxLayout(browse);
    browseLayout->addWidget(directory_);
    browseLayout->addWidget(update_listing_);
    lists->addWidget(browse, 1);

    auto* playlist = new QGroupBox(QStringLiteral("Playlist"));
    auto* playlistLayout = new QVBoxLayout(playlist);
    playlistLayout->addWidget(tree_);
    auto* deleteButtons = new QHBoxLayout;
    deleteButtons->addWidget(delete_);
    deleteButtons->addWidget(delete_all_);
    playlistLayout->addLayout(deleteButtons);
    lists->addWidget(playlist, 1);

    auto* art = new QGroupBox;
    art->setObjectName("pictureFrame");
    auto* artLayout = new QVBoxLayout(art);
    artLayout->addWidget(album_art_);
    lists->addWidget(art, 1);
    root->addLayout(lists, 2);

    auto* info = new QGridLayout;
    info->addWidget(track_type_, 0, 0);
    info->addWidget(track_number_, 0, 1);
    info->addWidget(track_name_, 1, 0);
    info->addWidget(track_composer_, 1, 1);
    root->addLayout(info);

    auto* transport = new QHBoxLayout;
    transport->addWidget(play_);
    transport->addWidget(pause_);
    transport->addWidget(stop_);
    transport->addWidget(track_slider_, 1);
    transport->addWidget(mute_);
    transport->addWidget(volume_slider_);
    root->addLayout(transport);
    root->addWidget(MakeLogGroup(), 1);
}

void Streamed_demo::InitPage() {
    Streamed_Base::InitPage();
    // Set again in Play, so the playlist goes on to its next item after each one ends.
    engine_.options().auto_advance = true;
    // Fixed converter settings, applied on every InitPage and skipped entirely when no DAC is
    // shared.
    if (DacSettings* dac = shared_.dac) {
        dac->set_clock_source(0);
        dac->set_sample_rate(9);
        dac->set_routing(0);
        dac->set_amplifier_from_selection(1);  // line out
    }
    dialog_->Initialise(shared_);
}

void Streamed_demo::OnActivate() {
    Streamed_Base::OnActivate();
    // Only the activation for which ClaimFirstDemoActivation is true defers to the dialog;
    // singleShot(0) runs the lambda after the current show has finished.
    if (shared_.builder != nullptr && ClaimFirstDemoActivation(*shared_.builder)) {
        // The dialog opens once the sheet is on screen (not from inside its show).
        QTimer::singleShot(0, this, [this] {
            SystemReconfiguration();
            // The base activation again: the dialog's text is the shared text now.
            if (link_ != nullptr) link_->SetReceiveOwner(&receive_owner_);
            log_ = shared_log_.Text();
            Streamed_Base::OnActivate();
            UpdateListingAction();
        });
        // The listing is updated inside the lambda, after the dialog, not here.
        return;
    }
    UpdateListingAction();
}

void Streamed_demo::SystemReconfiguration() {
    // forwarding_ is true only while RunModal blocks, so only messages arriving during the dialog
    // are passed to it.
    forwarding_ = true;
    dialog_->RunModal();
    forwarding_ = false;
}

bool Streamed_demo::OnMessageArrived() {
    const bool took = Streamed_Base::OnMessageArrived();
    // Recomputed after every message from playing_look_, which handling the message may have
    // changed.
    delete_all_->setEnabled(DeleteAllEnabled(playing_look_));
    return took;
}

// ---- listing -----------------------------------------------------------------------

void Streamed_demo::UpdateListingOperation() { ListHostInto(directory_->currentItem()); }

void Streamed_demo::DirectoryDoubleClicked(QTreeWidgetItem* item) {
    if (item == nullptr) return;
    const StreamItem& record = static_cast<StreamTreeItem*>(item)->record;
    // For example, a folder that already has children (was listed) gives Collapse, and a playable
    // file gives Transfer.
    switch (DirectoryDoubleClick(record.is_directory != 0, record.playable != 0, item->childCount() > 0)) {
        case DirectoryClickAction::Transfer:
            remembered_ = item;
            Transfer();
            break;
        case DirectoryClickAction::Collapse: CollapseAndForget(item); break;
        case DirectoryClickAction::ChangeDirectory:
            // HostChangeDirectory lists the selected item, or the first item when none is
            // selected, so the clicked folder must be the current one.
            if (directory_->currentItem() != item) directory_->setCurrentItem(item);
            ChangeDirectory();
            break;
        case DirectoryClickAction::Nothing: break;
    }
}

// Only pointers are compared during the scan; remembered_ is never dereferenced unless it is found
// in the tree.
QTreeWidgetItem* Streamed_demo::RememberedItem() const {
    // Items are discarded when a folder collapses or the listing is renewed.
    for (QTreeWidgetItemIterator it(directory_); *it != nullptr; ++it)
        if (*it == remembered_) return *it;
    return nullptr;
}

// ---- playlist ----------------------------------------------------------------------

void Streamed_demo::Transfer() {
    QTreeWidgetItem* item = RememberedItem();
    // Falls back to the first top-level item; an empty directory tree transfers nothing.
    if (item == nullptr) item = directory_->topLevelItem(0);
    if (item == nullptr) return;
    const StreamItem& record = static_cast<StreamTreeItem*>(item)->record;
    PlaylistEntry entry;
    entry.name = record.name;
    entry.directory = record.directory;
    entry.is_directory = record.is_directory;
    const int index = playlist_.Transfer(entry);
    AddPlaylistRow(playlist_.Entries()[static_cast<std::size_t>(index)]);
}

void Streamed_demo::AddPlaylistRow(const PlaylistEntry& entry) {
    auto* row = new StreamTreeItem(
        ListedItem{StreamItem{entry.name, entry.is_directory, entry.playable, entry.directory}, entry.image});
    row->setIcon(0, ImageIcon(entry.image));
    tree_->addTopLevelItem(row);
}

int Streamed_demo::PlaylistIndex() const {
    QTreeWidgetItem* item = tree_->currentItem();
    // Gives -1 without a selection, which DeleteSelected passes to Remove.
    return item != nullptr ? tree_->indexOfTopLevelItem(item) : -1;
}

void Streamed_demo::RebuildPlaylistTree(int select) {
    tree_->clear();
    for (const PlaylistEntry& e : playlist_.Entries()) AddPlaylistRow(e);
    if (select >= 0 && select < playlist_.Size()) tree_->setCurrentItem(tree_->topLevelItem(select));
}

void Streamed_demo::DeleteSelected() {
    const int index = PlaylistIndex();
    if (!playlist_.Remove(index)) return;
    // Keeps the selection at the same place: deleting index 2 of three entries leaves two and
    // selects index 1; deleting the last entry gives -1 and nothing is selected.
    RebuildPlaylistTree(index < playlist_.Size() ? index : playlist_.Size() - 1);
}

void Streamed_demo::DeleteAll() {
    playlist_.Clear();
    tree_->clear();
}

void Streamed_demo::Play() {
    // An empty playlist first takes the remembered (or first) directory item, so there is
    // something to play.
    if (playlist_.Empty()) Transfer();
    engine_.options().auto_advance = true;
    delete_all_->setEnabled(false);
    Streamed_Base::Play();
}

void Streamed_demo::Stop() {
    // Delete All comes back when the stream stops, before the base Stop runs.
    delete_all_->setEnabled(true);
    Streamed_Base::Stop();
}

}  // namespace hostdeck
