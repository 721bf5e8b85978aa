// A tap on a serial line for tests and benchmarks: relays bytes between a host
// (which opens HostPort()) and a board's port, and copies each direction to ptys of
// its own (one per listener), where a monitor listens as it would on a tap
// adapter's receive line.
//
// Threading: one relay thread polls the host's pty, the board's port and a wake-up
// pipe; every public call may come from the test's thread. Every wait is bounded.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_pair.h"

namespace hostdeck::test {

enum class TapDirection { HostToChip = 0, ChipToHost = 1 };

class TapRelay {
public:
    // listeners: how many taps each direction has (a monitor, a peer beside it).
    explicit TapRelay(int listeners = 1);
    ~TapRelay();
    TapRelay(const TapRelay&) = delete;
    TapRelay& operator=(const TapRelay&) = delete;

    // Opens the board's port (raw) and starts relaying; false with error.
    bool Start(const std::string& boardPort, std::string* error);
    void Stop();

    // The port the host opens in place of the board's.
    const std::string& HostPort() const { return host_.SlavePath(); }
    // The port a listener listens on for a direction.
    const std::string& TapPort(TapDirection direction, int listener = 0) const {
        return taps_[Index(direction)][listener]->SlavePath();
    }

    // The tap of a direction copies only the bytes from this offset of the
    // direction's stream on (a monitor that comes up in the middle). Before Start.
    void TapFrom(TapDirection direction, std::uint64_t offset) { tap_from_[Index(direction)] = offset; }
    // The writing end of a listener's tap, for a test that writes onto it at its own
    // pace (non-blocking; the relay writes there too while it relays).
    int TapWriteFd(TapDirection direction, int listener = 0) const {
        return taps_[Index(direction)][listener]->MasterFd();
    }
    // Writes bytes onto a direction's taps only: the host and the board never see them.
    bool InjectIntoTap(TapDirection direction, const std::vector<std::uint8_t>& bytes);
    // Closes a tap's pty: its listener sees an unplugged adapter. The line goes on.
    void UnplugTap(TapDirection direction, int listener = 0);

    // Bytes relayed in a direction so far.
    std::uint64_t Relayed(TapDirection direction) const { return relayed_[Index(direction)].load(); }
    // Bytes a tap could not take in time (a listener that stopped reading).
    std::uint64_t TapDropped() const { return tap_dropped_.load(); }

private:
    static int Index(TapDirection direction) { return static_cast<int>(direction); }
    void Run();
    // Relays what `from` has to `to` and copies it to the direction's tap. False at hang-up.
    bool Pass(int from, int to, TapDirection direction);

    PtyPair host_;
    std::vector<std::unique_ptr<PtyPair>> taps_[2];
    int board_ = -1;
    int wake_[2] = {-1, -1};
    std::uint64_t tap_from_[2] = {0, 0};
    std::atomic<std::uint64_t> relayed_[2] = {0, 0};
    std::atomic<std::uint64_t> tap_dropped_{0};
    std::mutex tap_mutex_;  // a tap's master between the relay and UnplugTap/InjectIntoTap
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace hostdeck::test
