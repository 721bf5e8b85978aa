/*
 * Routes the port code's Win32 calls through a swappable table. SystemCalls forwards each call
 * straight to the system, and a process-wide atomic pointer selects the table that
 * CurrentSerialCalls hands out. ScopedSerialCalls installs a table for its lifetime and puts the
 * previous one back when it is destroyed.
 */
#include "link/serial_calls_win32.h"

#include <atomic>

namespace hostdeck {

namespace {

class SystemCalls final : public SerialCalls {
public:
    HANDLE OpenPort(const char* name, DWORD access, DWORD flags) override {
        // Share mode 0 asks for exclusive access, so a port already open elsewhere fails to open;
        // OPEN_EXISTING never creates anything.
        return ::CreateFileA(name, access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) override { return ::SetCommTimeouts(port, timeouts); }
    BOOL BuildCommDcb(const char* settings, DCB* dcb) override { return ::BuildCommDCBA(settings, dcb); }
    BOOL SetCommState(HANDLE port, DCB* dcb) override { return ::SetCommState(port, dcb); }
    BOOL WriteFile(HANDLE port, const void* bytes, DWORD count, OVERLAPPED* overlapped) override {
        // No byte count is requested here: with an overlapped operation the count comes from
        // GetOverlappedResult once the operation completes.
        return ::WriteFile(port, bytes, count, nullptr, overlapped);
    }
    BOOL ReadFile(HANDLE port, void* buffer, DWORD count, OVERLAPPED* overlapped) override {
        return ::ReadFile(port, buffer, count, nullptr, overlapped);
    }
    BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) override {
        return ::GetOverlappedResult(port, overlapped, transferred, wait);
    }
    DWORD WaitForCompletion(OVERLAPPED* overlapped, DWORD ms) override {
        return ::WaitForSingleObject(overlapped->hEvent, ms);
    }
    BOOL CancelIo(HANDLE port) override { return ::CancelIo(port); }
    BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) override {
        return ::ClearCommError(port, errors, status);
    }
    BOOL CloseHandle(HANDLE port) override { return ::CloseHandle(port); }
};

// Null means no override. The pointer owns nothing, so the installed calls must outlive the
// ScopedSerialCalls that installed them.
std::atomic<SerialCalls*> current{nullptr};

}  // namespace

SerialCalls& SystemSerialCalls() {
    static SystemCalls calls;
    return calls;
}

SerialCalls& CurrentSerialCalls() {
    SerialCalls* calls = current.load(std::memory_order_acquire);
    return calls ? *calls : SystemSerialCalls();
}

// Nested scopes restore in reverse order: each destructor puts back the pointer it replaced, which
// is null for the outermost one.
ScopedSerialCalls::ScopedSerialCalls(SerialCalls& calls) : previous_(current.exchange(&calls)) {}

ScopedSerialCalls::~ScopedSerialCalls() { current.store(previous_, std::memory_order_release); }

}  // namespace hostdeck
