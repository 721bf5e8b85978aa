// The "AUDIO DECODE" page of the Demo and Reflash modes: the stream page with a
// directory tree to browse (1048, the listing tree) beside a playlist (1101, the
// playing tree) that plays in order and wraps round to its first item, its own
// arrangement of the controls with two pictures, and the firmware download dialog
// on the first activation after Run, which takes the arriving messages while it
// is open. Playback, track information, album art and the leave-while-playing
// guard are the base page's; the playlist records live in DemoPlaylist.
#pragma once

#include <QPushButton>
#include <QTreeWidget>

#include "audio/demo_playlist.h"
#include "audio/ui/Streamed_Base.h"
#include "scripts/ui/CDownload_Scripts.h"

namespace hostdeck {

class Streamed_demo : public Streamed_Base {
    Q_OBJECT
public:
    explicit Streamed_demo(const PageShared& shared, QWidget* parent = nullptr);
    ~Streamed_demo() override;

    CDownload_Scripts& DownloadDialog() { return *dialog_; }
    const DemoPlaylist& Playlist() const { return playlist_; }
    QTreeWidget* DirectoryTree() const { return directory_; }
    QTreeWidget* PlaylistTree() const { return tree_; }
    // Shown in Demo and Reflash modes only: its playlist items play by their records.
    bool Evaluation() const override { return false; }

protected:
    void InitPage() override;
    void OnActivate() override;
    bool OnMessageArrived() override;

    // Overridable operations of the stream pages.
    void Play() override;  // Demo Play
    bool MessagesTakenOver() const override { return forwarding_; }
    bool DerivedMessageHandler() override { return dialog_->OnMessageArrived(); }
    void UpdateListingOperation() override;  // the host listing into tree 1048, in every mode
    void ChangeDirectory() override { HostChangeDirectory(); }
    void Stop() override;  // Demo Stop

private:
    void LayOutControls();
    void SystemReconfiguration();
    void DirectoryDoubleClicked(QTreeWidgetItem* item);
    void Transfer();
    // A playlist item carrying the entry's record, as the playing tree plays it.
    void AddPlaylistRow(const PlaylistEntry& entry);
    void DeleteSelected();
    void DeleteAll();
    void RebuildPlaylistTree(int select);
    int PlaylistIndex() const;
    // The remembered directory-tree item, when it is still in the tree.
    QTreeWidgetItem* RememberedItem() const;

    CDownload_Scripts* dialog_;
    DemoPlaylist playlist_;
    bool forwarding_ = false;
    QTreeWidgetItem* remembered_ = nullptr;  // last selected item of the directory tree

    QTreeWidget* directory_;   // 1048
    QPushButton* delete_;      // 1103
    QPushButton* delete_all_;  // 1104
};

}  // namespace hostdeck
