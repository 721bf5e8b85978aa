#include "link/serial_link.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "link/serial_port.h"
#include "protocol/isc_message.h"

namespace hostdeck {

namespace {

// Output taken from the transmit queue ahead of the line, at most.
constexpr std::size_t kPendingFill = 64 * 1024;

// What a port may hold beyond what its driver reports: an adapter's FIFO (an FT232H
// holds 1 KiB), or what the reader of a pseudo-terminal has not read yet. A rate change
// gives the last bytes written this much line time at the old rate, since it cannot
// see them go.
constexpr std::size_t kUnseenLineBytes = 1024;
// How often a rate change asks the driver whether its output has gone.
constexpr std::chrono::milliseconds kDriverPoll{5};

// The time count bytes take on the line: start bit, 8 data bits, 2 stop bits each.
std::chrono::steady_clock::duration LineTime(std::size_t count, int baudRate) {
    if (baudRate <= 0) return {};
    const std::chrono::duration<double> seconds(static_cast<double>(count) * 11.0 / baudRate);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds);
}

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

bool SerialLink::Receive(MessageBuffer buffer, std::size_t& length) {
    std::uint64_t droppedAfter = 0;
    if (!receive_queue_.Take(buffer, length, droppedAfter)) return false;
    if (TrafficObserver* observer = observer_.load(std::memory_order_acquire)) {
        observer->MessageReceived(buffer.data(), length);
        if (droppedAfter > 0) observer->MessagesDropped(droppedAfter);
    }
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
    try {
        thread_ = std::thread(&SerialLink::ThreadMain, this, baud_rate_);
    } catch (const std::system_error& error) {
        // The system has no thread to spare: this link has no port, the program goes on.
        lost_port_.store(true, std::memory_order_release);
        notifier_.Notify("Failed to initialise serial port", kApplicationTitle, NoticeIcon::None);
        notifier_.Notify(std::string("could not start a thread: ") + error.what(), "Error", NoticeIcon::Information);
    }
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
    if (baudRate != baud_rate_ && thread_.joinable()) {
        // Everything queued so far was meant for the old rate.
        finish_through_.store(transmit_queue_.MessagesPut(), std::memory_order_relaxed);
        finish_new_rate_.store(baudRate, std::memory_order_relaxed);
        finish_requested_.store(true, std::memory_order_release);
    }
    Stop();
    finish_requested_.store(false, std::memory_order_relaxed);
    baud_rate_ = baudRate;
    Start();
}

void SerialLink::NoteWritten(std::size_t count) {
    const auto now = Clock::now();
    const auto busyUntil = std::max(now, line_free_at_) + LineTime(count, baud_rate_);
    line_free_at_ = std::min(busyUntil, now + LineTime(kUnseenLineBytes, baud_rate_));
    owed_.progress = now;
}

bool SerialLink::BeginOwedOutput(bool portLive) {
    if (!finish_requested_.exchange(false, std::memory_order_acquire)) return false;
    // Without a live port nothing goes out at the old rate; the run already said why.
    if (!portLive) return false;
    const auto now = Clock::now();
    owed_ = OwedOutput{};
    owed_.active = true;
    owed_.through = finish_through_.load(std::memory_order_relaxed);
    owed_.new_rate = finish_new_rate_.load(std::memory_order_relaxed);
    owed_.started = owed_.progress = now;
    return true;
}

std::optional<std::chrono::milliseconds> SerialLink::FinishOwedOutput(SerialPort& port, bool& hungUp) {
    hungUp = false;
    if (!Drain(port, true, std::string())) {
        hungUp = true;
        owed_.active = false;
        return std::nullopt;
    }
    const auto now = Clock::now();
    const bool handedOver =
        pending_.IsEmpty() && !port.WriteInProgress() && transmit_queue_.MessagesTaken() >= owed_.through;
    const std::size_t held = handedOver ? port.OutputQueued() : 0;
    if (handedOver && held == 0 && now >= line_free_at_) {
        owed_.active = false;
        return std::nullopt;
    }
    if (handedOver && held < owed_.held) {
        owed_.held = held;
        owed_.progress = now;
    }
    // The line time of the last bytes is bounded by kUnseenLineBytes: never a stall.
    const bool stalled = !(handedOver && held == 0) && now - owed_.progress >= kOwedOutputStall;
    if (stalled || now - owed_.started >= kOwedOutputLimit) {
        owed_.active = false;
        const std::string newRate = std::to_string(owed_.new_rate);
        notifier_.Notify("Not all output queued before the line rate changed to " + newRate +
                             " baud could be sent at " + std::to_string(baud_rate_) + " baud; the rest goes out at " +
                             newRate + " baud",
                         kApplicationTitle, NoticeIcon::Warning);
        return std::nullopt;
    }
    Clock::duration wait = line_free_at_ - now;
    if (!handedOver) wait = kOwedOutputStall - (now - owed_.progress);  // the port's readiness wakes us sooner
    if (held > 0) wait = kDriverPoll;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait);
    return std::max(ms, std::chrono::milliseconds(1));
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

std::string ReceiveOverflowText(std::uint64_t dropped) {
    return std::to_string(dropped) + (dropped == 1 ? " message" : " messages") + " from the board " +
           (dropped == 1 ? "was" : "were") + " dropped: it sent faster than they were taken";
}

std::string ReceiveOverflowLaterText(std::uint64_t dropped) {
    return std::to_string(dropped) + (dropped == 1 ? " more message" : " more messages") + " from the board " +
           (dropped == 1 ? "was" : "were") + " dropped after that: it went on sending faster than they were taken";
}

void SerialLink::ReportFramingDrops(FramingReports& reported) {
    // The first overflow episode is said at once; a flood that goes on is summed up
    // when the run ends, so a board flooding for minutes is one report, not thousands.
    if (const std::uint64_t dropped = receive_queue_.ClaimOverflow(); dropped > 0) {
        if (!reported.overflow) {
            reported.overflow = true;
            notifier_.Notify(ReceiveOverflowText(dropped), kApplicationTitle, NoticeIcon::Warning);
        } else {
            reported.overflowLater += dropped;
        }
    }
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
            port,
            [&](const std::uint8_t* bytes, std::size_t count) {
                Trace("out", bytes, count);
                NoteWritten(count);
            },
            [&](const std::string& failure) { notifier_.Notify(failure, "Error", NoticeIcon::Information); });
        if (result == IoResult::WouldBlock) return true;
        if (result == IoResult::HungUp) return false;
        // While a rate change waits, only the messages owed to the old rate are taken.
        std::size_t budget = SIZE_MAX;
        if (owed_.active) {
            const std::uint64_t taken = transmit_queue_.MessagesTaken();
            budget = owed_.through > taken ? static_cast<std::size_t>(owed_.through - taken) : 0;
        }
        pending_.Refill(transmit_queue_, kPendingFill, budget);
        if (pending_.IsEmpty()) return true;
    }
}

