// The serial thread on Windows: WaitForMultipleObjects on the five events in their
// index order. Index 3 is an event nothing sets; the transmit-done and receive-done
// events belong to the port's overlapped write and read. Slots with nothing to wait
// for (no write under way, no port) hold that never-set event too.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "link/serial_link.h"
#include "link/serial_port.h"
#include "link/serial_thread_events.h"
#include "protocol/isc_message.h"

namespace hostdeck {

using namespace serial_thread;

void SerialLink::ThreadMain(int baudRate) {
    SerialPort port(port_name_, baudRate, &notifier_);
    std::string openFailure;
    const bool opened = OpenForRun(port, baudRate, openFailure);
    FramingReports framingReported;
    bool portLive = opened;
    bool queueLive = true;
    bool waitFailed = false;
    // Set when a rate change ends the run: the output owed to the old rate goes first.
    bool finishing = false;
    std::vector<std::uint8_t> input(kReadChunk);
    line_free_at_ = {};
    // Index 3, and the stand-in for every slot that has nothing to wait for.
    EventFlag never;

    auto hangUp = [&]() {
        if (!portLive) return;
        portLive = false;
        queueLive = false;  // later messages wait in the queue for a Restart
        ReportHangUp(port);
    };

    // Arms the one-byte read unless one is armed. A refusal after a good open is said
    // and tried again on the next pass; one that means the device went is a hang-up.
    auto armRead = [&]() {
        if (!portLive) return false;
        const IoResult result = port.ArmRead();
        if (result == IoResult::Done) return true;
        if (result == IoResult::HungUp) {
            hangUp();
            return false;
        }
        notifier_.Notify(port.LastError(), "Error", NoticeIcon::Information);
        notifier_.Notify("Failed to setup receive of single byte", kApplicationTitle, NoticeIcon::None);
        return false;
    };

    // Takes the read that completed and whatever else has come, arming the next one
    // after each. False when the port is lost.
    auto receive = [&]() {
        for (int reads = 0; reads < kReadsPerWake; ++reads) {
            std::size_t got = 0;
            const IoResult result = port.Read(input.data(), input.size(), got);
            if (result == IoResult::WouldBlock) return true;
            if (result != IoResult::Done) {
                if (result == IoResult::Failed) notifier_.Notify(port.LastError(), "Error", NoticeIcon::Information);
                return false;
            }
            Trace("in", input.data(), got);
            receive_queue_.PutBytes(input.data(), got);
            bytes_read_.fetch_add(got, std::memory_order_release);
            ReportFramingDrops(framingReported);
            if (!armRead()) return true;  // said; the next pass tries again
        }
        return true;  // the next wake-up takes the rest; the read stays armed or completed
    };

    if (!transmit_queue_.IsEmpty()) queue_written_.Set();
    if (opened && !pending_.IsEmpty() && !Drain(port, true, openFailure)) hangUp();

    for (;;) {
        DWORD timeoutMs = INFINITE;
        if (finishing) {
            if (!portLive) break;  // hung up meanwhile: what is left waits for the next run
            bool lost = false;
            const auto wait = FinishOwedOutput(port, lost);
            if (lost) hangUp();
            if (!wait) break;
            timeoutMs = static_cast<DWORD>(wait->count());
        }
        // Every pass arms the read if none is armed (while finishing, only a read that
        // completes re-arms: the short waits there would repeat a refusal many times).
        if (!finishing) armRead();
        HANDLE events[kEventCount];
        // While finishing, messages put after the rate change wait for the next run.
        events[kQueueWritten] = queueLive && !finishing ? queue_written_.Handle() : never.Handle();
        events[kTxDone] = portLive && port.WriteInProgress() ? port.TransmitDoneEvent() : never.Handle();
        events[kRxDone] = portLive ? port.ReceiveDoneEvent() : never.Handle();
        events[kUnused] = never.Handle();
        events[kTerminate] = terminate_.Handle();

        const DWORD ready = WaitForMultipleObjects(kEventCount, events, FALSE, timeoutMs);
        poll_wakeups_.fetch_add(1, std::memory_order_relaxed);
        if (ready == WAIT_TIMEOUT) continue;  // only while finishing: look at the line again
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

        if (queueLive && !finishing && signalled(kQueueWritten)) {
            if (!queue_written_.Consume())
                notifier_.Notify("Serial Port Thread Procedure Error : Cannot reset QUEUE_WRITTEN_EVENT",
                                 kApplicationTitle, NoticeIcon::None);
            if (!Drain(port, opened, openFailure)) hangUp();
        }
        // The write under way ended: the drain takes its result and writes on.
        if (portLive && events[kTxDone] != never.Handle() && signalled(kTxDone)) {
            if (!Drain(port, true, openFailure)) hangUp();
        }
        if (portLive && signalled(kRxDone) && !receive()) hangUp();
        if (signalled(kTerminate)) {
            if (!terminate_.Consume())
                notifier_.Notify("Serial Port Thread Procedure Error : Cannot reset TERMINATE_THREAD_EVENT",
                                 kApplicationTitle, NoticeIcon::None);
            if (!finishing && BeginOwedOutput(portLive)) {
                finishing = true;
                continue;
            }
            break;
        }
    }
    owed_.active = false;
    if (portLive && !FinishWriteUnderWay(port)) hangUp();
    EndRunReports(framingReported);
    port.Close();
}

}  // namespace hostdeck
