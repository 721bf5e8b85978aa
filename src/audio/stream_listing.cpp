#include "audio/stream_listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "audio/stream_classifier.h"

namespace hostdeck {

HostListing ListHostDirectory(const std::string& hostPath) {
    namespace fs = std::filesystem;
    HostListing listing;
    const std::string dirPath = hostPath.empty() ? "." : hostPath;
    std::error_code ec;
    fs::directory_iterator it(dirPath, ec);
    if (ec) return listing;
    // A folder that opens is never empty to the system's directory search: it holds
    // "." and "..", which the iterator leaves out.
    listing.found_any = true;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        const std::string full = (hostPath.empty() ? std::string() : hostPath) + name;
        std::error_code typeError;
        const bool isDir = fs::is_directory(full, typeError);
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
    // Directory order is arbitrary; folders and files come in one name order, as the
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
