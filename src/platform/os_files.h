// The few file and clock calls whose form differs between POSIX and Windows, one
// backend file per OS (os_files_posix.cpp, os_files_win32.cpp; what they share in
// os_files.cpp).
#pragma once

#include <ctime>
#include <string>

namespace hostdeck {

// Opens path for appending in binary, created (owner read-write, others read) if
// missing, not inherited by child programs. The descriptor, or -1 with errno set.
int OpenForAppend(const std::string& path);
// Opens path for reading in binary, not inherited by child programs. The descriptor,
// or -1 with errno set.
int OpenForReading(const std::string& path);
// Creates or empties path for writing in binary, not inherited. The descriptor, or -1
// with errno set.
int OpenForReplacing(const std::string& path);
// Creates path for writing in binary, not inherited, owner read-write and others read;
// fails with EEXIST when anything is at the name, a symbolic link (even a dangling
// one) included. The descriptor, or -1 with errno set.
int CreateExclusive(const std::string& path);
// Creates a new file for writing in binary beside path (its folder, its name with
// ".tmp" and a random suffix), not inherited, owner read-write and others read. The
// creation is exclusive: a name already taken, a planted symbolic link included, is
// never opened, another name is tried. The descriptor and the name, or -1 with errno
// set after 64 names were taken.
struct TemporaryFile {
    int fd = -1;
    std::string path;
};
TemporaryFile CreateTemporaryBeside(const std::string& path);
// Replace: emptied, written in binary. AppendText: written at its end, line ends as
// the runtime's text mode writes them (on Windows "\r\n").
enum class FixedNameWrite { Replace, AppendText };
// Opens a file written under a fixed name in a folder others may write to, for
// writing, not inherited, created (owner read-write, others read) when missing.
// Whatever is planted at the name is refused, never followed or blocked on: a
// symbolic link (on Windows any reparse point) fails with ELOOP, a pipe or a device
// with EINVAL, a folder with EISDIR (or EACCES). The descriptor, or -1 with errno set.
int OpenFixedName(const std::string& path, FixedNameWrite how);
// The reason to show after OpenFixedName failed with `error`: its own words for a
// link or a file that is not a regular one, the system's otherwise.
std::string FixedNameFailureReason(int error);
// Makes what was written to fd durable; false with errno set.
bool FlushToDisk(int fd);
// Puts the file from in place of to, replacing it if it exists; false with errno set.
bool RenameReplacing(const std::string& from, const std::string& to);
// The local time of t, thread-safe.
std::tm LocalTime(std::time_t t);

}  // namespace hostdeck
