// The board's end of the serial line: the master side of a pseudo-terminal pair
// (or a real tty it attaches to, or a TCP port a host reaches over the network),
// with optional line-rate emulation and an FTDI-style latency timer on the way out.
//
// What a host can make it hold is bounded both ways (kMaxPendingInput received,
// kMaxUnsentOutput to send): the board reads no more while the first is reached,
// and hands the chip no more requests while the second is.
//
// HOSTDECK_DEBUG set in the environment prints a hex trace of the bytes in and
// out to stderr.
//
// Thread safety: a BoardTransport is used by the board thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "board/chip/chip_types.h"
#include "board/line/network_line.h"

namespace hostdeck::board {

struct TransportOptions {
    std::string attach_path;  // empty: open a new pseudo-terminal pair
    bool line_rate = false;   // pace bytes as 11 bits each at baud
    unsigned baud = 0;        // 0: follow the rate the host set on the port
    unsigned latency_ms = 0;  // hold replies shorter than 62 bytes this long
    bool listen = false;      // serve the line on a TCP port (network) instead of a pty
    NetworkLineOptions network;
};

// The rate the line is paced at when neither the host nor --baud set one.
inline constexpr unsigned kDefaultLineRate = 115200;

// Received bytes the chip has not yet taken (the line's queue plus what the board
// holds cut into messages): the line is not read while they are at this bound, so
// the host's writes wait in the socket or the pty.
inline constexpr std::size_t kMaxPendingInput = std::size_t{64} << 10;
// Answers not yet taken by the host (queued for their paced time, or written and
// not yet taken): the board hands the chip nothing more while they are at this bound.
inline constexpr std::size_t kMaxUnsentOutput = kMaxUnsentAnswers;

// A run of received bytes that came in while the line was set to one rate (the
// rate the host last set on the port, read as the bytes were read; 0 when the line
// cannot say).
struct LineRateRun {
    unsigned rate = 0;
    std::size_t bytes = 0;
    bool operator==(const LineRateRun& other) const { return rate == other.rate && bytes == other.bytes; }
};

// Adds count bytes at rate to runs, extending the last run when the rate is the same.
void AppendLineRate(std::vector<LineRateRun>& runs, unsigned rate, std::size_t count);

class BoardTransport {
public:
    BoardTransport() = default;
    ~BoardTransport();
    BoardTransport(const BoardTransport&) = delete;
    BoardTransport& operator=(const BoardTransport&) = delete;

    // Opens the pty pair or attaches to the tty; false with a message in error.
    bool Open(const TransportOptions& options, std::string& error);
    // Closes everything; the host's side of a pty sees a hang-up.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // The path the host opens (the pty slave, or the attached tty), or the URL of
    // the TCP port (rfc2217://ADDRESS:PORT or socket://ADDRESS:PORT).
    const std::string& PortPath() const { return port_path_; }

    // Reads what the line has, as far as InputRoom allows; bytes become available
    // to TakeInput when their paced arrival time has come. Returns false when the
    // line is gone.
    bool ReadAvailable(Clock::time_point now);
    // What the board holds of taken input not yet handed to the chip (counts
    // against kMaxPendingInput).
    void SetBacklog(std::size_t bytes) { backlog_ = bytes; }
    std::size_t InputRoom() const;
    // Answers not yet taken by the host; the board gives the chip no more requests
    // while they are at kMaxUnsentOutput.
    std::size_t Unsent() const;
    bool OutputFull() const { return Unsent() >= kMaxUnsentOutput; }
    // Before polling Fd(): whether input is wanted at all; returns the events to poll for.
    short PrepareWait(bool take_input);
    // Changes when a new client is served over the network: the line then starts
    // afresh (no bytes, answers or pacing of the one before).
    std::uint64_t LineGeneration() const { return generation_; }
    // Received bytes whose arrival time has come; rates (may be null) gets the line
    // rate each of them arrived at.
    // Appends to out.
    void TakeInput(Clock::time_point now, std::vector<std::uint8_t>& out, std::vector<LineRateRun>* rates = nullptr);

    // Queues bytes for the host; they leave at their paced time.
    void Queue(const std::uint8_t* bytes, std::size_t count, Clock::time_point now);
    // Writes whatever is due. Returns false when the line is gone.
    bool Flush(Clock::time_point now);
    bool WantsWrite() const;
    // True while no host has the pty's slave side open (or no client is connected).
    bool PeerAbsent() const;

    // The earliest moment something is due (input release, output release).
    Clock::time_point NextDeadline() const;

private:
    // Bytes for the host and when they are due.
    struct Chunk {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    Clock::duration ByteTime(std::size_t count) const;
    Clock::duration ByteTimeAt(std::size_t count, unsigned line_rate) const;
    bool ReadNetwork(Clock::time_point now);
    void FreshLine();
    void FlushNetwork(Clock::time_point now);
    void Trace(const char* direction, const std::uint8_t* bytes, std::size_t count) const;
    unsigned CurrentBaud() const;
    unsigned PacingRate(unsigned line_rate) const;
    // The rate set on the line now (a pty pair shares one termios), 0 when unknown.
    unsigned LineRate() const;

    TransportOptions options_;
    bool debug_ = false;
    int fd_ = -1;  // the network line's poll descriptor when there is one
    std::unique_ptr<NetworkLine> network_;
    std::string port_path_;
    // Received bytes wait in one buffer (kept, not reallocated per read), a mark
    // per read saying when they are due and at what rate they came.
    struct InputMark {
        Clock::time_point due;
        std::size_t count = 0;
        unsigned rate = 0;
    };
    void AddInput(const std::uint8_t* bytes, std::size_t count, unsigned rate, Clock::time_point due);
    std::deque<InputMark> input_;
    std::vector<std::uint8_t> input_buffer_;
    std::size_t input_taken_ = 0;  // bytes at the front of input_buffer_ already taken
    std::size_t input_bytes_ = 0;
    std::vector<TelnetDataRun> runs_;  // kept between reads for its capacity
    std::size_t backlog_ = 0;
    bool take_input_ = true;
    Clock::time_point input_free_{};
    std::deque<Chunk> output_;
    std::size_t output_bytes_ = 0;
    Clock::time_point output_free_{};
    std::vector<std::uint8_t> writing_;  // bytes handed to write() but not yet taken
    std::uint64_t clients_seen_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace hostdeck::board
