#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "link/os_files.h"

namespace hostdeck {

// Binary: the runtime would otherwise turn every "\n" into "\r\n".
int OpenForAppend(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int OpenForReading(const std::string& path) { return ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

std::tm LocalTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

}  // namespace hostdeck
