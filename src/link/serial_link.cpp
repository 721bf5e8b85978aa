#include "link/serial_link.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "link/serial_port.h"
#include "protocol/isc_message.h"

namespace hostdeck {

namespace {

// Output taken from the transmit queue ahead of the line, at most.
constexpr std::size_t kPendingFill = 64 * 1024;

}  // namespace

SerialLink::SerialLink(ReceiveOwner* owner, std::string portName, int baudRate, UserNotifier& notifier)
    : port_name_(std::move(portName)),
      baud_rate_(baudRate),
      notifier_(notifier),
      transmit_queue_(&queue_written_),
      receive_queue_(owner),
      debug_(std::getenv("HOSTDECK_DEBUG") != nullptr) {
    Start();
}

SerialLink::~SerialLink() { Stop(); }

bool SerialLink::Send(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr || length < IscHeaderBytes || length > MaxMessageBytes) return false;
    if (MessageLength(bytes) != length) return false;
    if (!transmit_queue_.Put(bytes, length)) return false;
    if (TrafficObserver* observer = observer_.load(std::memory_order_acquire)) observer->MessageSent(bytes, length);
    return true;
}

bool SerialLink::Receive(std::uint8_t* buffer, std::size_t& length) {
    if (!receive_queue_.Take(buffer, length)) return false;
    if (TrafficObserver* observer = observer_.load(std::memory_order_acquire))
        observer->MessageReceived(buffer, length);
    return true;
}

void SerialLink::SetReceiveOwner(ReceiveOwner* owner) { receive_queue_.SetReceiveOwner(owner); }

void SerialLink::Start() {
    lost_port_.store(false, std::memory_order_release);
    if (!queue_written_.Valid() || !terminate_.Valid()) {
        // Without its events the thread could neither be woken nor stopped.
        lost_port_.store(true, std::memory_order_release);
        notifier_.Notify("Failed to initialise serial port", kApplicationTitle, NoticeIcon::None);
        notifier_.Notify(SystemErrorText(OutOfHandlesError()), "Error", NoticeIcon::Information);
        return;
    }
    thread_ = std::thread(&SerialLink::ThreadMain, this, baud_rate_);
}

void SerialLink::Stop() {
    if (!thread_.joinable()) return;
    terminate_.Set();
    try {
        thread_.join();
    } catch (const std::system_error&) {
        notifier_.Notify("Undefined result of thread termination event wait", kApplicationTitle, NoticeIcon::None);
        return;
    }
    terminate_.Consume();
}

void SerialLink::Restart(int baudRate) {
    Stop();
    baud_rate_ = baudRate;
    Start();
}

void SerialLink::Trace(const char* direction, const std::uint8_t* bytes, std::size_t count) const {
    if (!debug_ || count == 0) return;
    std::string line = "hostdeck " + port_name_ + " " + direction + " " + std::to_string(count) + ":";
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count; ++i) {
        line += ' ';
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 15];
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void SerialLink::ReportFramingDrops(FramingReports& reported) {
    const std::size_t size = receive_queue_.ClaimOversize();
    if (!reported.oversize && size != 0) {
        reported.oversize = true;
        notifier_.Notify("Received message of " + std::to_string(size) + " bytes exceeds the " +
                             std::to_string(MaxMessageBytes) + "-byte limit and was dropped",
                         kApplicationTitle, NoticeIcon::Warning);
    }
    const int shortLength = receive_queue_.ClaimShortHeader();
    if (!reported.shortHeader && shortLength >= 0) {
        reported.shortHeader = true;
        notifier_.Notify("Received message header with length field " + std::to_string(shortLength) +
                             " is below the 4-byte minimum and was dropped",
                         kApplicationTitle, NoticeIcon::Warning);
    }
}

bool SerialLink::Drain(SerialPort& port, bool portOpen, const std::string& openFailure) {
    if (!portOpen) {
        // No port this run: each message's write fails like any other failed write.
        std::uint8_t message[MaxMessageBytes];
        std::size_t length = 0;
        while (transmit_queue_.Take(message, length)) notifier_.Notify(openFailure, "Error", NoticeIcon::Information);
        return true;
    }
    for (;;) {
        const IoResult result = pending_.WriteTo(
            port, [&](const std::uint8_t* bytes, std::size_t count) { Trace("out", bytes, count); },
            [&](const std::string& failure) { notifier_.Notify(failure, "Error", NoticeIcon::Information); });
        if (result == IoResult::WouldBlock) return true;
        if (result == IoResult::HungUp) return false;
        pending_.Refill(transmit_queue_, kPendingFill);
        if (pending_.IsEmpty()) return true;
    }
}

bool SerialLink::OpenForRun(SerialPort& port, int baudRate, std::string& openFailure) {
    // A fragment left by the last run would be glued onto the first bytes of this one.
    receive_queue_.ResetReassembly();
    const bool opened = port.Open();
    if (opened && debug_) {
        std::fprintf(stderr, "hostdeck %s rate %d read back %d\n", port_name_.c_str(), baudRate,
                     ReadLineRate(port.Handle()));
    }
    if (!opened) {
        openFailure = port.LastError();
        lost_port_.store(true, std::memory_order_release);
        notifier_.Notify("Failed to initialise serial port", kApplicationTitle, NoticeIcon::None);
        notifier_.Notify(openFailure, "Error", NoticeIcon::Information);
        // The first receive cannot be armed without a port; said once, not per pass.
        notifier_.Notify("Failed to setup receive of single byte", kApplicationTitle, NoticeIcon::None);
    }
    // Drops of an earlier run were reported by it.
    receive_queue_.ClaimOversize();
    receive_queue_.ClaimShortHeader();
    return opened;
}

void SerialLink::ReportHangUp(SerialPort& port) {
    pending_.Clear();
    port.Close();
    lost_port_.store(true, std::memory_order_release);
    notifier_.Notify("Serial port " + port_name_ + " was disconnected", kApplicationTitle, NoticeIcon::Warning);
}

}  // namespace hostdeck
