#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os_files.h"

namespace hostdeck {

int OpenForAppend(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenForReplacing(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int CreateExclusive(const std::string& path) {
    // O_EXCL fails on any name that exists, a link included; O_NOFOLLOW says so twice.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int OpenFixedName(const std::string& path, FixedNameWrite how) {
    const bool append = how == FixedNameWrite::AppendText;
    // O_NONBLOCK: a planted pipe without a reader must not hold the caller in open().
    // The emptying waits until the file is known to be a regular one.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        if (errno == ENXIO) errno = EINVAL;  // a pipe without a reader, a device
        return -1;
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular || ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0 || (!append && ::ftruncate(fd, 0) != 0)) {
        const int error = regular ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool FlushToDisk(int fd) { return ::fsync(fd) == 0; }

bool RenameReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::tm LocalTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace hostdeck
