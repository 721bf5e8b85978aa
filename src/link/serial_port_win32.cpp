// SerialPort over a Win32 COM handle opened for overlapped I/O. Write hands the
// line a copy of the bytes and returns while the system writes them (the
// transmit-done event tells when); Read arms a one-byte read (the receive-done event
// tells when a byte came) and, once it has completed, takes every further byte the
// driver holds.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "link/serial_port.h"

namespace hostdeck {

namespace {

// Bytes handed to one overlapped write, at most.
constexpr std::size_t kWriteChunk = 64 * 1024;

// What a pulled-out USB adapter reports on I/O; Wine reports a pseudo-terminal
// whose other end closed as not ready or a broken pipe.
bool IsHangUp(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_OPERATION_ABORTED || error == ERROR_BAD_COMMAND ||
           error == ERROR_NOT_READY || error == ERROR_BROKEN_PIPE || error == ERROR_DEVICE_NOT_CONNECTED;
}

}  // namespace

struct SerialPort::AsyncState {
    OVERLAPPED read{};
    OVERLAPPED write{};
    bool readArmed = false;
    bool writeArmed = false;
    std::uint8_t readByte = 0;
    std::vector<std::uint8_t> writeBytes;
};

// The system's device names: "COM5" for a COM port, whatever its number.
bool PortExists(const std::string& name) {
    char target[1024];
    if (ComPortNumber(name) != 0 && QueryDosDeviceA(name.c_str(), target, sizeof target) != 0) return true;
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string PortOpenFailureText(int error) { return SystemErrorText(error); }

bool IsPermissionRefusal(int) { return false; }

SerialPort::SerialPort(std::string name, int baudRate) : name_(std::move(name)), baud_rate_(baudRate) {}

SerialPort::~SerialPort() { Close(); }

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
    if (baud_rate_ <= 0) {
        FailOpen(ERROR_INVALID_PARAMETER);
        return false;
    }
    HANDLE handle = CreateFileA(OpenedPortName(name_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        FailOpen(static_cast<int>(GetLastError()));
        return false;
    }
    auto fail = [&](DWORD error) {
        CloseHandle(handle);
        FailOpen(static_cast<int>(error));
        return false;
    };

    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 200;
    timeouts.ReadTotalTimeoutMultiplier = 200;
    timeouts.ReadTotalTimeoutConstant = 3000000;
    timeouts.WriteTotalTimeoutMultiplier = 200;
    timeouts.WriteTotalTimeoutConstant = 3000000;
    if (!SetCommTimeouts(handle, &timeouts)) return fail(GetLastError());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    char settings[32];
    std::snprintf(settings, sizeof settings, "%d,n,8,2", baud_rate_);
    if (!BuildCommDCBA(settings, &dcb)) return fail(GetLastError());
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle, &dcb)) return fail(GetLastError());

    auto state = std::make_unique<AsyncState>();
    // Manual-reset and not signalled, as the link's own events.
    state->read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    state->write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (state->read.hEvent == nullptr || state->write.hEvent == nullptr) {
        const DWORD error = GetLastError();
        if (state->read.hEvent) CloseHandle(state->read.hEvent);
        if (state->write.hEvent) CloseHandle(state->write.hEvent);
        return fail(error);
    }
    async_ = std::move(state);
    handle_ = handle;
    last_errno_ = 0;
    last_error_.clear();
    return true;
}

void SerialPort::Close() {
    if (handle_ == kNoHandle) return;
    // The system still owns the buffers of reads and writes under way: cancel them
    // and let them end before the buffers go.
    CancelIo(handle_);
    DWORD ignored = 0;
    if (async_->readArmed) GetOverlappedResult(handle_, &async_->read, &ignored, TRUE);
    if (async_->writeArmed) GetOverlappedResult(handle_, &async_->write, &ignored, TRUE);
    CloseHandle(async_->read.hEvent);
    CloseHandle(async_->write.hEvent);
    async_.reset();
    CloseHandle(handle_);
    handle_ = kNoHandle;
}

