/*
 * Thin POSIX wrappers that open files with close-on-exec and mode 0644 for new ones, flush a
 * descriptor with fsync and rename over an existing target; each returns the call's descriptor, -1
 * or a success flag.
 */
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "link/os_files.h"

namespace hostdeck {

int OpenForAppend(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenForReplacing(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
