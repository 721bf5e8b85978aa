// The "AUDIO DECODE" page of the Demo and Reflash modes: a directory tree to
// browse, a playlist that plays in order and wraps round to its first item,
// track information and album art, and the firmware download dialog on the first
// activation after Run. Playback runs on the StreamEngine with the playlist as its
// playing tree; the playlist records live in DemoPlaylist.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "audio/demo_playlist.h"
#include "audio/stream_engine.h"
#include "audio/stream_listing.h"
#include "scripts/ui/CDownload_Scripts.h"
#include "shell/ui/page_base.h"
#include "shell/ui/page_shared.h"

class QComboBox;

namespace hostdeck {

class Streamed_demo : public PageBase, private StreamView {
    Q_OBJECT
public:
    explicit Streamed_demo(const PageShared& shared, QWidget* parent = nullptr);
    ~Streamed_demo() override;

    CDownload_Scripts& DownloadDialog() { return *dialog_; }
    StreamEngine& Engine() { return *engine_; }
    const DemoPlaylist& Playlist() const { return playlist_; }
    QTreeWidget* DirectoryTree() const { return directory_; }
    QTreeWidget* PlaylistTree() const { return playlist_tree_; }

protected:
    void InitPage() override;
    void OnActivate() override;
    bool OnMessageArrived() override;

private:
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
    void EnablePauseMemory(bool) override {}
    void EnableResume(bool) override {}
    void EnableLocationCombo(bool enabled) override;
    void ShowPlayingLook(bool playing) override;
    void ShowTrackLines(const TrackInfo& info) override;
    void ShowAlbumArt(const std::string& path) override;
    void ClearAlbumArt() override;
    void StartInfoTimer() override { info_timer_.start(); }
    void StopInfoTimer() override { info_timer_.stop(); }
    void RefreshMessages() override { RefreshLog(); }

    void BaseActivation();
    void SystemReconfiguration();
    void UpdateListing();
    void ListInto(QTreeWidgetItem* parent, const std::string& hostPath);
    void DirectoryDoubleClicked(QTreeWidgetItem* item);
    void Transfer();
    void DemoPlay();
    void DemoStop();
    void DeleteSelected();
    void DeleteAll();
    void RebuildPlaylistTree(int select);
    int PlaylistIndex() const;
    QIcon Icon(int image) const;
    void ShowPicture();

    PageShared shared_;
    CDownload_Scripts* dialog_;
    std::unique_ptr<StreamEngine> engine_;
    DemoPlaylist playlist_;
    bool forwarding_ = false;
    bool playing_look_ = false;
    QTreeWidgetItem* remembered_ = nullptr;  // last selected item of the directory tree
    QPixmap picture_;

    QTreeWidget* directory_;
    QTreeWidget* playlist_tree_;
    QPushButton* delete_all_;
    QToolButton* play_;
    QSlider* track_;
    QSlider* volume_;
    QComboBox* location_;
    QLabel* track_type_;
    QLabel* track_name_;
    QLabel* track_composer_;
    QLabel* track_number_;
    QLabel* album_art_;
    QTimer info_timer_;
};

}  // namespace hostdeck
