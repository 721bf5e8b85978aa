// One serial port held open for non-blocking reading and writing with fixed line
// settings: raw 8 data bits, no parity, 2 stop bits, no flow control, DTR and RTS
// not asserted, any integer rate, exclusive use. One backend file per OS; a port
// named by a network URL (port_url.h) is served by serial_port_network.cpp instead,
// on either OS: each backend call hands over to it first while it exists.
//
// Threading: a SerialPort belongs to one thread (the serial thread of its link, or
// the caller probing a port); it is not shared.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/native_handle.h"
#include "platform/system_error_text.h"
#include "platform/user_notifier.h"

namespace hostdeck {

class NetworkPort;

// The number of a port named "COMn": the 4th character is a digit d1; a 5th
// character, when it is a digit too, makes the number 10 * d1 + d2 (so "COM123"
// reads as 12). 0 for names that do not start with "COM" followed by a digit.
int ComPortNumber(const std::string& name);

// The name actually opened for a port name: COM ports 10 and above take the
// "\\.\COM%d" device form; every other name (COM1..COM9, device paths such as
// "/dev/ttyUSB10") is opened as given.
std::string OpenedPortName(const std::string& name);

// Whether a port of that name exists (a device path on POSIX; a COM name the system
// knows on Windows; a well-formed network port URL). It may still be in use or refused.
bool PortExists(const std::string& name);

// The text for a port that could not be opened: the system's text, and on POSIX for
// a permission refusal (EACCES, EPERM) what a user not yet allowed serial ports does.
std::string PortOpenFailureText(int error);
// Whether an open failure means the user may not use the port (POSIX: EACCES, EPERM);
// never on Windows, where a refused COM port is one another program holds.
bool IsPermissionRefusal(int error);
inline constexpr const char* kPortPermissionHint = "add your user to the dialout group, then log in again";

enum class IoResult {
    Done,        // some or all bytes transferred (count says how many)
    WouldBlock,  // nothing transferred now; wait for the port to become ready
    HungUp,      // the device went away (unplugged adapter, pty master closed)
    Failed,      // any other error; LastError() has the system's text
};

class SerialPort {
public:
    // notifier (may be null) shows what the port itself reports: on Windows "error"
    // when the line settings are refused, "close handle failure" when closing fails.
    SerialPort(std::string name, int baudRate, UserNotifier* notifier = nullptr);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the port and applies the line settings; false with LastError() set
    // (the port is left closed). A port another program holds exclusively is
    // refused (EBUSY), also for a privileged user whom the system would let in.
    bool Open();
    void Close();
    bool IsOpen() const { return handle_ != kNoHandle; }

    // Non-blocking: writes what the line takes now. On Windows a write runs on its own
    // (overlapped): Write starts it and returns WouldBlock; the next Write, given the
    // same bytes at the front, first takes its result, and written says what the
    // system reports it carried to the line (on Failed and HungUp too: the bytes
    // before the failure went out).
    IoResult Write(const std::uint8_t* bytes, std::size_t count, std::size_t& written);
    // Non-blocking: reads what is available now, up to capacity. On Windows only a
    // read ArmRead armed can have completed; WouldBlock while nothing has.
    IoResult Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got);
    // Windows: arms the one-byte read whose completion signals the receive-done event,
    // unless one is armed (Done; HungUp or Failed when the system refuses). Done on
    // POSIX, where the port itself becomes readable.
    IoResult ArmRead();

    // The descriptor (POSIX) or handle (Windows) of the open port, kNoHandle while closed.
    NativeHandle Handle() const { return handle_; }
    // Windows: the events signalled when the armed read completes (receive done)
    // and when the write under way completes (transmit done); kNoHandle elsewhere.
    NativeHandle ReceiveDoneEvent() const;
    NativeHandle TransmitDoneEvent() const;
    // Windows: whether a write is still under way (the transmit-done event will tell).
    bool WriteInProgress() const;
    // Windows: ends the write under way before the port closes. Waits up to limit for
    // it, then cancels what is left; written says what reached the line (Done for a
    // write cancelled here: the caller keeps the rest to write later; HungUp or Failed
    // as Write). Done with nothing written when no write is under way, and on POSIX,
    // where writes complete within Write.
    IoResult FinishWrite(std::chrono::milliseconds limit, std::size_t& written);
    // Bytes written that the port's driver still holds for the line; 0 when it cannot
    // tell (a pseudo-terminal hands everything to its reader at once).
    std::size_t OutputQueued() const;
    const std::string& Name() const { return name_; }
    int BaudRate() const { return baud_rate_; }
    const std::string& LastError() const { return last_error_; }
    int LastErrorNumber() const { return last_errno_; }

private:
    void Fail(int error);
    void FailOpen(int error);
    // Opens the network port the name is a URL of (serial_port_network.cpp).
    bool OpenNetwork();
    // Takes the network port's error text and number with its result.
    IoResult TookNetwork(IoResult result);
    // Windows: takes the result of the write under way (waiting for it when wait is
    // set); WouldBlock while it runs.
    IoResult CollectWrite(bool wait, std::size_t& written);
    // Shows a box of the port's own through the notifier, if there is one.
    void Notify(const char* text, const char* caption);
    // The overlapped reads and writes under way (Windows); empty on POSIX.
    struct AsyncState;

    std::string name_;
    int baud_rate_;
    UserNotifier* notifier_;
    NativeHandle handle_ = kNoHandle;
    std::unique_ptr<AsyncState> async_;
    // Set while a network port is open: every call goes to it.
    std::unique_ptr<NetworkPort> network_;
    std::string last_error_;
    int last_errno_ = 0;
};

// Whether a rate the driver reports for a requested rate is one the line can work
// at: within the UART tolerance of 3 % either way. Drivers report the rate their
// divisor really makes (an FTDI adapter makes 922000 into 923077).
bool LineRateAccepted(int requested, int reported);
// Sets the line rate of an open port to any integer rate and reads it back; false
// with errno-style error in error (EINVAL when the read-back is not accepted).
// Linux: serial_rate_linux.cpp. On Windows the rate is part of the line settings Open applies.
bool SetLineRate(NativeHandle port, int baudRate, int& error);
// The rate the port reports, or -1.
int ReadLineRate(NativeHandle port);

}  // namespace hostdeck