bool SerialLink::FinishWriteUnderWay(SerialPort& port) {
    std::size_t count = 0;
    const IoResult result = port.FinishWrite(kWriteFinishLimit, count);
    pending_.Settle(
        result, count, port.LastError(),
        [&](const std::uint8_t* bytes, std::size_t written) {
            Trace("out", bytes, written);
            NoteWritten(written);
        },
        [&](const std::string& failure) { notifier_.Notify(failure, "Error", NoticeIcon::Information); });
    return result != IoResult::HungUp;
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
    receive_queue_.ClaimOverflow();
    receive_queue_.ClaimOversize();
    receive_queue_.ClaimShortHeader();
    return opened;
}

void SerialLink::EndRunReports(FramingReports& reported) {
    // An overflow still in progress ends with the run: its count is said now.
    receive_queue_.EndOverflow();
    ReportFramingDrops(reported);
    if (reported.overflowLater > 0) {
        notifier_.Notify(ReceiveOverflowLaterText(reported.overflowLater), kApplicationTitle, NoticeIcon::Warning);
        reported.overflowLater = 0;
    }
}

void SerialLink::ReportHangUp(SerialPort& port) {
    pending_.Clear();
    port.Close();
    lost_port_.store(true, std::memory_order_release);
    notifier_.Notify("Serial port " + port_name_ + " was disconnected", kApplicationTitle, NoticeIcon::Warning);
}

}  // namespace hostdeck
