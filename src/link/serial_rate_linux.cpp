// The line rate through termios2. The C library's cfsetspeed/tcsetattr silently
// mis-set non-standard rates on recent systems, so the rate goes only through
// TCSETS2 with BOTHER and is read back with TCGETS2. <asm/termbits.h> clashes with
// <termios.h>, so it lives alone in this file.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <cerrno>

#include "link/serial_port.h"

namespace hostdeck {

bool SetLineRate(NativeHandle fd, int baudRate, int& error) {
    if (baudRate <= 0) {
        error = EINVAL;
        return false;
    }
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        error = errno;
        return false;
    }
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baudRate);
    tio.c_ospeed = static_cast<speed_t>(baudRate);
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        error = errno;
        return false;
    }
    if (!LineRateAccepted(baudRate, ReadLineRate(fd))) {
        error = EINVAL;
        return false;
    }
    return true;
}

int ReadLineRate(NativeHandle fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return -1;
    return static_cast<int>(tio.c_ospeed);
}

}  // namespace hostdeck
