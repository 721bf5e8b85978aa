// File listings of the stream pages: the record kept with every tree item, the
// host directory listing, and how a host file's path is formed when it is played.
// Paths are relative to the current directory and use "/" ("music/pop/").
// Threading: user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_files.h"  // OpenFailureText, LessIgnoringCase

namespace hostdeck {

// The record attached to every file or folder item of a listing tree.
struct StreamItem {
    std::string name;  // as shown, with "." and extension
    std::uint32_t is_directory = 0;
    std::uint32_t playable = 0;
    std::string directory;  // the host path at listing time ("" or ending with "/")
};

struct ListedItem {
    StreamItem item;
    int image = 0;  // index in the ten-icon image list
};

struct HostListing {
    std::vector<ListedItem> items;  // folders and files together, by LessIgnoringCase
    bool found_any = false;         // false: show kNoCompatibleFilesText
};

inline constexpr const char* kNoCompatibleFilesText =
    "No Compatible files found for streaming in same directory as executable";
inline constexpr const char* kNoCompatibleFilesCaption = "Warning Message";

// Lists `hostPath` (relative to the current directory; "" for the current
// directory itself): folders with the folder icon, files only when their
// extension is listed, "." and ".." skipped. found_any is false only when the
// directory cannot be searched or holds no entry at all.
HostListing ListHostDirectory(const std::string& hostPath);

// Host path of a folder item: each ancestor's text, then the item's text, each
// followed by "/" (top-down order).
std::string FolderHostPath(const std::vector<std::string>& ancestorsTopDown, const std::string& folderText);

// Path of a file in the Evaluation listing: the texts of its ancestors, each
// followed by "/", then the item's text.
std::string EvaluationFilePath(const std::vector<std::string>& ancestorsTopDown, const std::string& itemText);

// Path of a playlist item outside Evaluation mode: `directory` with any "*"
// removed, then `name`.
std::string PlaylistFilePath(const StreamItem& item);

}  // namespace hostdeck
