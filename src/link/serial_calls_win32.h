// The Win32 calls SerialPort makes on a COM port, behind one interface, so that
// tests can stand in for the port and its overlapped completions (a write that
// fails half way, a device that goes away, a read that cannot be armed). Each call
// has the Win32 call's meaning and sets the thread's last error as it does.
//
// Threading: a SerialPort takes the calls in force when it opens and keeps them
// until it closes; overriding them belongs to tests, while no port is open.
#pragma once

#include <windows.h>

namespace hostdeck {

class SerialCalls {
public:
    virtual ~SerialCalls() = default;
    virtual HANDLE OpenPort(const char* name, DWORD access, DWORD flags) = 0;
    virtual BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) = 0;
    virtual BOOL BuildCommDcb(const char* settings, DCB* dcb) = 0;
    virtual BOOL SetCommState(HANDLE port, DCB* dcb) = 0;
    virtual BOOL WriteFile(HANDLE port, const void* bytes, DWORD count, OVERLAPPED* overlapped) = 0;
    virtual BOOL ReadFile(HANDLE port, void* buffer, DWORD count, OVERLAPPED* overlapped) = 0;
    virtual BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) = 0;
    // Waits up to ms for the operation's event (WaitForSingleObject's result).
    virtual DWORD WaitForCompletion(OVERLAPPED* overlapped, DWORD ms) = 0;
    virtual BOOL CancelIo(HANDLE port) = 0;
    virtual BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) = 0;
    virtual BOOL CloseHandle(HANDLE port) = 0;
};

// The system's own calls.
SerialCalls& SystemSerialCalls();
// The calls ports opened from now on make: the system's unless overridden.
SerialCalls& CurrentSerialCalls();

// Makes ports opened while it lives use calls (tests).
class ScopedSerialCalls {
public:
    explicit ScopedSerialCalls(SerialCalls& calls);
    ~ScopedSerialCalls();
    ScopedSerialCalls(const ScopedSerialCalls&) = delete;
    ScopedSerialCalls& operator=(const ScopedSerialCalls&) = delete;

private:
    SerialCalls* previous_;
};

}  // namespace hostdeck
