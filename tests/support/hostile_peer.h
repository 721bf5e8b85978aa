// Peers that misbehave on purpose, on loopback: a server the host connects to and a
// client of the board's TCP port, each playing a script of steps (send, flood, drip,
// never read, hold the connection open without a word, close). They speak just enough
// Telnet with COM-port control (RFC 2217) of their own to get past the opening, so
// that the fault comes where the script puts it, and nothing of the code under test.
//
// Beside them: the built programs run as children with their peak resident memory
// read from the process (VmHWM in /proc/PID/status while it runs, ru_maxrss when it
// ends), so that a flood's cost is measured, not guessed.
//
// Every wait is bounded, and a peer's own steps stop within a few milliseconds of
// Stop: a fault shows as a figure or a named failure, never as a hang.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/background_command.h"
#include "support/scratch_dir.h"

namespace hostdeck::test {

using PeerBytes = std::vector<std::uint8_t>;

// One step of a peer's script. A step that reads says so; every other step leaves
// what the other side sends unread.
struct PeerStep {
    enum class Kind {
        Send,          // bytes, as they are (no Telnet escaping: a peer may lie)
        Flood,         // bytes over and over, never reading, for time (0: until the other side goes)
        Drip,          // bytes one at a time, pause between them
        Negotiate,     // server: answer the host's RFC 2217 opening; client: open as a host, at rate
        AwaitRequest,  // read (answering the COM-port commands) until an ISC message with id arrives
        Pause,         // nothing for time (the connection is kept; nothing read)
        Hold,          // like Pause, for time (0: until Stop), but ends when the other side closes
        Close,         // close the connection now
    };
    Kind kind = Kind::Send;
    PeerBytes bytes;
    std::chrono::milliseconds time{0};
    std::uint16_t id = 0;
    std::uint32_t rate = 0;
};
using PeerScript = std::vector<PeerStep>;

PeerStep SendBytes(PeerBytes bytes);
PeerStep Flood(PeerBytes pattern, std::chrono::milliseconds time = std::chrono::milliseconds(0));
PeerStep Drip(PeerBytes bytes, std::chrono::milliseconds pause);
PeerStep Negotiate(std::uint32_t rate = 115200);
PeerStep AwaitRequest(std::uint16_t id, std::chrono::milliseconds limit = std::chrono::seconds(5));
PeerStep Pause(std::chrono::milliseconds time);
PeerStep Hold(std::chrono::milliseconds time = std::chrono::milliseconds(0));
PeerStep CloseNow();

// An ISC message: u16 length (header included), u16 id, payload; little-endian.
PeerBytes IscMessage(std::uint16_t id, const PeerBytes& payload = {});
// IAC SB COM-PORT command value IAC SE, the value escaped.
PeerBytes ComPortCommand(std::uint8_t command, const PeerBytes& value);

// What a peer did, read after it finished (or was stopped).
struct PeerReport {
    bool connected = false;
    int local_port = 0;                                  // this side's port: how the other side's log names it
    std::chrono::steady_clock::time_point connected_at;  // accepted (server) or connected (client)
    bool closed_by_other = false;                        // the other side closed or reset the connection
    bool finished = false;                               // the script ran to its end (or to the other side's close)
    std::size_t bytes_sent = 0;
    std::string failure;  // a step that could not do its work (a request never came)
};

class HostilePeer {
public:
    // A server on a free loopback port, listening now; it plays the script with the
    // first connection and refuses none (later ones wait unaccepted). telnet: the
    // reading steps take RFC 2217 commands out of the data.
    static std::unique_ptr<HostilePeer> Serve(PeerScript script, bool telnet);
    // A client of 127.0.0.1:port, connecting at once and playing the script.
    static std::unique_ptr<HostilePeer> Connect(int port, PeerScript script, bool telnet);
    ~HostilePeer();  // Stop
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    int Port() const { return port_; }
    std::string Url() const;  // rfc2217:// or socket://127.0.0.1:PORT, after telnet
    // True once the script ended (or the other side went) within the time.
    bool WaitFinished(std::chrono::milliseconds limit);
    // Ends the step in progress (within a few milliseconds), closes and joins.
    void Stop();
    PeerReport Report() const;

private:
    HostilePeer(PeerScript script, bool telnet);
    void Run(bool serve);
    bool Play(const PeerStep& step);
    bool SendAll(const std::uint8_t* data, std::size_t count, std::chrono::steady_clock::time_point deadline);
    bool ReadInto(std::chrono::steady_clock::time_point deadline);
    void DecodeTelnet();
    std::optional<PeerBytes> TakeMessage();
    bool Stopping() const { return stop_.load(); }

