/*
 * Gives transferred file names their playlist icon by extension and decides what a double click in
 * the directory tree does. It also keeps the playlist records in a vector in list order. Transfer
 * derives the icon and the playable flag from the name and replaces whatever the copied item
 * carried.
 */
#include "audio/demo_playlist.h"

namespace hostdeck {
namespace {

bool EndsWith(const std::string& name, const char* suffix) {
    const std::string s(suffix);
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
}

}  // namespace

int PlaylistTransferImage(const std::string& name) {
    struct Rule {
        const char* extension;
        int image;
    };
    // The first suffix that matches wins, and case must match one of the listed spellings exactly,
    // so "song.Mp3" gets 0 and is not playable.
    static constexpr Rule kRules[] = {
        {".txt", 4}, {".TXT", 4},     {".mp3", 2},     {".MP3", 2},     {".adp", 5}, {".ADP", 5}, {".aac", 6},
        {".AAC", 6}, {".aacplus", 6}, {".aacPlus", 6}, {".AACPLUS", 6}, {".mp4", 8}, {".MP4", 8},
    };
    for (const Rule& r : kRules)
        if (EndsWith(name, r.extension)) return r.image;
    return 0;
}

DirectoryClickAction DirectoryDoubleClick(bool isDirectory, bool playable, bool hasChildren) {
    // A folder is never transferred, whatever its playable flag says.
    if (isDirectory) return hasChildren ? DirectoryClickAction::Collapse : DirectoryClickAction::ChangeDirectory;
    return playable ? DirectoryClickAction::Transfer : DirectoryClickAction::Nothing;
}

int DemoPlaylist::Transfer(const PlaylistEntry& item) {
    PlaylistEntry entry = item;
    entry.image = PlaylistTransferImage(item.name);
    entry.playable = entry.image != 0 ? 1 : 0;
    entries_.push_back(std::move(entry));
    return Size() - 1;
}

bool DemoPlaylist::Remove(int index) {
    if (index < 0 || index >= Size()) return false;
    entries_.erase(entries_.begin() + index);
    return true;
}

int DemoPlaylist::Next(int index) const {
    if (entries_.empty()) return -1;
    // Worked: with three entries, Next(2), Next(-1) and Next(7) all return 0.
    if (index < 0 || index + 1 >= Size()) return 0;
    return index + 1;
}

}  // namespace hostdeck
