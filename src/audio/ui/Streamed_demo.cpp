#include "audio/ui/Streamed_demo.h"
#include "audio/ui/Streamed_Base.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "link/audio_settings.h"
#include "link/request_builder.h"
#include "link/trace.h"
#include "link/user_notifier.h"
#include "scripts/download_scripts_logic.h"
#include "shell/init_file.h"
#include "shell/startup_logic.h"
#include "shell/ui/windows1252.h"
#include "shell/ui/widget_helpers.h"

namespace hostdeck {
namespace {

// Item data of the directory tree: the StreamItem record beside the item's text.
constexpr int kDirectoryRole = Qt::UserRole;
constexpr int kIsDirectoryRole = Qt::UserRole + 1;
constexpr int kPlayableRole = Qt::UserRole + 2;

StreamItem RecordOf(const QTreeWidgetItem* item) {
    StreamItem record;
    record.name = item->text(0).toStdString();
    record.directory = item->data(0, kDirectoryRole).toString().toStdString();
    record.is_directory = item->data(0, kIsDirectoryRole).toUInt();
    record.playable = item->data(0, kPlayableRole).toUInt();
    return record;
}

}  // namespace

Streamed_demo::Streamed_demo(const PageShared& shared, QWidget* parent)
    : PageBase(QString::fromLatin1(PageCaption(PageKind::StreamedDemo)), *shared.log, shared.link, parent),
      shared_(shared),
      dialog_(new CDownload_Scripts(this)) {
    setObjectName("Streamed_demo");
    engine_ = std::make_unique<StreamEngine>(static_cast<StreamView&>(*this), *shared.notifier, shared.dac);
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
    location_ = new QComboBox;
    location_->setObjectName("directoryLocation");
    location_->addItem(QStringLiteral("Stream Host"));
    location_->addItem(QStringLiteral("Embedded File System"));
    location_->setEnabled(false);
    pictures->addWidget(new QLabel(QStringLiteral("Directory Location")));
    pictures->addWidget(location_);
    pictures->addStretch();
    pictures->addWidget(picture1162);
    root->addLayout(pictures);

    auto* lists = new QHBoxLayout;
    auto* browse = new QGroupBox(QStringLiteral("Directory"));
    auto* browseLayout = new QVBoxLayout(browse);
    directory_ = new QTreeWidget;
    directory_->setObjectName("directoryTree");
    directory_->setHeaderHidden(true);
    directory_->setExpandsOnDoubleClick(false);
    browseLayout->addWidget(directory_);
    auto* update = MakeButton("Update Listing", "updateListing");
    browseLayout->addWidget(update);
    lists->addWidget(browse, 1);

    auto* playlist = new QGroupBox(QStringLiteral("Playlist"));
    auto* playlistLayout = new QVBoxLayout(playlist);
    playlist_tree_ = new QTreeWidget;
    playlist_tree_->setObjectName("playlist");
    playlist_tree_->setHeaderHidden(true);
    playlist_tree_->setRootIsDecorated(false);
    playlistLayout->addWidget(playlist_tree_);
    auto* deleteButtons = new QHBoxLayout;
    auto* deleteOne = MakeButton("Delete", "delete");
    delete_all_ = MakeButton("Delete All", "deleteAll");
    deleteButtons->addWidget(deleteOne);
    deleteButtons->addWidget(delete_all_);
    playlistLayout->addLayout(deleteButtons);
    lists->addWidget(playlist, 1);

    auto* art = new QGroupBox;
    art->setObjectName("pictureFrame");
    auto* artLayout = new QVBoxLayout(art);
    album_art_ = new QLabel;
    album_art_->setObjectName("albumArt");
    album_art_->setAlignment(Qt::AlignCenter);
    album_art_->setMinimumSize(160, 160);
    artLayout->addWidget(album_art_);
    lists->addWidget(art, 1);
    root->addLayout(lists, 2);

    auto* info = new QGridLayout;
    track_type_ = MakeLine("trackType");
    track_name_ = MakeLine("trackName");
    track_composer_ = MakeLine("trackComposer");
    track_number_ = MakeLine("trackNumber");
    info->addWidget(track_type_, 0, 0);
    info->addWidget(track_number_, 0, 1);
    info->addWidget(track_name_, 1, 0);
    info->addWidget(track_composer_, 1, 1);
    root->addLayout(info);

    auto* transport = new QHBoxLayout;
    play_ = MakePictureButton("Play", "play", QStyle::SP_MediaPlay, style());
    play_->setCheckable(true);
    auto* pause = MakePictureButton("Pause", "pause", QStyle::SP_MediaPause, style());
    auto* stop = MakePictureButton("Stop", "stop", QStyle::SP_MediaStop, style());
    auto* mute = MakeButton("Mute", "mute");
    track_ = new QSlider(Qt::Horizontal);
    track_->setObjectName("trackSlider");
    track_->setEnabled(false);
    volume_ = new QSlider(Qt::Vertical);
    volume_->setObjectName("volumeSlider");
    volume_->setInvertedAppearance(true);  // loud at the top (position 0)
    transport->addWidget(play_);
    transport->addWidget(pause);
    transport->addWidget(stop);
    transport->addWidget(track_, 1);
    transport->addWidget(mute);
    transport->addWidget(volume_);
    root->addLayout(transport);
    root->addWidget(MakeLogGroup(), 1);

    info_timer_.setInterval(500);
    connect(&info_timer_, &QTimer::timeout, this, [this] { engine_->OnTimer(); });
    connect(update, &QPushButton::clicked, this, &Streamed_demo::UpdateListing);
    connect(directory_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { remembered_ = item; });
    connect(directory_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { DirectoryDoubleClicked(item); });
    connect(playlist_tree_, &QTreeWidget::currentItemChanged, this, [this] { engine_->SelectionChanged(); });
    connect(deleteOne, &QPushButton::clicked, this, &Streamed_demo::DeleteSelected);
    connect(delete_all_, &QPushButton::clicked, this, &Streamed_demo::DeleteAll);
    connect(play_, &QToolButton::clicked, this, &Streamed_demo::DemoPlay);
    connect(pause, &QToolButton::clicked, this, [this] { engine_->PauseButton(); });
    connect(stop, &QToolButton::clicked, this, &Streamed_demo::DemoStop);
    connect(mute, &QPushButton::clicked, this, [this] { engine_->MuteButton(); });
    connect(track_, &QSlider::sliderReleased, this, [this] { engine_->SeekReleased(); });
    connect(volume_, &QSlider::sliderReleased, this,
            [this] { engine_->VolumeReleased(static_cast<std::uint32_t>(volume_->value())); });
}

Streamed_demo::~Streamed_demo() = default;

QIcon Streamed_demo::Icon(int image) const {
    // Our own ten-icon list: the standard icons that come closest.
    switch (image) {
        case ImageFolder: return style()->standardIcon(QStyle::SP_DirIcon);
        case ImageMp3:
        case ImageAac: return style()->standardIcon(QStyle::SP_MediaVolume);
        case ImageText: return style()->standardIcon(QStyle::SP_FileDialogContentsView);
        case ImageAdpcm: return style()->standardIcon(QStyle::SP_DriveCDIcon);
        case ImageMp4: return style()->standardIcon(QStyle::SP_MediaPlay);
        default: return style()->standardIcon(QStyle::SP_FileIcon);
    }
}

void Streamed_demo::InitPage() {
    StreamOptions& options = engine_->options();
    options.evaluation = false;
    options.auto_advance = true;
    if (shared_.init != nullptr) {
        options.descramble = shared_.init->descramble;
        options.alt_close = shared_.init->alt_close;
    }
    engine_->Setup();
    if (DacSettings* dac = shared_.dac) {
        dac->set_clock_source(0);
        dac->set_sample_rate(9);
        dac->set_routing(0);
        dac->set_amplifier_from_selection(1);  // line out
    }
    dialog_->Initialise(shared_);
}

void Streamed_demo::BaseActivation() {
    // The link's receive owner was set by the page frame; the sequencer is bound here.
    if (link_ != nullptr) link_->SetReceiveOwner(&receive_owner_);
    log_ = shared_log_.Text();
    engine_->Activate(link_, &log_, shared_.builder);
    location_->setCurrentIndex(0);
    RefreshLog();
}

void Streamed_demo::OnActivate() {
    engine_->Activate(link_, &log_, shared_.builder);
    location_->setCurrentIndex(0);
    if (shared_.builder != nullptr && ClaimFirstDemoActivation(*shared_.builder)) {
        // The dialog opens once the sheet is on screen (not from inside its show).
        QTimer::singleShot(0, this, [this] {
            SystemReconfiguration();
            BaseActivation();
            UpdateListing();
        });
        return;
    }
    UpdateListing();
}

void Streamed_demo::SystemReconfiguration() {
    forwarding_ = true;
    dialog_->RunModal();
    forwarding_ = false;
}

bool Streamed_demo::OnMessageArrived() {
    if (forwarding_) return dialog_->OnMessageArrived();
    // The engine's procedure or sequencer takes every waiting message.
    engine_->OnMessage();
    delete_all_->setEnabled(DeleteAllEnabled(playing_look_));
    return false;
}

// ---- listing -----------------------------------------------------------------------

void Streamed_demo::UpdateListing() {
    remembered_ = nullptr;
    directory_->clear();
    ListInto(nullptr, std::string());
}

void Streamed_demo::ListInto(QTreeWidgetItem* parent, const std::string& hostPath) {
    const HostListing listing = ListHostDirectory(hostPath);
    for (const ListedItem& listed : listing.items) {
        auto* item = new QTreeWidgetItem({QString::fromStdString(listed.item.name)});
        item->setIcon(0, Icon(listed.image));
        item->setData(0, kDirectoryRole, QString::fromStdString(listed.item.directory));
        item->setData(0, kIsDirectoryRole, listed.item.is_directory);
        item->setData(0, kPlayableRole, listed.item.playable);
        if (parent != nullptr) parent->addChild(item);
        else directory_->addTopLevelItem(item);
    }
    if (parent != nullptr) parent->setExpanded(true);
    if (!listing.found_any && shared_.notifier != nullptr)
        shared_.notifier->Notify(kNoCompatibleFilesText, kNoCompatibleFilesCaption, NoticeIcon::Warning);
}

void Streamed_demo::DirectoryDoubleClicked(QTreeWidgetItem* item) {
    if (item == nullptr) return;
    const StreamItem record = RecordOf(item);
    switch (DirectoryDoubleClick(record.is_directory != 0, record.playable != 0, item->childCount() > 0)) {
        case DirectoryClickAction::Transfer:
            remembered_ = item;
            Transfer();
            break;
        case DirectoryClickAction::Collapse:
            item->setExpanded(false);
            qDeleteAll(item->takeChildren());
            break;
        case DirectoryClickAction::ChangeDirectory: {
            std::vector<std::string> ancestors;
            for (QTreeWidgetItem* p = item->parent(); p != nullptr; p = p->parent())
                ancestors.insert(ancestors.begin(), p->text(0).toStdString());
            ListInto(item, FolderHostPath(ancestors, record.name));
            break;
        }
        case DirectoryClickAction::Nothing:
            break;
    }
}

// ---- playlist ----------------------------------------------------------------------

void Streamed_demo::Transfer() {
    QTreeWidgetItem* item = remembered_ != nullptr ? remembered_ : directory_->topLevelItem(0);
    if (item == nullptr) return;
    const StreamItem record = RecordOf(item);
    PlaylistEntry entry;
    entry.name = record.name;
    entry.directory = record.directory;
    entry.is_directory = record.is_directory;
    const int index = playlist_.Transfer(entry);
    const PlaylistEntry& added = playlist_.Entries()[static_cast<std::size_t>(index)];
    auto* row = new QTreeWidgetItem({QString::fromStdString(added.name)});
    row->setIcon(0, Icon(added.image));
    playlist_tree_->addTopLevelItem(row);
}

int Streamed_demo::PlaylistIndex() const {
    QTreeWidgetItem* item = playlist_tree_->currentItem();
    return item != nullptr ? playlist_tree_->indexOfTopLevelItem(item) : -1;
}

void Streamed_demo::RebuildPlaylistTree(int select) {
    playlist_tree_->clear();
    for (const PlaylistEntry& e : playlist_.Entries()) {
        auto* row = new QTreeWidgetItem({QString::fromStdString(e.name)});
        row->setIcon(0, Icon(e.image));
        playlist_tree_->addTopLevelItem(row);
    }
    if (select >= 0 && select < playlist_.Size()) playlist_tree_->setCurrentItem(playlist_tree_->topLevelItem(select));
}

void Streamed_demo::DeleteSelected() {
    const int index = PlaylistIndex();
    if (!playlist_.Remove(index)) return;
    RebuildPlaylistTree(index < playlist_.Size() ? index : playlist_.Size() - 1);
}

void Streamed_demo::DeleteAll() {
    playlist_.Clear();
    playlist_tree_->clear();
}

void Streamed_demo::DemoPlay() {
    if (playlist_.Empty()) Transfer();
    engine_->options().auto_advance = true;
    delete_all_->setEnabled(false);
    engine_->Play();
}

void Streamed_demo::DemoStop() {
    delete_all_->setEnabled(true);
    engine_->StopButton();
}

// ---- StreamView ----------------------------------------------------------------------

bool Streamed_demo::SelectedTarget(PlayTarget& out) {
    const int index = PlaylistIndex();
    if (index < 0 || index >= playlist_.Size()) return false;
    const PlaylistEntry& e = playlist_.Entries()[static_cast<std::size_t>(index)];
    out.item.name = e.name;
    out.item.directory = e.directory;
    out.item.is_directory = e.is_directory;
    out.item.playable = e.playable;
    out.path = PlaylistFilePath(out.item);
    out.handle = static_cast<std::uintptr_t>(index) + 1;
    return true;
}

bool Streamed_demo::SelectFirstItem() {
    if (playlist_tree_->topLevelItemCount() == 0) return false;
    playlist_tree_->setCurrentItem(playlist_tree_->topLevelItem(0));
    return true;
}

void Streamed_demo::SelectNextItem() {
    const int next = playlist_.Next(PlaylistIndex());
    if (next >= 0) playlist_tree_->setCurrentItem(playlist_tree_->topLevelItem(next));
}

void Streamed_demo::SelectTarget(const PlayTarget& target) {
    const int index = static_cast<int>(target.handle) - 1;
    if (index >= 0 && index < playlist_tree_->topLevelItemCount())
        playlist_tree_->setCurrentItem(playlist_tree_->topLevelItem(index));
}

void Streamed_demo::SetTrackRange(std::uint32_t max, std::uint32_t tick) {
    track_->setRange(0, static_cast<int>(std::min<std::uint32_t>(max, INT32_MAX)));
    track_->setTickInterval(static_cast<int>(std::min<std::uint32_t>(tick, INT32_MAX)));
}

void Streamed_demo::SetTrackPosition(std::uint32_t position) {
    track_->setValue(static_cast<int>(std::min<std::uint32_t>(position, INT32_MAX)));
}

std::uint32_t Streamed_demo::TrackPosition() const { return static_cast<std::uint32_t>(track_->value()); }

void Streamed_demo::EnableTrackSlider(bool enabled) { track_->setEnabled(enabled); }

void Streamed_demo::SetVolumeRange(std::uint32_t max, std::uint32_t position) {
    volume_->setRange(0, static_cast<int>(max));
    volume_->setValue(static_cast<int>(position));
}

void Streamed_demo::EnableVolumeSlider(bool enabled) { volume_->setEnabled(enabled); }

void Streamed_demo::EnableLocationCombo(bool) {
    // The location is always the host here; the combo stays disabled.
}

void Streamed_demo::ShowPlayingLook(bool playing) {
    playing_look_ = playing;
    play_->setChecked(playing);
    volume_->setEnabled(playing);
}

void Streamed_demo::ShowTrackLines(const TrackInfo& info) {
    ShowTrackInfoLines(info, track_type_, track_name_, track_composer_, track_number_);
}

void Streamed_demo::ShowAlbumArt(const std::string& path) {
    QPixmap loaded;
    if (!loaded.load(QString::fromStdString(path))) {
        if (shared_.notifier != nullptr)
            shared_.notifier->Notify("Load image failed:\n0 - the picture could not be read", kApplicationTitle,
                                     NoticeIcon::Error);
        picture_ = QPixmap();
    } else {
        picture_ = loaded;
    }
    ShowPicture();
}

void Streamed_demo::ClearAlbumArt() {
    picture_ = QPixmap();
    ShowPicture();
}

void Streamed_demo::ShowPicture() {
    if (picture_.isNull()) {
        album_art_->clear();
        return;
    }
    album_art_->setPixmap(picture_.scaled(album_art_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace hostdeck
