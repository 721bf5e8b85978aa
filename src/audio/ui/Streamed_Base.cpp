/*
 * Implements the stream page: builds its controls, lays them out, and forwards the user's actions
 * to engine_. The page is also the view that engine_ calls back through the StreamView methods
 * (selection, slider ranges, track lines, album art, timer). In Evaluation mode the tree lists
 * host directories through ListHostDirectory, with host_path_ naming the folder being listed. The
 * track slider holds 32-bit positions in an int range by a shift. It remembers the last position
 * set, so a slider the user has not moved reports that position exactly. Message arrival and
 * activation bind the sequencer I/O to this page, and the destructor unbinds it.
 */
#include "audio/ui/Streamed_Base.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <initializer_list>

#include "chip/request_builder.h"
#include "link/serial_link.h"
#include "platform/user_notifier.h"
#include "shell/init_file.h"
#include "ui_kit/widget_helpers.h"
#include "ui_kit/windows1252.h"

namespace hostdeck {
namespace {

// A slider action that is not a drag (a click on the groove, a key) ends at once,
// as a released drag does.
bool EndsLikeRelease(int action) {
    // SliderMove is the drag step, which ends in sliderReleased. Single and page steps and jumps
    // to the ends finish at once.
    return action != QAbstractSlider::SliderNoAction && action != QAbstractSlider::SliderMove;
}

}  // namespace

// ---- album-art frame ----------------------------------------------------------------

AlbumArtFrame::AlbumArtFrame(QWidget* parent) : QWidget(parent) {
    setObjectName("albumArt");
    setMinimumSize(140, 140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void AlbumArtFrame::SetPicture(const QImage& image) {
    image_ = image;
    update();
}

void AlbumArtFrame::ClearPicture() {
    image_ = QImage();
    update();
}

// The picture is fitted keeping its aspect ratio and centred: a 400×200 image in a 200×200 frame
// is drawn 200×100 at (0, 50).
QRect AlbumArtFrame::DrawRect() const {
    if (image_.isNull() || width() <= 0 || height() <= 0) return {};
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void AlbumArtFrame::paintEvent(QPaintEvent*) {
    // With no picture nothing is painted, so the widget's background shows.
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(DrawRect(), image_);
}

// The item keeps its own copy of the record, which ItemPath and SelectedTarget read later.
StreamTreeItem::StreamTreeItem(const ListedItem& listed) : record(listed.item) {
    setText(0, QString::fromStdString(listed.item.name));
}

// ---- page ----------------------------------------------------------------------------

Streamed_Base::Streamed_Base(const QString& caption, const PageShared& shared, QWidget* parent)
    : Streamed_Base(caption, shared, ControlsOnly{}, parent) {
    // The ControlsOnly constructor stops after MakeControls. This one adds the page's own layout.
    LayOutControls();
}

// engine_ is given *this as its view during member initialisation, before MakeControls has created
// any control.
Streamed_Base::Streamed_Base(const QString& caption, const PageShared& shared, ControlsOnly, QWidget* parent)
    : PageBase(caption, *shared.log, shared.link, parent),
      shared_(shared),
      engine_(*this, *shared.notifier, shared.dac) {
    MakeControls();
}

void Streamed_Base::MakeControls() {
    // The ten icons of the listing trees, by image index.
    QStyle* s = style();
    // Indexed by ListedItem::image; ImageIcon gives an empty icon for any index outside these ten.
    images_ = {s->standardIcon(QStyle::SP_FileIcon),
               s->standardIcon(QStyle::SP_DirIcon),
               s->standardIcon(QStyle::SP_MediaVolume),
               s->standardIcon(QStyle::SP_FileIcon),
               s->standardIcon(QStyle::SP_FileDialogContentsView),
               s->standardIcon(QStyle::SP_DriveCDIcon),
               s->standardIcon(QStyle::SP_MediaPlay),
               s->standardIcon(QStyle::SP_FileIcon),
               s->standardIcon(QStyle::SP_DesktopIcon),
               s->standardIcon(QStyle::SP_FileIcon)};

    location_ = MakeList("directoryLocation", {"Stream Host", "Embedded File System"});
    // Stays disabled until EnableLocationCombo turns it on.
    location_->setEnabled(false);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("streamTree");
    tree_->setHeaderHidden(true);
    // Double-clicks are handled by OnTreeDoubleClick, which lists or collapses folders itself.
    tree_->setExpandsOnDoubleClick(false);
    // Here the listing tree and the play-selection tree are the same widget.
    listing_ = tree_;
    update_listing_ = MakeButton("Update Listing", "updateListing");
    track_type_ = MakeLine("trackType", 200);
    track_name_ = MakeLine("trackName", 200);
    track_composer_ = MakeLine("trackComposer", 200);
    track_number_ = MakeLine("trackNumber", 200);
    album_art_ = new AlbumArtFrame(this);
    volume_slider_ = new QSlider(Qt::Vertical, this);
    volume_slider_->setObjectName("volumeSlider");
    volume_slider_->setInvertedAppearance(true);  // loud (0) at the top
    mute_ = MakeButton("Mute", "mute");
    mute_->setCheckable(true);
    track_slider_ = new QSlider(Qt::Horizontal, this);
    track_slider_->setObjectName("trackSlider");
    track_slider_->setTickPosition(QSlider::TicksBelow);
    play_ = MakePictureButton("Play", "play", QStyle::SP_MediaPlay, s);
    play_->setCheckable(true);
    pause_ = MakePictureButton("Pause", "pause", QStyle::SP_MediaPause, s);
    stop_ = MakePictureButton("Stop", "stop", QStyle::SP_MediaStop, s);
    pause_memory_ = MakeButton("Pause Mem", "pauseMem");
    resume_ = MakeButton("Resume", "resume");
    combo1128_ = MakeList("decoderOption1", {"disabled", "enabled"});
    combo1088_ = MakeList("decoderOption2", {"disabled", "enabled"});
    // Until a layout takes them, the controls belong to the page.
    for (QWidget* w : std::initializer_list<QWidget*>{location_, update_listing_, track_type_, track_name_,
                                                      track_composer_, track_number_, mute_, play_, pause_, stop_,
                                                      pause_memory_, resume_, combo1128_, combo1088_})
        w->setParent(this);

    // Ticks every 500 ms into engine_.OnTimer while StartInfoTimer has it running.
    info_timer_.setInterval(500);
    connect(&info_timer_, &QTimer::timeout, this, [this] { engine_.OnTimer(); });

    connect(play_, &QToolButton::clicked, this, [this] {
        // A click toggles the checkable button; setting it back to playing_look_ leaves
        // ShowPlayingLook as the only thing that changes its state.
        play_->setChecked(playing_look_);  // the engine decides the look
        Play();
    });
    connect(pause_, &QToolButton::clicked, this, [this] { engine_.PauseButton(); });
    connect(stop_, &QToolButton::clicked, this, [this] { Stop(); });
    connect(pause_memory_, &QPushButton::clicked, this, [this] { engine_.PauseMemoryButton(); });
    connect(resume_, &QPushButton::clicked, this, [this] { engine_.ResumeButton(); });
    connect(mute_, &QPushButton::clicked, this, [this] {
        engine_.MuteButton();
        // The checked state follows the engine's mute state instead of the click's toggle.
        mute_->setChecked(engine_.mute_state() != 0);
    });
    // A seek restarts the stream: once per drag, groove click or held key, never
    // per auto-repeated step (SeekIfMoved, from the event filter).
    connect(track_slider_, &QSlider::sliderReleased, this, [this] { engine_.SeekReleased(); });
    // The filter catches groove clicks and key presses, which never emit sliderReleased.
    track_slider_->installEventFilter(this);
    connect(volume_slider_, &QSlider::sliderReleased, this,
            [this] { engine_.VolumeReleased(static_cast<std::uint32_t>(volume_slider_->value())); });
    // actionTriggered comes before the new value is applied, so the read is queued. During a drag,
    // sliderReleased reports the value instead.
    connect(volume_slider_, &QSlider::actionTriggered, this, [this](int action) {
        if (EndsLikeRelease(action) && !volume_slider_->isSliderDown())
            QMetaObject::invokeMethod(
                this, [this] { engine_.VolumeReleased(static_cast<std::uint32_t>(volume_slider_->value())); },
                Qt::QueuedConnection);
    });
    // Index 1 is "enabled"; any other index stores false.
    connect(combo1128_, &QComboBox::currentIndexChanged, this,
            [this](int p) { engine_.options().combo1128_enabled = p == 1; });
    connect(combo1088_, &QComboBox::currentIndexChanged, this,
            [this](int p) { engine_.options().combo1088_enabled = p == 1; });
    connect(update_listing_, &QPushButton::clicked, this, [this] { UpdateListingAction(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { engine_.SelectionChanged(); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnTreeDoubleClick(item); });
}

void Streamed_Base::LayOutControls() {
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;

    // Listing
    auto* listing = new QGroupBox(QStringLiteral("Directory Listing"));
    auto* listingLayout = new QVBoxLayout(listing);
    auto* locationRow = new QHBoxLayout;
    locationRow->addWidget(new QLabel(QStringLiteral("Directory Location")));
    locationRow->addWidget(location_, 1);
    listingLayout->addLayout(locationRow);
    listingLayout->addWidget(tree_, 1);
    listingLayout->addWidget(update_listing_);
    top->addWidget(listing, 2);

    // Track information and album art
    auto* info = new QGroupBox(QStringLiteral("Track Information"));
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->addWidget(track_type_);
    infoLayout->addWidget(track_name_);
    infoLayout->addWidget(track_composer_);
    infoLayout->addWidget(track_number_);
    infoLayout->addWidget(album_art_, 1);
    top->addWidget(info, 3);

    // Volume
    auto* volume = new QGroupBox(QStringLiteral("Volume"));
    auto* volumeLayout = new QVBoxLayout(volume);
    volumeLayout->addWidget(volume_slider_, 1, Qt::AlignHCenter);
    volumeLayout->addWidget(mute_);
    top->addWidget(volume);
    root->addLayout(top, 3);

    // Track slider and transport
    root->addWidget(track_slider_);
    auto* transport = new QHBoxLayout;
    transport->addWidget(play_);
    transport->addWidget(pause_);
    transport->addWidget(stop_);
    transport->addSpacing(12);
    transport->addWidget(pause_memory_);
    transport->addWidget(resume_);
    transport->addStretch();
    transport->addWidget(new QLabel(QStringLiteral("Decoder Option 1")));
    transport->addWidget(combo1128_);
    transport->addWidget(new QLabel(QStringLiteral("Decoder Option 2")));
    transport->addWidget(combo1088_);
    root->addLayout(transport);
    root->addWidget(MakeLogGroup(), 2);
}

bool Streamed_Base::eventFilter(QObject* watched, QEvent* event) {
    if (watched == track_slider_) {
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
                // A drag ends in sliderReleased; a press on the groove ends here, after
                // the slider has taken its last step.
                if (!track_slider_->isSliderDown())
                    QMetaObject::invokeMethod(
                        this, [this] { SeekIfMoved(); }, Qt::QueuedConnection);
                break;
            case QEvent::KeyRelease:
                // Auto-repeated releases are skipped, so a held arrow key seeks once, when it is
                // let go.
                if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
                    QMetaObject::invokeMethod(
                        this, [this] { SeekIfMoved(); }, Qt::QueuedConnection);
                break;
            default: break;
        }
    }
    // The event is passed on to the base filter.
    return PageBase::eventFilter(watched, event);
}

void Streamed_Base::SeekIfMoved() {
    // A seek starts only when the value differs from the one last set by SetTrackRange or
    // SetTrackPosition, so a click that moved nothing does nothing.
    if (track_slider_->value() != track_set_value_) engine_.SeekReleased();
}

Streamed_Base::~Streamed_Base() {
    // The sequencers' I/O points at this page's text: nothing may write there once it is gone.
    if (sequencer_bound_) BindSequencerIo(nullptr, nullptr, nullptr);
}

// Evaluation mode means no builder at all, or a builder reporting mode 0.
bool Streamed_Base::Evaluation() const { return shared_.builder == nullptr || shared_.builder->GetMode() == 0; }

bool Streamed_Base::MayLeave() {
    // The page may always be left while nothing plays; otherwise a warning is shown and leaving is
    // refused.
    if (!engine_.playing()) return true;
    shared_.notifier->Notify("A stream is playing. Stop it before leaving the " + Caption().toStdString() + " page.",
                             "Warning Message", NoticeIcon::Warning);
    return false;
}

QIcon Streamed_Base::ImageIcon(int index) const {
    return index >= 0 && index < images_.size() ? images_[index] : QIcon();
}

void Streamed_Base::InitPage() {
    StreamOptions& o = engine_.options();
    o.evaluation = Evaluation();
    if (shared_.init != nullptr) {
        o.descramble = shared_.init->descramble;
        o.alt_close = shared_.init->alt_close;
    }
    // The combos and the engine options are reset together. setCurrentIndex(0) emits nothing when
    // the index is already 0, so the options are also cleared directly.
    combo1128_->setCurrentIndex(0);
    combo1088_->setCurrentIndex(0);
    location_->setCurrentIndex(0);
    o.combo1128_enabled = o.combo1088_enabled = false;
    // A lost-port check is installed only when the link is a SerialLink.
    if (auto* serial = dynamic_cast<SerialLink*>(link_)) o.link_lost = [serial] { return serial->HasLostPort(); };
    engine_.Setup();
    // In Evaluation mode the activation that follows lists the directory afresh.
    if (!Evaluation()) UpdateListingOperation();
}

void Streamed_Base::OnActivate() {
    // Activation binds the sequencer I/O, resets the location to Stream Host and in Evaluation
    // mode lists the host directory from its root.
    engine_.Activate(link_, &log_, shared_.builder);
    sequencer_bound_ = true;
    location_->setCurrentIndex(0);
    if (Evaluation()) UpdateListingAction();
    RefreshLog();
}

bool Streamed_Base::OnMessageArrived() {
    // While handed over, the messages and the System Messages text are the derived
    // handler's: storing this page's text now would overwrite what it shows.
    if (MessagesTakenOver()) return DerivedMessageHandler();
    // The receive owner is the page whose sequencer takes the messages, also
    // when it catches up before its activation has bound it.
    BindSequencerIo(link_, &log_, shared_.builder);
    sequencer_bound_ = true;
    // Whatever is taken is traced: an unchanged text means nothing was waiting.
    const std::string before = log_;
    engine_.OnMessage();
    // True when the engine added text to the log during this call.
    return log_ != before;
}

void Streamed_Base::Play() { engine_.Play(); }

void Streamed_Base::Stop() { engine_.StopButton(); }

// ---- listing ---------------------------------------------------------------------------

void Streamed_Base::UpdateListingAction() {
    // Back to the root: with the tree cleared there is no current item, so the listing goes to the
    // top level.
    host_path_.clear();
    listing_->clear();
    UpdateListingOperation();
}

void Streamed_Base::UpdateListingOperation() {
    // Lists host_path_ under the current item; outside Evaluation mode nothing is listed here.
    if (Evaluation()) ListHostInto(listing_->currentItem());
}

void Streamed_Base::ListHostInto(QTreeWidgetItem* parent) {
    const HostListing listing = ListHostDirectory(host_path_);
    for (const ListedItem& listed : listing.items) {
        auto* item = new StreamTreeItem(listed);
        item->setIcon(0, ImageIcon(listed.image));
        if (parent != nullptr)
            parent->addChild(item);
        else
            listing_->addTopLevelItem(item);
    }
    // A parent folder is opened to show the new children; the warning comes only when the
    // directory could not be searched or had no entry.
    if (parent != nullptr) parent->setExpanded(true);
    if (!listing.found_any)
        shared_.notifier->Notify(kNoCompatibleFilesText, kNoCompatibleFilesCaption, NoticeIcon::Warning);
}

void Streamed_Base::ChangeDirectory() {
    if (Evaluation()) HostChangeDirectory();
}

void Streamed_Base::HostChangeDirectory() {
    // Cleared first, so the fallback listing below reads the current directory itself.
    host_path_.clear();
    QTreeWidgetItem* item = listing_->currentItem();
    if (item == nullptr) {
        UpdateListingOperation();
        // With nothing selected, the root is listed and its first item is taken; an empty root
        // ends here.
        item = listing_->topLevelItem(0);
        if (item == nullptr) return;
    }
    // Items of this tree are created as StreamTreeItem by ListHostInto.
    const auto* folder = static_cast<StreamTreeItem*>(item);
    if (folder->record.is_directory == 0) return;
    // A folder "pop" under "music" gives "music/pop/".
    host_path_ = FolderHostPath(Ancestors(item), folder->record.name);
    // Changing the current item emits currentItemChanged, which reaches engine_.SelectionChanged;
    // it is set only when it differs.
    if (listing_->currentItem() != item) listing_->setCurrentItem(item);
    UpdateListingOperation();  // lists under the selected folder
}

void Streamed_Base::CollapseAndForget(QTreeWidgetItem* folder) {
    folder->setExpanded(false);
    // The children are deleted, so the next double-click lists the folder from the host again.
    qDeleteAll(folder->takeChildren());
}

void Streamed_Base::OnTreeDoubleClick(QTreeWidgetItem* item) {
    if (item == nullptr) return;
    const auto* listed = static_cast<StreamTreeItem*>(item);
    // In Evaluation mode folders only open or close, and files play only if their extension is
    // listed. In any other mode every item plays.
    if (Evaluation()) {
        if (listed->record.is_directory != 0) {
            if (item->childCount() > 0) {
                CollapseAndForget(item);
            } else {
                if (tree_->currentItem() != item) tree_->setCurrentItem(item);
                ChangeDirectory();
            }
            return;
        }
        if (listed->record.playable == 0) return;
    }
    engine_.ClearTrackInformation();
    Play();
}

// Names of the ancestors, outermost first, not counting the item: "a.mp3" under music/pop gives
// {"music", "pop"}.
std::vector<std::string> Streamed_Base::Ancestors(const QTreeWidgetItem* item) {
    std::vector<std::string> names;
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p != nullptr; p = p->parent())
        names.insert(names.begin(), static_cast<const StreamTreeItem*>(p)->record.name);
    return names;
}

std::string Streamed_Base::ItemPath(const QTreeWidgetItem* item) const {
    const auto* listed = static_cast<const StreamTreeItem*>(item);
    // Evaluation mode gives "music/pop/a.mp3". Otherwise the path is the record's directory with
    // "*" removed, followed by the name.
    if (Evaluation()) return EvaluationFilePath(Ancestors(item), listed->record.name);
    return PlaylistFilePath(listed->record);
}

// ---- StreamView ------------------------------------------------------------------------

bool Streamed_Base::SelectedTarget(PlayTarget& out) {
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) return false;
    out.item = static_cast<StreamTreeItem*>(item)->record;
    out.path = ItemPath(item);
    // The item's address is kept as a handle, so SelectTarget can recognise the same item later.
    out.handle = reinterpret_cast<std::uintptr_t>(item);
    return true;
}

bool Streamed_Base::SelectFirstItem() {
    QTreeWidgetItem* first = tree_->topLevelItem(0);
    if (first == nullptr) return false;
    tree_->setCurrentItem(first);
    return true;
}

void Streamed_Base::SelectNextItem() {
    // The next sibling; after the last, the first of the same level.
    QTreeWidgetItem* item = tree_->currentItem();
    QTreeWidgetItem* parent = item != nullptr ? item->parent() : nullptr;
    QTreeWidgetItem* next = nullptr;
    if (item != nullptr) {
        // Siblings are counted under the parent, or among top-level items when there is no parent.
        const int index = parent ? parent->indexOfChild(item) : tree_->indexOfTopLevelItem(item);
        next = parent ? parent->child(index + 1) : tree_->topLevelItem(index + 1);
    }
    // After the last of three siblings, child(3) is null, so the selection wraps to child(0).
    if (next == nullptr) next = parent ? parent->child(0) : tree_->topLevelItem(0);
    if (next != nullptr) tree_->setCurrentItem(next);
}

void Streamed_Base::SelectTarget(const PlayTarget& target) {
    // The tree may have been listed afresh since: find the item by its handle and
    // path, else by its path.
    QTreeWidgetItem* byPath = nullptr;
    for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it) {
        // The path is compared first, so a new item at a reused address is chosen only when its
        // path matches too.
        if (ItemPath(*it) != target.path) continue;
        if (reinterpret_cast<std::uintptr_t>(*it) == target.handle) {
            tree_->setCurrentItem(*it);
            return;
        }
        if (byPath == nullptr) byPath = *it;
    }
    // With no item matching the path, the selection stays as it was.
    if (byPath != nullptr) tree_->setCurrentItem(byPath);
}

void Streamed_Base::SetTrackRange(std::uint32_t max, std::uint32_t tick) {
    track_shift_ = 0;
    while ((max >> track_shift_) > static_cast<std::uint32_t>(INT_MAX)) ++track_shift_;
    const int top = static_cast<int>(max >> track_shift_);
    track_slider_->setRange(0, top);
    track_slider_->setTickInterval(std::max(1, static_cast<int>(tick >> track_shift_)));
    // The page step is a tenth of the range, at least 1.
    track_slider_->setPageStep(std::max(1, top / 10));
    // Records the slider's current value as the set one, so TrackPosition treats it as unmoved.
    track_set_position_ = static_cast<std::uint32_t>(track_slider_->value()) << track_shift_;
    track_set_value_ = track_slider_->value();
}

void Streamed_Base::SetTrackPosition(std::uint32_t position) {
    track_set_position_ = position;
    track_set_value_ = static_cast<int>(position >> track_shift_);
    track_slider_->setValue(track_set_value_);
    // Read back because the slider clamps the value to its range.
    track_set_value_ = track_slider_->value();
}

std::uint32_t Streamed_Base::TrackPosition() const {
    const int value = track_slider_->value();
    // An unmoved slider returns the exact position set. A moved one returns its value shifted
    // back, losing the low bits: value 1000 at shift 1 gives 2000.
    if (value == track_set_value_) return track_set_position_;
    return static_cast<std::uint32_t>(std::max(0, value)) << track_shift_;
}

void Streamed_Base::EnableTrackSlider(bool enabled) { track_slider_->setEnabled(enabled); }

void Streamed_Base::SetVolumeRange(std::uint32_t max, std::uint32_t position) {
    // Both values are clamped to INT_MAX to fit the slider's int range.
    volume_slider_->setRange(0, static_cast<int>(std::min<std::uint32_t>(max, INT_MAX)));
    volume_slider_->setValue(static_cast<int>(std::min<std::uint32_t>(position, INT_MAX)));
}

void Streamed_Base::EnableVolumeSlider(bool enabled) { volume_slider_->setEnabled(enabled); }
void Streamed_Base::EnablePauseMemory(bool enabled) { pause_memory_->setEnabled(enabled); }
void Streamed_Base::EnableResume(bool enabled) { resume_->setEnabled(enabled); }
void Streamed_Base::EnableLocationCombo(bool enabled) { location_->setEnabled(enabled); }

void Streamed_Base::ShowPlayingLook(bool playing) {
    playing_look_ = playing;
    play_->setChecked(playing);
    // The volume slider is usable only while the playing look is shown.
    volume_slider_->setEnabled(playing);
}

void ShowTrackInfoLines(const TrackInfo& info, QLabel* type, QLabel* name, QLabel* composer, QLabel* number) {
    type->setText(FromWindows1252(info.TrackType()));
    name->setText(FromWindows1252(info.TrackName()));
    composer->setText(FromWindows1252(info.TrackComposer()));
    number->setText(FromWindows1252(info.TrackNumber()));
}

void Streamed_Base::ShowTrackLines(const TrackInfo& info) {
    ShowTrackInfoLines(info, track_type_, track_name_, track_composer_, track_number_);
    // The four lines are set first, so the signal carries exactly the texts shown.
    emit TrackLinesShown(track_type_->text(), track_name_->text(), track_composer_->text(), track_number_->text());
}

void Streamed_Base::ShowAlbumArt(const std::string& path) {
    // Called while the engine runs: its notices show the box once it has returned.
    // Decoding must be available before the file is tried.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    // Either name in the reader's list counts as JPEG support. Without one, the frame only
    // repaints and keeps any earlier picture.
    if (!formats.contains("jpeg") && !formats.contains("jpg")) {
        engine_.notices().Notify("GetExporterFilter failed:\n0 - no JPEG image reader is available", kApplicationTitle,
                                 NoticeIcon::Error);
        album_art_->update();
        return;
    }
    // Cleared before reading, so a failed read leaves the frame empty.
    album_art_->ClearPicture();
    QImageReader reader(QString::fromStdString(path));
    const QImage image = reader.read();
    if (image.isNull()) {
        char code[16];
        // The reader's error code is shown in hexadecimal ahead of its message.
        std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(reader.error()));
        engine_.notices().Notify(
            std::string("Load image failed:\n") + code + " - " + reader.errorString().toStdString(), kApplicationTitle,
            NoticeIcon::Error);
        album_art_->update();
        return;
    }
    album_art_->SetPicture(image);
    // Sent only when a picture was loaded and shown.
    emit AlbumArtShown();
}

void Streamed_Base::ClearAlbumArt() { album_art_->ClearPicture(); }

void Streamed_Base::StartInfoTimer() { info_timer_.start(); }
void Streamed_Base::StopInfoTimer() { info_timer_.stop(); }
void Streamed_Base::RefreshMessages() { RefreshLog(); }

}  // namespace hostdeck
