// The one link to the board: a serial thread that owns the port, a TransmitQueue
// the pages put whole messages into, and a ReceiveQueue that reassembles what the
// port delivers and announces each message to the current receive owner.
//
// Threading contract:
// - Send may be called from any thread. Receive, SetReceiveOwner, Stop, Restart and
//   destruction belong to the owning (user-interface) thread; HasLostPort, the drop
//   counters and PollWakeups may be read from any thread.
// - The serial thread touches only the two queues (each with its own lock; never
//   both at once), its own port and pending-output buffer, and the notifier. It
//   never waits for the owning thread.
// - ReceiveOwner::MessageArrived and UserNotifier::Notify are called on the serial
//   thread: they must only post or record, never block. SetReceiveOwner waits for a
//   MessageArrived in progress, so once it returns the old owner may be destroyed.
// - Stop blocks until the serial thread has ended: at once between two reads (a read
//   takes one bounded receive, whatever the peer sends), or when an open is under way
//   after it (a network port's open is bounded by its connect and negotiation limits);
//   a Restart at a new rate first waits, bounded, for the output owed to the old rate. The receive owner must
//   outlive the link or be replaced (SetReceiveOwner) before it goes.
//
// Serial thread (serial_link_thread_posix.cpp): it waits with poll() on, in index
// order, QUEUE_WRITTEN_EVENT (0), the port becoming writable while output is pending
// (1, transmit done), the port readable (2, receive done; every available byte is
// read at once and fed to the receive queue under one lock), nothing (3),
// TERMINATE_THREAD_EVENT (4). Queued messages are taken into a pending-output
// buffer and written without blocking, in put order. Output still pending at Stop is
// written first by the next run (on Windows a write under way at Stop gets up to
// kWriteFinishLimit to end, and what it did not carry stays pending); a message half
// received when a run ends is forgotten by the next. A Restart that changes the rate
// lets the ending run write, at the old rate, every message queued before the call
// (see Restart). On Windows
// (serial_link_thread_win32.cpp) it waits on five events with WaitForMultipleObjects
// in the same order: 1 and 2 are the port's overlapped write and one-byte read, 3 is
// an event nothing sets. Only what a write's overlapped result says went out counts
// as sent. A read the system refuses to arm is said (the system's text, "Failed to
// setup receive of single byte") and armed again on the next pass.
//
// Failures: a serial thread the system cannot start is a port that cannot be opened
// ("Failed to initialise serial port", "could not start a thread: ..."); messages
// wait in the transmit queue for a Restart. A port that cannot be opened is reported once ("Failed to initialise
// serial port", the system's text, "Failed to setup receive of single byte"); each
// message sent afterwards brings the system's text of the failed write. Without
// permission for the port the system's text carries a hint (the dialout group). A
// write that fails otherwise drops only its own message, reported once; the rest is
// sent. A hang-up (unplugged adapter) is reported once; the thread then waits only
// for Stop, output pending at that moment is discarded, later messages wait in the
// transmit queue for a Restart, and HasLostPort() is true. A received message
// above MaxMessageBytes is skipped whole, and a header whose length field is below
// 4 is dropped; each kind is counted and reported once per run.
// The receive queue is bounded (kReceiveQueueMessages, kReceiveQueueBytes): a board
// that sends faster than the owner takes loses the messages that find it full. The
// first such episode of a run is reported with its count ("N messages from the board
// were dropped: ..."), when a message finds room again or the run ends; the drops of
// later episodes are reported once, as a total, when the run ends. The traffic
// observer hears of every gap right after the message it follows.
//
// HOSTDECK_DEBUG set in the environment prints the line rate the port reports
// after opening and a hex trace of the bytes in and out to stderr.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/message_channel.h"
#include "link/message_queue.h"
#include "link/pending_output.h"
#include "link/traffic_observer.h"
#include "platform/event_flag.h"
#include "platform/user_notifier.h"

namespace hostdeck {

class SerialPort;

// The report of the first overflow episode of the receive queue in a run, and of
// the total of the later ones.
std::string ReceiveOverflowText(std::uint64_t dropped);
std::string ReceiveOverflowLaterText(std::uint64_t dropped);

class SerialLink : public MessageChannel {
public:
    // Starts the serial thread, which opens the port at baudRate.
    SerialLink(ReceiveOwner* owner, std::string portName, int baudRate, UserNotifier& notifier);
    // Stops the serial thread if it still runs; queued messages are discarded.
    ~SerialLink() override;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Queues one whole message: 4..MaxMessageBytes bytes whose length field equals
    // length. False (nothing queued) otherwise.
    bool Send(const std::uint8_t* bytes, std::size_t length) override;
    bool Receive(MessageBuffer buffer, std::size_t& length) override;
    void SetReceiveOwner(ReceiveOwner* owner) override;
    std::size_t WaitingCount() const override { return receive_queue_.Count(); }
    // Shows every message Send queues and Receive hands out to observer (null: none),
    // on the calling thread. Any thread; the observer must outlive the link or be reset.
    void SetTrafficObserver(TrafficObserver* observer) { observer_.store(observer, std::memory_order_release); }

