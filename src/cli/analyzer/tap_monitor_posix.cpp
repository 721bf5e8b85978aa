// The monitor's loop on POSIX: poll() on both ports, read a pass's worth from each, frame it.
#include <poll.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>

#include "cli/analyzer/tap_monitor.h"
#include "cli/analyzer/tap_recorder.h"
#include "link/serial_port.h"

namespace hostdeck::analyzer {
namespace {

struct Side {
    Side(const std::string& port, int baud, Direction direction, const MonitorRecords& records, DirectionCounts& counts,
         const bool& otherGone)
        : port(port, baud),
          recorder(direction, records, counts),
          framer(recorder),
          counts(counts),
          otherGone(otherGone) {}

    SerialPort port;
    std::chrono::steady_clock::time_point lastBytes = std::chrono::steady_clock::now();
    TapRecorder recorder;
    TapFramer framer;
    DirectionCounts& counts;
    const bool& otherGone;

    // The adapter went away: said once, the rest of the stream is finished.
    void Gone(const std::string& why) {
        recorder.Notice(std::string(recorder.Name()) + ": " + port.Name() + " is gone (" + why + ")" +
                        (otherGone ? "" : "; going on with the other side"));
        End();
        counts.gone = true;
        port.Close();
    }
    void End() {
        framer.Finish();
        counts.unfinishedBytes = framer.UnfinishedBytes();
    }
};

// Takes one read of what the port has, at most a pass's worth.
void ReadSome(Side& side, std::uint8_t* buffer, std::size_t capacity) {
    std::size_t got = 0;
    switch (side.port.Read(buffer, capacity, got)) {
        case IoResult::Done:
            side.lastBytes = std::chrono::steady_clock::now();
            side.framer.Feed(buffer, got);
            break;
        case IoResult::WouldBlock: break;
        case IoResult::HungUp: side.Gone("hung up"); break;
        case IoResult::Failed: side.Gone(side.port.LastError()); break;
    }
}

// A line this long without a byte is at rest between messages: longer than an
// adapter's latency timer holds bytes back (16 ms by default).
constexpr std::chrono::milliseconds kQuiet{50};

}  // namespace

MonitorResult RunTapMonitor(const MonitorPorts& ports, const MonitorRecords& records,
                            const std::function<bool()>& stop) {
    MonitorResult result;
    std::array<std::unique_ptr<Side>, 2> sides = {
        std::make_unique<Side>(ports.hostSide, ports.baud, Direction::HostToChip, records, result.tx, result.rx.gone),
        std::make_unique<Side>(ports.chipSide, ports.baud, Direction::ChipToHost, records, result.rx, result.tx.gone),
    };
    for (auto& side : sides) {
        if (!side->port.Open()) {
            if (records.notice) records.notice("can't open " + side->port.Name() + ": " + side->port.LastError());
            result.end = MonitorEnd::OpenFailed;
            return result;
        }
    }
    if (records.notice)
        records.notice("listening: TX on " + ports.hostSide + ", RX on " + ports.chipSide + " at " +
                       std::to_string(ports.baud) + " bit/s (Ctrl-C ends)");

    // A side that never pauses gets one read per pass, so the other side and the stop
    // flag are looked at after at most this much from it.
    std::array<std::uint8_t, kMonitorPassBytes> buffer;
    auto flushed = std::chrono::steady_clock::now();
    while (!stop()) {
        std::array<pollfd, 2> fds{};
        std::array<Side*, 2> polled{};
        nfds_t count = 0;
        for (auto& side : sides) {
            if (!side->port.IsOpen()) continue;
            fds[count] = pollfd{side->port.Handle(), POLLIN, 0};
            polled[count++] = side.get();
        }
        if (count == 0) {
            result.end = MonitorEnd::BothSidesGone;
            break;
        }
        const int ready = ::poll(fds.data(), count, kMonitorPollMs);
        if (ready < 0 && errno != EINTR) break;
        const auto now = std::chrono::steady_clock::now();
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents != 0)
                ReadSome(*polled[i], buffer.data(), buffer.size());
            else if (now - polled[i]->lastBytes >= kQuiet)
                polled[i]->framer.Idle();
        }
        if (records.out != nullptr) std::fflush(records.out);
        // The capture reaches the disk within a quarter second, as the trace file does.
        if (records.capture != nullptr && now - flushed >= std::chrono::milliseconds(250)) {
            records.capture->Flush();
            flushed = now;
        }
    }
    for (auto& side : sides) {
        if (side->port.IsOpen()) side->End();
    }
    if (records.out != nullptr) std::fflush(records.out);
    return result;
}

}  // namespace hostdeck::analyzer
