// The common part of the two stream playback pages ("Playback - Stream" and
// "AUDIO DECODE"): the tree of playable files, Play / Pause / Stop, the track
// slider that seeks, the volume slider, Mute, Pause Mem / Resume, the four
// track-information lines, the album-art frame and the 500 ms information timer.
// Every control is forwarded to the StreamEngine, which says what to show
// through StreamView. Derived pages replace the overridable operations (Play,
// message hand-over, update listing, change directory, Stop) and may arrange the
// controls their own way (ControlsOnly).
//
// Threading: user-interface thread only. While the page is active it is the
// link's receive owner and the sequencers' I/O is bound to its message text.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVector>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/stream_engine.h"
#include "shell/page_shared.h"
#include "ui_kit/page_base.h"

namespace hostdeck {

// Frame (control 1137) in which the album art is drawn, scaled to fit with its
// aspect ratio kept and centred.
class AlbumArtFrame : public QWidget {
    Q_OBJECT
public:
    explicit AlbumArtFrame(QWidget* parent = nullptr);
    void SetPicture(const QImage& image);
    void ClearPicture();
    const QImage& Picture() const { return image_; }
    // Where the picture is drawn in the frame's current size (empty without one).
    QRect DrawRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

// The four track-information lines (type, name, composer, number), from
// Windows-1252 text; the stream pages lay them out differently.
void ShowTrackInfoLines(const TrackInfo& info, QLabel* type, QLabel* name, QLabel* composer, QLabel* number);

// A tree item with the record of its file or folder.
class StreamTreeItem : public QTreeWidgetItem {
public:
    explicit StreamTreeItem(const ListedItem& listed);
    StreamItem record;
};

class Streamed_Base : public PageBase, protected StreamView {
    Q_OBJECT
public:
    // The page with the controls in the "Playback - Stream" arrangement.
    Streamed_Base(const QString& caption, const PageShared& shared, QWidget* parent = nullptr);
    ~Streamed_Base() override;

    StreamEngine& Engine() { return engine_; }
    // The playing tree (1101): the listing on "Playback - Stream", the playlist on "AUDIO DECODE".
    QTreeWidget* Tree() const { return tree_; }
    AlbumArtFrame* AlbumArt() const { return album_art_; }
    // Evaluation mode (from the request builder): the listing tree plays, folders
    // open in it, and Pause Mem / Resume are offered.
    virtual bool Evaluation() const;
    // While a stream runs the page keeps the user: another page would become the
    // receive owner and take the chip's answers, and the stream would hang.
    bool MayLeave() override;

signals:
    // The four track-information lines were shown (also when they were cleared).
    void TrackLinesShown(const QString& type, const QString& name, const QString& composer, const QString& number);
    // A picture was loaded into the album-art frame.
    void AlbumArtShown();

protected:
    // The controls, made and wired but not laid out: a derived page that arranges
    // them itself (and calls MakeLogGroup once) uses this one.
    struct ControlsOnly {};
    Streamed_Base(const QString& caption, const PageShared& shared, ControlsOnly, QWidget* parent = nullptr);

    // PageBase
    void InitPage() override;
    void OnActivate() override;
    bool OnMessageArrived() override;

    // Overridable operations of the stream pages.
    virtual void Play();
    // While MessagesTakenOver() a derived page handles the arriving messages in
    // DerivedMessageHandler (true when it took one); the base never hands them over.
    virtual bool MessagesTakenOver() const { return false; }
    virtual bool DerivedMessageHandler() { return false; }
    virtual void UpdateListingOperation();
    virtual void ChangeDirectory();
    virtual void Stop();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // "Update Listing" (button 1044): empties the host path and the listing tree,
    // then runs the update-listing operation.
    void UpdateListingAction();
    // The host directory listing into the listing tree, under `parent` (top level when null).
    void ListHostInto(QTreeWidgetItem* parent);
    // The folder selected in the listing tree (the first item when none is) becomes
    // the host path and is listed under its item, whatever the mode.
    void HostChangeDirectory();
    // A folder of the listing tree that was listed: collapsed and emptied, so the
    // next double click lists it afresh.
    static void CollapseAndForget(QTreeWidgetItem* folder);
    void OnTreeDoubleClick(QTreeWidgetItem* item);

    // The host path of a listed item (Evaluation: ancestors' texts and the item's).
    std::string ItemPath(const QTreeWidgetItem* item) const;
    static std::vector<std::string> Ancestors(const QTreeWidgetItem* item);
    QIcon ImageIcon(int index) const;

    // StreamView
    bool SelectedTarget(PlayTarget& out) override;
    bool SelectFirstItem() override;
    void SelectNextItem() override;
    void SelectTarget(const PlayTarget& target) override;
    void SetTrackRange(std::uint32_t max, std::uint32_t tick) override;
    void SetTrackPosition(std::uint32_t position) override;
    std::uint32_t TrackPosition() const override;
    void EnableTrackSlider(bool enabled) override;
    void SetVolumeRange(std::uint32_t max, std::uint32_t position) override;
    void EnableVolumeSlider(bool enabled) override;
    void EnablePauseMemory(bool enabled) override;
    void EnableResume(bool enabled) override;
    void EnableLocationCombo(bool enabled) override;
    void ShowPlayingLook(bool playing) override;
    void ShowTrackLines(const TrackInfo& info) override;
    void ShowAlbumArt(const std::string& path) override;
    void ClearAlbumArt() override;
    void StartInfoTimer() override;
    void StopInfoTimer() override;
    void RefreshMessages() override;

    PageShared shared_;
    StreamEngine engine_;
    std::string host_path_;  // the folder being listed, "" or ending with "/"
    bool sequencer_bound_ = false;
    bool playing_look_ = false;
    QVector<QIcon> images_;  // the ten icons of the listing trees

    // Slider values are ints; longer streams are shown at a coarser scale.
    int track_shift_ = 0;
    std::uint32_t track_set_position_ = 0;
    int track_set_value_ = 0;

    QTreeWidget* tree_;            // 1101, the playing tree
    QTreeWidget* listing_;         // the listing tree: 1101 here, 1048 on "AUDIO DECODE"
    QComboBox* location_;          // 1085
    QPushButton* update_listing_;  // 1044
    QComboBox* combo1128_;
    QComboBox* combo1088_;
    QToolButton* play_;          // 1016
    QToolButton* pause_;         // 1051
    QToolButton* stop_;          // 1050
    QPushButton* pause_memory_;  // 1110
    QPushButton* resume_;        // 1144
    QPushButton* mute_;          // 1141
    QSlider* track_slider_;      // 1111
    QSlider* volume_slider_;     // 1134
    QLabel* track_type_;         // 1123
    QLabel* track_name_;         // 1125
    QLabel* track_composer_;     // 1127
    QLabel* track_number_;       // 1130
    AlbumArtFrame* album_art_;   // 1137
    QTimer info_timer_;          // timer 1

private:
    void MakeControls();
    void LayOutControls();
    // A groove click or a held key has ended: seek when the thumb is no longer
    // where the page put it.
    void SeekIfMoved();
};

}  // namespace hostdeck
