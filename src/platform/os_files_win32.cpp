#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "platform/os_files.h"

namespace hostdeck {

// Binary: the runtime would otherwise turn every "\n" into "\r\n".
int OpenForAppend(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int OpenForReading(const std::string& path) { return ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

int OpenForReplacing(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// _O_EXCL makes the runtime ask for CREATE_NEW, which fails on any name that exists,
// a symbolic link or junction included.
int CreateExclusive(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// The name itself is opened (FILE_FLAG_OPEN_REPARSE_POINT), so a link there is seen
// as one and refused instead of followed.
int OpenFixedName(const std::string& path, FixedNameWrite how) {
    const bool append = how == FixedNameWrite::AppendText;
    const HANDLE handle =
        CreateFileA(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_ACCESS_DENIED ? EACCES : error == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    int refusal = 0;
    if (!GetFileInformationByHandle(handle, &info))
        refusal = EIO;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        refusal = ELOOP;
    else if (GetFileType(handle) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        refusal = EINVAL;
    else if (!append && !SetEndOfFile(handle))
        refusal = EIO;
    const int fd = refusal != 0 ? -1
                                : ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                                    _O_WRONLY | (append ? _O_APPEND | _O_TEXT : _O_BINARY));
    if (fd < 0) {
        CloseHandle(handle);
        errno = refusal != 0 ? refusal : EMFILE;
    }
    return fd;
}

bool FlushToDisk(int fd) { return ::_commit(fd) == 0; }

// The runtime's rename refuses an existing target; the system call replaces it.
bool RenameReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

std::tm LocalTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

}  // namespace hostdeck
