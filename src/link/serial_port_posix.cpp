// SerialPort over a POSIX tty file descriptor.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/serial_port.h"
#include "link/serial_port_network.h"

namespace hostdeck {

bool PortExists(const std::string& name) {
    if (IsPortUrl(name)) return NetworkPortExists(name);
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0;
}

bool IsPermissionRefusal(int error) { return error == EACCES || error == EPERM; }

std::string PortOpenFailureText(int error) {
    std::string text = SystemErrorText(error);
    if (IsPermissionRefusal(error)) text += std::string(" (") + kPortPermissionHint + ")";
    return text;
}

SerialPort::SerialPort(std::string name, int baudRate, UserNotifier* notifier)
    : name_(std::move(name)), baud_rate_(baudRate), notifier_(notifier) {}

SerialPort::~SerialPort() { Close(); }

// Nothing beyond the descriptor: reads and writes are non-blocking calls.
struct SerialPort::AsyncState {};

void SerialPort::Fail(int error) {
    last_errno_ = error;
    last_error_ = SystemErrorText(error);
}

void SerialPort::FailOpen(int error) {
    last_errno_ = error;
    last_error_ = PortOpenFailureText(error);
}

bool SerialPort::Open() {
    Close();
    if (IsPortUrl(name_)) return OpenNetwork();
    // On POSIX the device path is opened as given; COM names are a Windows matter.
    const int fd = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FailOpen(errno);
        return false;
    }
    bool exclusive = false;
    auto fail = [&](int error) {
        if (exclusive) (void)ioctl(fd, TIOCNXCL);
        ::close(fd);
        FailOpen(error);
        return false;
    };
    if (!isatty(fd)) return fail(ENOTTY);
    // The system lets a privileged user past another program's exclusive hold; the
    // port is still that program's.
    int heldExclusively = 0;
    if (ioctl(fd, TIOCGEXCL, &heldExclusively) == 0 && heldExclusively != 0) return fail(EBUSY);
    if (ioctl(fd, TIOCEXCL) != 0) return fail(errno);
    exclusive = true;

    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return fail(errno);
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    // VMIN 1: with O_NONBLOCK an empty read is EAGAIN, so 0 can only mean hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return fail(errno);

    int rateError = 0;
    if (!SetLineRate(fd, baud_rate_, rateError)) return fail(rateError);

    // DTR and RTS not asserted. A pty has no modem lines and refuses: that is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);

    // USB adapters hold short replies for their latency timer unless told otherwise;
    // ports without such a setting (ptys) refuse, which is fine too.
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        (void)ioctl(fd, TIOCSSERIAL, &serial);
    }

    handle_ = fd;
    last_errno_ = 0;
    last_error_.clear();
    return true;
}

void SerialPort::Close() {
    if (network_) {
        network_.reset();
        handle_ = kNoHandle;
        return;
    }
    if (handle_ < 0) return;
    // The exclusive flag belongs to the tty, not to this descriptor: on a pty it would
    // outlive the close (the master stays open) and lock out the next open, such as
    // the reopen at a new rate.
    (void)ioctl(handle_, TIOCNXCL);
    ::close(handle_);  // the descriptor is gone whatever close reports
    handle_ = -1;
}

NativeHandle SerialPort::ReceiveDoneEvent() const { return kNoHandle; }
NativeHandle SerialPort::TransmitDoneEvent() const { return kNoHandle; }
bool SerialPort::WriteInProgress() const { return false; }
IoResult SerialPort::FinishWrite(std::chrono::milliseconds, std::size_t& written) {
    written = 0;
    return IoResult::Done;
}
IoResult SerialPort::ArmRead() { return IoResult::Done; }

std::size_t SerialPort::OutputQueued() const {
    if (network_) return network_->OutputQueued();
    int queued = 0;
    if (handle_ < 0 || ioctl(handle_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
}

IoResult SerialPort::Write(const std::uint8_t* bytes, std::size_t count, std::size_t& written) {
    if (network_) return TookNetwork(network_->Write(bytes, count, written));
    written = 0;
    if (handle_ < 0) {
        Fail(EBADF);
        return IoResult::Failed;
    }
    for (;;) {
        const ssize_t n = ::write(handle_, bytes, count);
        if (n >= 0) {
            written = static_cast<std::size_t>(n);
            return n > 0 || count == 0 ? IoResult::Done : IoResult::WouldBlock;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult::WouldBlock;
        Fail(errno);
        return errno == EIO || errno == ENXIO || errno == ENODEV ? IoResult::HungUp : IoResult::Failed;
    }
}

IoResult SerialPort::Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
    if (network_) return TookNetwork(network_->Read(buffer, capacity, got));
    got = 0;
    if (handle_ < 0) {
        Fail(EBADF);
        return IoResult::Failed;
    }
    for (;;) {
        const ssize_t n = ::read(handle_, buffer, capacity);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return IoResult::Done;
        }
        if (n == 0) return IoResult::HungUp;  // end of file on a tty: hang-up
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult::WouldBlock;
        Fail(errno);
        return errno == EIO || errno == ENXIO || errno == ENODEV ? IoResult::HungUp : IoResult::Failed;
    }
}

}  // namespace hostdeck
