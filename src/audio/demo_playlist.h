// The playlist of the Audio Decode page: files are transferred from the directory
// tree by double click, play in list order and wrap round to the first item after
// the last. Holds the records only; the page mirrors them in its playlist tree.
// Threading: user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostdeck {

// One playlist entry: a copy of the directory tree item's record.
struct PlaylistEntry {
    std::string name;       // as shown, with "." and extension
    std::string directory;  // host path at listing time ("" or ending with "/")
    std::uint32_t is_directory = 0;
    std::uint32_t playable = 0;
    int image = 0;  // icon index in the ten-icon image list
};

// Icon of a transferred name by its extension (exact spellings): text 4, MP3 2,
// ADPCM 5, AAC and aacPlus 6, MP4 8; anything else 0 (not playable).
int PlaylistTransferImage(const std::string& name);

// What a double click on a directory tree item does.
enum class DirectoryClickAction {
    Transfer,         // a playable file: append it to the playlist
    Collapse,         // an opened folder: collapse it and discard its children
    ChangeDirectory,  // a folder not yet opened: list its contents under it
    Nothing,
};
DirectoryClickAction DirectoryDoubleClick(bool isDirectory, bool playable, bool hasChildren);

class DemoPlaylist {
public:
    // Appends a copy of the item with the icon by extension; playable when the icon
    // is not 0. Returns the new entry's index. The same file may be added twice.
    int Transfer(const PlaylistEntry& item);
    // Removes one entry; false (nothing changed) for an index outside the list.
    bool Remove(int index);
    void Clear() { entries_.clear(); }

    // The entry after index, the first after the last; -1 when the list is empty.
    int Next(int index) const;

    bool Empty() const { return entries_.empty(); }
    int Size() const { return static_cast<int>(entries_.size()); }
    const std::vector<PlaylistEntry>& Entries() const { return entries_; }

private:
    std::vector<PlaylistEntry> entries_;
};

// "Delete All" is offered whenever the page does not show its playing look.
inline bool DeleteAllEnabled(bool playingLook) { return !playingLook; }

}  // namespace hostdeck
