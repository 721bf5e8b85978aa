// The serial thread on POSIX: poll() on the events' descriptors and the port.
#include <poll.h>
#include <time.h>

#include <cerrno>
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

    auto hangUp = [&]() {
        if (!portLive) return;
        portLive = false;
        queueLive = false;  // later messages wait in the queue for a Restart
        ReportHangUp(port);
    };

    // Messages queued while no thread ran (or output left by the last run) go first.
    if (!transmit_queue_.IsEmpty()) queue_written_.Set();
    if (opened && !pending_.IsEmpty() && !Drain(port, true, openFailure)) hangUp();

    for (;;) {
        int timeoutMs = -1;
        if (finishing) {
            if (!portLive) break;  // hung up meanwhile: what is left waits for the next run
            bool lost = false;
            const auto wait = FinishOwedOutput(port, lost);
            if (lost) hangUp();
            if (!wait) break;
            timeoutMs = static_cast<int>(wait->count());
        }
        pollfd fds[kEventCount];
        const bool pending = !pending_.IsEmpty();
        // While finishing, messages put after the rate change wait for the next run.
        fds[kQueueWritten] = {queueLive && !finishing ? queue_written_.Handle() : -1, POLLIN, 0};
        fds[kTxDone] = {portLive && pending ? port.Handle() : -1, POLLOUT, 0};
        fds[kRxDone] = {portLive ? port.Handle() : -1, POLLIN, 0};
        fds[kUnused] = {-1, 0, 0};
        fds[kTerminate] = {terminate_.Handle(), POLLIN, 0};

        const int ready = ::poll(fds, kEventCount, timeoutMs);
        poll_wakeups_.fetch_add(1, std::memory_order_relaxed);
        if (ready < 0) {
            if (errno == EINTR) continue;
            if (!waitFailed) notifier_.Notify("Failed", kApplicationTitle, NoticeIcon::None);
            waitFailed = true;
            const timespec pause{0, 50 * 1000 * 1000};
            nanosleep(&pause, nullptr);  // never spin on a failing wait
            continue;
        }

        if (fds[kQueueWritten].revents & POLLIN) {
            if (!queue_written_.Consume())
                notifier_.Notify("Serial Port Thread Procedure Error : Cannot reset QUEUE_WRITTEN_EVENT",
                                 kApplicationTitle, NoticeIcon::None);
            if (!Drain(port, opened, openFailure)) hangUp();
        }
        if (portLive && (fds[kTxDone].revents & POLLOUT)) {
            if (!Drain(port, true, openFailure)) hangUp();
        }
        if (portLive && (fds[kRxDone].revents & (POLLIN | POLLHUP | POLLERR))) {
            bool lost = false;
            // Read until the port has nothing more, a bounded number of times so a
            // continuous stream never starves the other events.
            for (int reads = 0; reads < kReadsPerWake; ++reads) {
                std::size_t got = 0;
                const IoResult result = port.Read(input.data(), input.size(), got);
                if (result == IoResult::Done) {
                    Trace("in", input.data(), got);
                    receive_queue_.PutBytes(input.data(), got);
                    bytes_read_.fetch_add(got, std::memory_order_release);
                    ReportFramingDrops(framingReported);
                    continue;
                }
                if (result == IoResult::HungUp) lost = true;
                if (result == IoResult::Failed) {
                    notifier_.Notify(port.LastError(), "Error", NoticeIcon::Information);
                    lost = true;  // a port that fails reads cannot be waited on again
                }
                break;
            }
            if (lost || (fds[kRxDone].revents & (POLLHUP | POLLERR))) hangUp();
        }
        if (portLive && (fds[kRxDone].revents & POLLNVAL)) hangUp();
        if (fds[kTerminate].revents & POLLIN) {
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
    EndRunReports(framingReported);
    port.Close();
}

}  // namespace hostdeck
