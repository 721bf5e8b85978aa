/*
 * Turns picture bytes held inside a stream file into an image file on disk. FetchAlbumArt copies
 * one byte range out of an open file and puts the file position back afterwards. DecodeAlbumArt
 * undoes unsynchronisation only when the coding value asks for it. WriteAlbumArt calls
 * DecodeAlbumArt itself, so it takes the bytes as stored together with their coding, and writes
 * them through OpenFixedName.
 */
#include "audio/album_art.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_files.h"
#include "platform/system_error_text.h"

namespace hostdeck {

std::vector<std::uint8_t> DecodeAlbumArt(const std::uint8_t* data, std::size_t size, std::uint8_t coding) {
    std::vector<std::uint8_t> out;
    // A null pointer gives an empty vector, whatever size says.
    if (data == nullptr) return out;
    // Decoding only ever drops bytes, so size is an upper bound on the output.
    out.reserve(size);
    if (coding != kImageUnsynchronised) {
        out.assign(data, data + size);
        return out;
    }
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t b = data[i++];
        out.push_back(b);
        // Worked: FF 00 FF 00 decodes to FF FF 00. The first zero is dropped, the FF after it is
        // copied unchecked, and the last 00 is then plain data.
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
    // If this ftello fails, the function returns false before the position has been moved.
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(file);
    // The sum is taken in 64 bits, so offset 0xFFFFFFF0 with size 0x20 cannot wrap round to a
    // small value and pass the check.
    bool ok = end >= 0 && std::uint64_t{offset} + size <= static_cast<std::uint64_t>(end);
    if (ok) {
        out.resize(size);
        ok = fseeko(file, offset, SEEK_SET) == 0 && std::fread(out.data(), 1, size, file) == size;
        if (!ok) out.clear();
    }
    // This runs whether or not the read succeeded, so the caller's position is kept in both cases.
    fseeko(file, here, SEEK_SET);
    return ok;
}

bool WriteAlbumArt(const std::string& path, const std::vector<std::uint8_t>& picture, std::uint8_t coding,
                   std::string* error) {
    const std::vector<std::uint8_t> bytes = DecodeAlbumArt(picture.data(), picture.size(), coding);
    // A fixed name in a folder others may write to: a link planted there is refused.
    const int fd = OpenFixedName(path, FixedNameWrite::Replace);
    if (fd < 0) {
        if (error) *error = FixedNameFailureReason(errno);
        return false;
    }
    std::size_t done = 0;
    int writeError = 0;
    while (done < bytes.size() && writeError == 0) {
        // A write interrupted by a signal (EINTR) is retried. A write of zero bytes is counted as
        // ENOSPC, which ends the loop instead of spinning.
        const auto n = ::write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            writeError = n == 0 ? ENOSPC : errno;
    }
    // A close error counts only when every write succeeded, so the first failure is the one
    // reported.
    if (::close(fd) != 0 && writeError == 0) writeError = errno;
    if (writeError != 0 && error) *error = RuntimeErrorText(writeError);
    return writeError == 0;
}

}  // namespace hostdeck
