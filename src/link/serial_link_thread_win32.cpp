// The serial thread on Windows: WaitForMultipleObjects on the five events in their
// index order. Index 3 is an event nothing sets; the transmit-done and receive-done
// events belong to the port's overlapped write and read. Slots with nothing to wait
// for (no write under way, no port) hold that never-set event too.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "link/serial_link.h"
#include "link/serial_port.h"
#include "protocol/isc_message.h"

namespace hostdeck {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kReadsPerWake = 16;

enum EventIndex { kQueueWritten = 0, kTxDone = 1, kRxDone = 2, kUnused = 3, kTerminate = 4, kEventCount = 5 };

}  // namespace

void SerialLink::ThreadMain(int baudRate) {
    SerialPort port(port_name_, baudRate);
    std::string openFailure;
    const bool opened = OpenForRun(port, baudRate, openFailure);
    FramingReports framingReported;
    bool portLive = opened;
    bool queueLive = true;
    bool waitFailed = false;
    std::vector<std::uint8_t> input(kReadChunk);
    // Index 3, and the stand-in for every slot that has nothing to wait for.
    EventFlag never;

    auto hangUp = [&]() {
        if (!portLive) return;
        portLive = false;
        queueLive = false;  // later messages wait in the queue for a Restart
        ReportHangUp(port);
    };

    // Reads what has come and arms the next one-byte read. False when the port is lost.
    auto receive = [&]() {
        for (int reads = 0; reads < kReadsPerWake; ++reads) {
            std::size_t got = 0;
            const IoResult result = port.Read(input.data(), input.size(), got);
            if (result == IoResult::Done) {
                Trace("in", input.data(), got);
                receive_queue_.PutBytes(input.data(), got);
                ReportFramingDrops(framingReported);
                continue;
            }
            if (result == IoResult::WouldBlock) return true;
            if (result == IoResult::Failed) notifier_.Notify(port.LastError(), "Error", NoticeIcon::Information);
            return false;
        }
        return true;  // the next wake-up takes the rest; the read stays armed or completed
    };

    if (!transmit_queue_.IsEmpty()) queue_written_.Set();
    if (opened && !pending_.IsEmpty() && !Drain(port, true, openFailure)) hangUp();
    if (portLive && !receive()) {
        notifier_.Notify("Failed to setup receive of single byte", kApplicationTitle, NoticeIcon::None);
        hangUp();
    }

    for (;;) {
        HANDLE events[kEventCount];
        events[kQueueWritten] = queueLive ? queue_written_.Handle() : never.Handle();
        events[kTxDone] = portLive && port.WriteInProgress() ? port.TransmitDoneEvent() : never.Handle();
        events[kRxDone] = portLive ? port.ReceiveDoneEvent() : never.Handle();
        events[kUnused] = never.Handle();
        events[kTerminate] = terminate_.Handle();

        const DWORD ready = WaitForMultipleObjects(kEventCount, events, FALSE, INFINITE);
        poll_wakeups_.fetch_add(1, std::memory_order_relaxed);
        if (ready >= WAIT_OBJECT_0 + kEventCount) {
            if (!waitFailed) notifier_.Notify("Failed", kApplicationTitle, NoticeIcon::None);
            waitFailed = true;
            Sleep(50);  // never spin on a failing wait
            continue;
        }
        // The wait names the first signalled event; the others are checked too, in
        // index order, so none waits behind a busy one.
        auto signalled = [&](int index) {
            return ready - WAIT_OBJECT_0 == static_cast<DWORD>(index) ||
                   WaitForSingleObject(events[index], 0) == WAIT_OBJECT_0;
        };

        if (queueLive && signalled(kQueueWritten)) {
            if (!queue_written_.Consume())
                notifier_.Notify("Serial Port Thread Procedure Error : Cannot reset QUEUE_WRITTEN_EVENT",
                                 kApplicationTitle, NoticeIcon::None);
            if (!Drain(port, opened, openFailure)) hangUp();
        }
        if (portLive && events[kTxDone] != never.Handle() && signalled(kTxDone)) {
            const IoResult result = port.CollectWrite();
            if (result == IoResult::HungUp) {
                hangUp();
            } else {
                if (result == IoResult::Failed) notifier_.Notify(port.LastError(), "Error", NoticeIcon::Information);
                if (!Drain(port, true, openFailure)) hangUp();
            }
        }
        if (portLive && signalled(kRxDone) && !receive()) hangUp();
        if (signalled(kTerminate)) {
            if (!terminate_.Consume())
                notifier_.Notify("Serial Port Thread Procedure Error : Cannot reset TERMINATE_THREAD_EVENT",
                                 kApplicationTitle, NoticeIcon::None);
            break;
        }
    }
    port.Close();
}

}  // namespace hostdeck
