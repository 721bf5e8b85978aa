// SerialPort over a Win32 COM handle opened for overlapped I/O. Write hands the
// line a copy of the bytes and returns while the system writes them (the
// transmit-done event tells when); only what the write's result says went out counts
// as written. ArmRead arms a one-byte read (the receive-done event tells when a byte
// came); Read takes it and every further byte the driver holds. Every call on the
// port goes through SerialCalls, so tests can stand in for the device.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "link/serial_calls_win32.h"
#include "link/serial_port.h"
#include "link/serial_port_network.h"

namespace hostdeck {

namespace {

// Bytes handed to one overlapped write, at most.
constexpr std::size_t kWriteChunk = 64 * 1024;

// ERROR_NO_SUCH_DEVICE, which older SDK headers lack.
constexpr DWORD kNoSuchDevice = 433;

// What a pulled-out USB adapter reports on I/O (USB-serial drivers differ: a general
// failure, no such device, device removed, not connected); Wine reports a
// pseudo-terminal whose other end closed as not ready or a broken pipe.
bool IsHangUp(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_OPERATION_ABORTED || error == ERROR_BAD_COMMAND ||
           error == ERROR_NOT_READY || error == ERROR_BROKEN_PIPE || error == ERROR_DEVICE_NOT_CONNECTED ||
           error == ERROR_GEN_FAILURE || error == kNoSuchDevice || error == ERROR_DEVICE_REMOVED;
}

// The box an untitled message box shows: the program's title.
constexpr const char* kDefaultCaption = kApplicationTitle;

}  // namespace

struct SerialPort::AsyncState {
    explicit AsyncState(SerialCalls& c) : calls(c) {}
    SerialCalls& calls;
    OVERLAPPED read{};
    OVERLAPPED write{};
    bool readArmed = false;
    bool writeArmed = false;
    std::uint8_t readByte = 0;
    std::vector<std::uint8_t> writeBytes;
};

// The system's device names: "COM5" for a COM port, whatever its number.
bool PortExists(const std::string& name) {
    if (IsPortUrl(name)) return NetworkPortExists(name);
    char target[1024];
    if (ComPortNumber(name) != 0 && QueryDosDeviceA(name.c_str(), target, sizeof target) != 0) return true;
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string PortOpenFailureText(int error) { return SystemErrorText(error); }

bool IsPermissionRefusal(int) { return false; }

SerialPort::SerialPort(std::string name, int baudRate, UserNotifier* notifier)
    : name_(std::move(name)), baud_rate_(baudRate), notifier_(notifier) {}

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
    if (IsPortUrl(name_)) return OpenNetwork();
    if (baud_rate_ <= 0) {
        FailOpen(ERROR_INVALID_PARAMETER);
        return false;
    }
    SerialCalls& calls = CurrentSerialCalls();
    HANDLE handle = calls.OpenPort(OpenedPortName(name_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
    if (handle == INVALID_HANDLE_VALUE) {
        FailOpen(static_cast<int>(GetLastError()));
        return false;
    }
    auto fail = [&](DWORD error) {
        if (!calls.CloseHandle(handle)) Notify("close handle failure", kDefaultCaption);
        FailOpen(static_cast<int>(error));
        return false;
    };

    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 200;
    timeouts.ReadTotalTimeoutMultiplier = 200;
    timeouts.ReadTotalTimeoutConstant = 3000000;
    timeouts.WriteTotalTimeoutMultiplier = 200;
    timeouts.WriteTotalTimeoutConstant = 3000000;
    if (!calls.SetCommTimeouts(handle, &timeouts)) return fail(GetLastError());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    char settings[32];
    std::snprintf(settings, sizeof settings, "%d,n,8,2", baud_rate_);
    // Refused settings text: said, and the record is applied all the same; Open fails.
    DWORD buildError = ERROR_SUCCESS;
    if (!calls.BuildCommDcb(settings, &dcb)) {
        buildError = GetLastError();
        if (buildError == ERROR_SUCCESS) buildError = ERROR_INVALID_PARAMETER;
        Notify("error", kDefaultCaption);
    }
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
    if (!calls.SetCommState(handle, &dcb)) {
        const DWORD error = GetLastError();
        Notify("error", kDefaultCaption);
        return fail(error);
    }
    if (buildError != ERROR_SUCCESS) return fail(buildError);

    auto state = std::make_unique<AsyncState>(calls);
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

void SerialPort::Notify(const char* text, const char* caption) {
    if (notifier_) notifier_->Notify(text, caption, NoticeIcon::None);
}

void SerialPort::Close() {
    if (network_) {
        network_.reset();
        handle_ = kNoHandle;
        return;
    }
    if (handle_ == kNoHandle) return;
    SerialCalls& calls = async_->calls;
    // The system still owns the buffers of reads and writes under way: cancel them
    // and let them end before the buffers go. A write the caller wants to see end
    // was finished by FinishWrite already.
    if (async_->readArmed || async_->writeArmed) calls.CancelIo(handle_);
    DWORD ignored = 0;
    if (async_->readArmed) calls.GetOverlappedResult(handle_, &async_->read, &ignored, TRUE);
    if (async_->writeArmed) calls.GetOverlappedResult(handle_, &async_->write, &ignored, TRUE);
    CloseHandle(async_->read.hEvent);
    CloseHandle(async_->write.hEvent);
    async_.reset();
    // The handle is forgotten whatever closing reports.
    if (!calls.CloseHandle(handle_)) Notify("close handle failure", kDefaultCaption);
    handle_ = kNoHandle;
}

NativeHandle SerialPort::ReceiveDoneEvent() const {
    if (network_) return network_->ReceiveDoneEvent();
    return async_ ? async_->read.hEvent : kNoHandle;
}
NativeHandle SerialPort::TransmitDoneEvent() const {
    if (network_) return network_->TransmitDoneEvent();
    return async_ ? async_->write.hEvent : kNoHandle;
}
bool SerialPort::WriteInProgress() const {
    if (network_) return network_->WriteInProgress();
    return async_ && async_->writeArmed;
}

IoResult SerialPort::CollectWrite(bool wait, std::size_t& written) {
    written = 0;
    if (!async_ || !async_->writeArmed) return IoResult::Done;
    DWORD transferred = 0;
    const BOOL ok = async_->calls.GetOverlappedResult(handle_, &async_->write, &transferred, wait);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && error == ERROR_IO_INCOMPLETE) return IoResult::WouldBlock;
    async_->writeArmed = false;
    // Never more than was handed over, whatever the driver says.
    written = transferred < async_->writeBytes.size() ? transferred : async_->writeBytes.size();
    // A failure after every byte went out costs no message.
    if (ok || (written == async_->writeBytes.size() && !IsHangUp(error))) return IoResult::Done;
    Fail(static_cast<int>(error));
    return IsHangUp(error) ? IoResult::HungUp : IoResult::Failed;
}

IoResult SerialPort::FinishWrite(std::chrono::milliseconds limit, std::size_t& written) {
    written = 0;
    if (!async_ || !async_->writeArmed) return IoResult::Done;
    if (async_->calls.WaitForCompletion(&async_->write, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0)
        return CollectWrite(false, written);
    // Still under way: what it has not carried yet stays with the caller.
    async_->calls.CancelIo(handle_);
    const IoResult result = CollectWrite(true, written);
    if (result != IoResult::WouldBlock && last_errno_ == ERROR_OPERATION_ABORTED) {
        last_errno_ = 0;
        last_error_.clear();
        return IoResult::Done;
    }
    return result;
}

std::size_t SerialPort::OutputQueued() const {
    if (network_) return network_->OutputQueued();
    if (handle_ == kNoHandle) return 0;
    COMSTAT status{};
    DWORD errors = 0;
    if (!async_->calls.ClearCommError(handle_, &errors, &status)) return 0;
    return status.cbOutQue;
}

IoResult SerialPort::Write(const std::uint8_t* bytes, std::size_t count, std::size_t& written) {
    if (network_) return TookNetwork(network_->Write(bytes, count, written));
    written = 0;
    if (handle_ == kNoHandle) {
        Fail(ERROR_INVALID_HANDLE);
        return IoResult::Failed;
    }
    // The write under way holds the front of these bytes: its result is what went out.
    if (async_->writeArmed) return CollectWrite(false, written);
    if (count == 0) return IoResult::Done;
    const std::size_t chunk = count < kWriteChunk ? count : kWriteChunk;
    async_->writeBytes.assign(bytes, bytes + chunk);
    if (!async_->calls.WriteFile(handle_, async_->writeBytes.data(), static_cast<DWORD>(chunk), &async_->write)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            Fail(static_cast<int>(error));
            return IsHangUp(error) ? IoResult::HungUp : IoResult::Failed;
        }
    }
    // Completed at once or under way: the event is signalled either way, and the
    // next Write takes the result.
    async_->writeArmed = true;
    return IoResult::WouldBlock;
}

IoResult SerialPort::ArmRead() {
    if (network_) return IoResult::Done;  // the socket's event tells of data
    if (handle_ == kNoHandle) {
        Fail(ERROR_INVALID_HANDLE);
        return IoResult::Failed;
    }
    if (async_->readArmed) return IoResult::Done;
    if (!async_->calls.ReadFile(handle_, &async_->readByte, 1, &async_->read)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            Fail(static_cast<int>(error));
            return IsHangUp(error) ? IoResult::HungUp : IoResult::Failed;
        }
    }
    async_->readArmed = true;
    return IoResult::Done;
}

IoResult SerialPort::Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
    if (network_) return TookNetwork(network_->Read(buffer, capacity, got));
    got = 0;
    if (handle_ == kNoHandle) {
        Fail(ERROR_INVALID_HANDLE);
        return IoResult::Failed;
    }
    if (capacity == 0 || !async_->readArmed) return IoResult::WouldBlock;
    SerialCalls& calls = async_->calls;
    auto failed = [&](DWORD error) {
        async_->readArmed = false;
        Fail(static_cast<int>(error));
        return IsHangUp(error) ? IoResult::HungUp : IoResult::Failed;
    };
    DWORD transferred = 0;
    if (!calls.GetOverlappedResult(handle_, &async_->read, &transferred, FALSE)) {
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
    if (!calls.ClearCommError(handle_, &errors, &status) || status.cbInQue == 0) return IoResult::Done;
    DWORD wanted = status.cbInQue;
    if (wanted > capacity - 1) wanted = static_cast<DWORD>(capacity - 1);
    if (wanted == 0) return IoResult::Done;
    DWORD more = 0;
    if (!calls.ReadFile(handle_, buffer + 1, wanted, &async_->read)) {
        if (GetLastError() != ERROR_IO_PENDING) return IoResult::Done;
    }
    // The bytes are in the driver already, so this wait is short.
    if (calls.GetOverlappedResult(handle_, &async_->read, &more, TRUE)) got += more;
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
