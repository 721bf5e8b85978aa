#include "audio/stream_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "audio/stream_classifier.h"

namespace hostdeck {

HostListing ListHostDirectory(const std::string& hostPath) {
    HostListing listing;
    const std::string dirPath = hostPath.empty() ? "." : hostPath;
    DIR* dir = ::opendir(dirPath.c_str());
    if (dir == nullptr) return listing;
    while (const dirent* entry = ::readdir(dir)) {
        listing.found_any = true;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const std::string full = (hostPath.empty() ? std::string() : hostPath) + name;
        const bool isDir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        ListedItem li;
        li.item.name = name;
        li.item.directory = hostPath;
        if (isDir) {
            li.item.is_directory = 1;
            li.image = ImageFolder;
        } else {
            const auto image = ListingImageFor(name);
            if (!image) continue;
            li.item.playable = 1;
            li.image = *image;
        }
        listing.items.push_back(std::move(li));
    }
    ::closedir(dir);
    // readdir order is arbitrary; folders and files come in one name order, as the
    // directory search of an NTFS volume returns them.
    std::sort(listing.items.begin(), listing.items.end(),
              [](const ListedItem& a, const ListedItem& b) { return LessIgnoringCase(a.item.name, b.item.name); });
    return listing;
}

std::string FolderHostPath(const std::vector<std::string>& ancestorsTopDown, const std::string& folderText) {
    std::string path;
    for (const auto& a : ancestorsTopDown) path += a + "/";
    return path + folderText + "/";
}

std::string EvaluationFilePath(const std::vector<std::string>& ancestorsTopDown, const std::string& itemText) {
    std::string path;
    for (const auto& a : ancestorsTopDown) path += a + "/";
    return path + itemText;
}

std::string PlaylistFilePath(const StreamItem& item) {
    std::string dir = item.directory;
    dir.erase(std::remove(dir.begin(), dir.end(), '*'), dir.end());
    return dir + item.name;
}

}  // namespace hostdeck