    // Ends the serial thread and waits for it; the port is closed afterwards.
    void Stop();
    // Stop, then a fresh serial thread at the new rate. Both queues keep their
    // contents; the receive owner stays. When the rate changes, the running thread
    // first writes every message queued before the call and waits for the line to
    // carry it at the old rate (what the driver holds, plus the line time of the
    // last bytes an adapter or a pseudo-terminal's reader may still hold). It gives
    // up when the line takes nothing for kOwedOutputStall or after kOwedOutputLimit:
    // then it says so once, and the rest goes out at the new rate.
    void Restart(int baudRate);
    static constexpr std::chrono::milliseconds kOwedOutputStall{2000};
    static constexpr std::chrono::milliseconds kOwedOutputLimit{30000};
    // How long the end of a run waits for a write under way (Windows) before it
    // cancels it; what it did not carry goes out first in the next run.
    static constexpr std::chrono::milliseconds kWriteFinishLimit{1000};

    // True when the current run could not open its port or the port hung up.
    bool HasLostPort() const { return lost_port_.load(std::memory_order_acquire); }
    const std::string& PortName() const { return port_name_; }
    int BaudRate() const { return baud_rate_; }
    std::uint64_t OversizeDropped() const { return receive_queue_.OversizeDropped(); }
    std::uint64_t ShortHeadersDropped() const { return receive_queue_.ShortHeadersDropped(); }
    // Messages dropped because the receive queue was full (the owner took too slowly).
    std::uint64_t OverflowDropped() const { return receive_queue_.OverflowDropped(); }
    // How often the serial thread has woken from its wait (diagnostics).
    std::uint64_t PollWakeups() const { return poll_wakeups_.load(std::memory_order_relaxed); }
    // Bytes read from the port and handed to the receive queue, over every run
    // (diagnostics; tests wait on it for the serial thread to have read what was sent).
    std::uint64_t BytesRead() const { return bytes_read_.load(std::memory_order_acquire); }

private:
    void Start();
    // The serial thread; one form per OS (serial_link_thread_*.cpp).
    void ThreadMain(int baudRate);
    // What every run does first, on every OS: an empty reassembler, the port opened
    // (its failure said once, as three notices), earlier framing drops claimed.
    // openFailure gets the system's text when the port did not open.
    bool OpenForRun(SerialPort& port, int baudRate, std::string& openFailure);
    // The port hung up: pending output dropped, the port closed, said once.
    void ReportHangUp(SerialPort& port);
    // Before the port closes: gives the write under way up to kWriteFinishLimit to end
    // and keeps pending what it did not carry. False when the port hung up.
    bool FinishWriteUnderWay(SerialPort& port);
    // Writes pending output and refills it from the transmit queue until the line
    // is full or nothing is left. Returns false when the port hung up.
    bool Drain(SerialPort& port, bool portOpen, const std::string& openFailure);
    struct FramingReports {
        bool oversize = false;
        bool shortHeader = false;
        bool overflow = false;            // the run's first overflow episode was said
        std::uint64_t overflowLater = 0;  // drops of its later episodes, said as one total
    };
    // Each kind of framing drop is reported once per run. The first overflow episode
    // of the receive queue is said with its count when it ends; a board that goes on
    // flooding gets one more report, the total of the later episodes, when the run ends.
    void ReportFramingDrops(FramingReports& reported);
    // The last thing a run does before closing its port.
    void EndRunReports(FramingReports& reported);
    void Trace(const char* direction, const std::uint8_t* bytes, std::size_t count) const;
    // The line is busy carrying count more bytes at the run's rate.
    void NoteWritten(std::size_t count);

    // Serial thread, when a Restart that changes the rate ends the run: true when
    // there is output owed to the old rate to finish (the port must be live).
    bool BeginOwedOutput(bool portLive);
    // Writes what the line takes of the owed output and says how long to wait before
    // looking again; nullopt once the run may end (everything owed has gone out, or
    // the wait gave up and said so). hungUp is set when the port went away.
    std::optional<std::chrono::milliseconds> FinishOwedOutput(SerialPort& port, bool& hungUp);

    const std::string port_name_;
    int baud_rate_;
    UserNotifier& notifier_;
    EventFlag queue_written_;
    EventFlag terminate_;
    TransmitQueue transmit_queue_;
    ReceiveQueue receive_queue_;
    std::thread thread_;
    std::atomic<bool> lost_port_{false};
    std::atomic<std::uint64_t> poll_wakeups_{0};
    std::atomic<std::uint64_t> bytes_read_{0};
    std::atomic<TrafficObserver*> observer_{nullptr};
    const bool debug_;

    // A Restart at a new rate asks the ending run to write first the messages put
    // before it (up to the count finish_through_, in MessagesPut terms).
    std::atomic<bool> finish_requested_{false};
    std::atomic<std::uint64_t> finish_through_{0};
    std::atomic<int> finish_new_rate_{0};

    // Serial thread only (handed over between runs by join and thread start).
    PendingOutput pending_;
    using Clock = std::chrono::steady_clock;
    // When the line will have carried everything written so far, as far as we know.
    Clock::time_point line_free_at_{};
    struct OwedOutput {
        bool active = false;
        std::uint64_t through = 0;  // messages owed: those put before this count
        int new_rate = 0;
        Clock::time_point started{};
        Clock::time_point progress{};  // the line last took bytes
        std::size_t held = SIZE_MAX;   // what the driver held when last asked
    };
    OwedOutput owed_;
};

}  // namespace hostdeck