    PeerScript script_;
    bool telnet_;
    int listen_fd_ = -1;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    PeerReport report_;
    // Reading: raw bytes not yet decoded, decoded data, Telnet answers owed.
    PeerBytes wire_, data_;
    std::vector<std::uint8_t> answered_;  // COM-port commands answered (server)
    bool rate_answered_ = false;          // the board answered SET-BAUDRATE (client)
};

// The highest VmHWM of a running process, sampled every few milliseconds on a thread
// of its own; a process past killAboveMib is killed (SIGKILL), so that a runaway
// flood cannot take the machine.
class PeakMemoryWatch {
public:
    PeakMemoryWatch(pid_t pid, double killAboveMib);
    ~PeakMemoryWatch();
    PeakMemoryWatch(const PeakMemoryWatch&) = delete;
    PeakMemoryWatch& operator=(const PeakMemoryWatch&) = delete;

    double PeakMib() const { return peak_kib_.load() / 1024.0; }
    bool Killed() const { return killed_.load(); }
    // Reads now (the watch's own samples go on).
    void SampleNow();

private:
    pid_t pid_;
    long kill_above_kib_;
    std::atomic<long> peak_kib_{0};
    std::atomic<bool> killed_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// VmHWM of a process in KiB; 0 when it cannot be read (the process is gone).
long VmHwmKib(pid_t pid);

// A built program run to its end, with what it cost.
struct ChildRun {
    ExitStatus status;
    double seconds = 0;  // start to exit (or to the kill)
    std::chrono::steady_clock::time_point ended_at;
    double peak_mib = 0;  // the higher of the sampled VmHWM and ru_maxrss
    bool memory_killed = false;
    std::string out, err;
    std::vector<std::string> ErrLines() const;
};

// Runs BuiltTool(program) with arguments, killing it after limit or past killAboveMib.
ChildRun RunMeasured(const std::string& program, const std::string& arguments, std::chrono::milliseconds limit,
                     double killAboveMib);

// qz4702-board --listen 0 run as a child, its port read from its first line.
class BoardProcess {
public:
    BoardProcess() = default;
    ~BoardProcess();  // SIGKILL when still running
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // Starts it with extra arguments (--raw, --line-rate, ...) and waits for its URL;
    // false with error (its stderr) otherwise.
    bool Start(const std::string& arguments, double killAboveMib, std::string& error);
    int Port() const { return port_; }
    pid_t Pid() const { return command_.Pid(); }
    double PeakMib();
    bool MemoryKilled() const { return watch_ && watch_->Killed(); }
    std::vector<std::string> ErrLines() const;
    // Sends the signal and waits for the exit; nullopt when it did not end within limit (then killed).
    std::optional<double> Terminate(int signal, std::chrono::milliseconds limit);
    bool Running() const { return command_.Pid() > 0; }

private:
    ScratchDir dir_{"hostile-board"};
    BackgroundCommand command_;
    std::unique_ptr<PeakMemoryWatch> watch_;
    double final_peak_mib_ = 0;
    int port_ = 0;
};

// A well-behaved client of the board: connects (again, while it is refused or closed
// at once), opens as a host does over RFC 2217 unless raw, asks ISC_VERSION_REQ and
// waits for ISC_VERSION_RESP. Seconds from the call until the answer, or nullopt
// when none came within limit.
std::optional<double> BoardServesVersion(int port, bool raw, std::chrono::milliseconds limit);
// One attempt, no retry: connect, ask, wait for the answer within limit, close.
bool BoardServesOnce(int port, bool raw, std::chrono::milliseconds limit);

// The ISC_VERSION_RESP a good server gives, and its bytes as `send -v` prints them.
PeerBytes GoodVersionResponse();
std::string HexText(const PeerBytes& bytes);

}  // namespace hostdeck::test