NativeHandle SerialPort::ReceiveDoneEvent() const { return async_ ? async_->read.hEvent : kNoHandle; }
NativeHandle SerialPort::TransmitDoneEvent() const { return async_ ? async_->write.hEvent : kNoHandle; }
bool SerialPort::WriteInProgress() const { return async_ && async_->writeArmed; }

IoResult SerialPort::CollectWrite() {
    if (!async_ || !async_->writeArmed) return IoResult::Done;
    DWORD transferred = 0;
    if (GetOverlappedResult(handle_, &async_->write, &transferred, FALSE)) {
        async_->writeArmed = false;
        return IoResult::Done;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return IoResult::WouldBlock;
    async_->writeArmed = false;
    Fail(static_cast<int>(error));
    return IsHangUp(error) ? IoResult::HungUp : IoResult::Failed;
}

std::size_t SerialPort::OutputQueued() const {
    if (handle_ == kNoHandle) return 0;
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(handle_, &errors, &status)) return 0;
    return status.cbOutQue;
}

IoResult SerialPort::Write(const std::uint8_t* bytes, std::size_t count, std::size_t& written) {
    written = 0;
    if (handle_ == kNoHandle) {
        Fail(ERROR_INVALID_HANDLE);
        return IoResult::Failed;
    }
    const IoResult before = CollectWrite();
    if (before != IoResult::Done) return before;
    if (count == 0) return IoResult::Done;
    const std::size_t chunk = count < kWriteChunk ? count : kWriteChunk;
    async_->writeBytes.assign(bytes, bytes + chunk);
    if (!WriteFile(handle_, async_->writeBytes.data(), static_cast<DWORD>(chunk), nullptr, &async_->write)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            Fail(static_cast<int>(error));
            return IsHangUp(error) ? IoResult::HungUp : IoResult::Failed;
        }
    }
    // Completed at once or under way: the event is signalled either way.
    async_->writeArmed = true;
    written = chunk;
    return IoResult::Done;
}

IoResult SerialPort::Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
    got = 0;
    if (handle_ == kNoHandle) {
        Fail(ERROR_INVALID_HANDLE);
        return IoResult::Failed;
    }
    if (capacity == 0) return IoResult::Done;
    auto failed = [&](DWORD error) {
        async_->readArmed = false;
        Fail(static_cast<int>(error));
        return IsHangUp(error) ? IoResult::HungUp : IoResult::Failed;
    };
    if (!async_->readArmed) {
        // Arm the one-byte read whose completion signals the receive-done event.
        if (!ReadFile(handle_, &async_->readByte, 1, nullptr, &async_->read)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) return failed(error);
        }
        async_->readArmed = true;
    }
    DWORD transferred = 0;
    if (!GetOverlappedResult(handle_, &async_->read, &transferred, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return IoResult::WouldBlock;
        return failed(error);
    }
    async_->readArmed = false;
    if (transferred == 0) return IoResult::WouldBlock;  // the total time-out ran out: nothing came
    buffer[0] = async_->readByte;
    got = 1;

    // Whatever else the driver holds now comes in the same pass.
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(handle_, &errors, &status) || status.cbInQue == 0) return IoResult::Done;
    DWORD wanted = status.cbInQue;
    if (wanted > capacity - 1) wanted = static_cast<DWORD>(capacity - 1);
    if (wanted == 0) return IoResult::Done;
    DWORD more = 0;
    if (!ReadFile(handle_, buffer + 1, wanted, nullptr, &async_->read)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) return got > 0 ? IoResult::Done : failed(error);
    }
    // The bytes are in the driver already, so this wait is short.
    if (GetOverlappedResult(handle_, &async_->read, &more, TRUE)) got += more;
    return IoResult::Done;
}

bool SetLineRate(NativeHandle port, int baudRate, int& error) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) {
        error = static_cast<int>(GetLastError());
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(baudRate);
    if (!SetCommState(port, &dcb)) {
        error = static_cast<int>(GetLastError());
        return false;
    }
    return true;
}

int ReadLineRate(NativeHandle port) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return -1;
    return static_cast<int>(dcb.BaudRate);
}

}  // namespace hostdeck
