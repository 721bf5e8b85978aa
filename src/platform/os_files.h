// The few file and clock calls whose form differs between POSIX and Windows, one
// backend file per OS (os_files_posix.cpp, os_files_win32.cpp).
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
// Makes what was written to fd durable; false with errno set.
bool FlushToDisk(int fd);
// Puts the file from in place of to, replacing it if it exists; false with errno set.
bool RenameReplacing(const std::string& from, const std::string& to);
// The local time of t, thread-safe.
std::tm LocalTime(std::time_t t);

}  // namespace hostdeck
