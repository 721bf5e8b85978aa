#include "audio/album_art.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "platform/system_error_text.h"

namespace hostdeck {

std::vector<std::uint8_t> DecodeAlbumArt(const std::uint8_t* data, std::size_t size, std::uint8_t coding) {
    std::vector<std::uint8_t> out;
    if (data == nullptr) return out;
    out.reserve(size);
    if (coding != kImageUnsynchronised) {
        out.assign(data, data + size);
        return out;
    }
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t b = data[i++];
        out.push_back(b);
        if (b == 0xFF && i < size && data[i] == 0x00) {
            ++i;                                     // drop the inserted zero
            if (i < size) out.push_back(data[i++]);  // the next byte goes out unexamined
        }
    }
    return out;
}

bool FetchAlbumArt(std::FILE* file, std::uint32_t offset, std::uint32_t size, std::vector<std::uint8_t>& out) {
    out.clear();
    if (file == nullptr) return false;
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(file);
    bool ok = end >= 0 && std::uint64_t{offset} + size <= static_cast<std::uint64_t>(end);
    if (ok) {
        out.resize(size);
        ok = fseeko(file, offset, SEEK_SET) == 0 && std::fread(out.data(), 1, size, file) == size;
        if (!ok) out.clear();
    }
    fseeko(file, here, SEEK_SET);
    return ok;
}

bool WriteAlbumArt(const std::string& path, const std::vector<std::uint8_t>& picture, std::uint8_t coding,
                   std::string* error) {
    const std::vector<std::uint8_t> bytes = DecodeAlbumArt(picture.data(), picture.size(), coding);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        if (error) *error = RuntimeErrorText(errno);
        return false;
    }
    const bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int savedErrno = errno;
    if (std::fclose(f) != 0 || !wrote) {
        if (error) *error = RuntimeErrorText(wrote ? errno : savedErrno);
        return false;
    }
    return true;
}

}  // namespace hostdeck
