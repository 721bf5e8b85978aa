// The virtual QZ4702 board: a chip model behind its own end of a serial line,
// run by one thread of its own.
//
// Thread safety: every public operation may be called from any thread. Control
// operations are carried out on the board thread; they return once it has done
// so and written what they made the board send (or at once when the board is not
// running). The record of received
// messages has its own lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/chip/chip_model.h"
#include "board/line/transport.h"
#include "board/sound/espeak_synthesizer.h"
#include "board/sound/sound_output.h"

namespace hostdeck::board {

struct BoardOptions {
    TransportOptions transport;
    // Scale of the chip's timings: 1 plays audio and speech for their real
    // duration, 0 (the default) answers as fast as it can; tests use a small
    // value when they need time to pass.
    double time_scale = 0.0;
    // Quiet time after the last data before the decoder reports it ran dry.
    unsigned starve_ms = 100;
    // Where the board's sound goes: "none" or empty (silent, speech timed by word
    // count), a path ending in ".wav", or an ALSA playback device ("default").
    std::string audio_out;
    // A sound device that can't be opened leaves the board silent instead of
    // failing Start.
    bool audio_optional = false;
    // What each direction's record of messages may hold (message bytes plus
    // kRecordOverheadBytes each). Past it the oldest messages go until half is
    // left, so a board left running for hours stays bounded. 0 keeps everything.
    std::size_t record_limit_bytes = std::size_t{16} << 20;
};

// What a recorded message costs beyond its bytes (its vector and the heap's bookkeeping).
inline constexpr std::size_t kRecordOverheadBytes = 64;

// Options for a board the user hears: ALSA's default device at real-time pacing
// when the device can be opened, otherwise the silent defaults.
BoardOptions AudibleBoardOptions();

class VirtualBoard {
public:
    using Message = std::vector<std::uint8_t>;

    explicit VirtualBoard(BoardOptions options = {});
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // Options take effect at the next Start (tests adjust them before starting).
    BoardOptions& Options() { return options_; }
    // Opens the line and starts the board thread; false with a message in error.
    bool Start(std::string* error = nullptr);
    // Ends the thread and closes the line. Safe to call twice.
    void Stop();
    bool Running() const;
    // The port the host opens (pty slave path, or the attached tty).
    std::string PortPath() const;

    // Faults and events for tests and demos.
    void InjectGpioEvent(unsigned port, std::uint8_t mask = 1, bool summary = false);
    void InjectCardStatus(std::uint8_t card_type);
    // The next answer to request_id carries status instead of being carried out.
    void InjectErrorStatus(std::uint16_t request_id, std::uint16_t status);
    void InjectErrorIndication(std::uint16_t status);
    // A decoder ready indication reporting samples (tests number them to follow
    // each one), and an audio pause indication.
    void InjectDecoderReady(std::uint32_t samples);
    void InjectAudioPause();
    // Silent: requests are recorded but nothing is answered or indicated.
    void SetSilent(bool silent);
    // Held: the board takes no bytes from the line until released, so what the host
    // writes backs up in the line's buffers and then in the host.
    void HoldInput(bool held);
    // Sends a header whose length field is length (below 4 or above 4196 for a
    // fault), followed by extra_bytes zero bytes.
    void InjectBadLength(std::uint16_t length, std::uint16_t id = 0, std::size_t extra_bytes = 0);
    // Sends bytes as they are.
    void SendRaw(const std::vector<std::uint8_t>& bytes);
    // Closes the board's side of the line: the host sees an unplugged adapter.
    void HangUp();
    bool HungUp() const;

    // Every message received from the host, in order (the newest within the
    // record limit; indices count from the oldest one kept).
    std::vector<Message> ReceivedMessages() const;
    std::size_t ReceivedCount() const;
    // The line rate every received byte arrived at, as runs in arrival order (the
    // newest kMaxRateRuns runs). Cleared with the received messages.
    std::vector<LineRateRun> ReceivedLineRates() const;
    static constexpr std::size_t kMaxRateRuns = 4096;
    void ClearReceived();
    // Forgets both directions' record (long runs that read none of it).
    void ClearRecord();
    // Waits until a message with id has been received at or after index from;
    // returns its index, or -1 on time-out.
    long WaitForReceived(std::uint16_t id, std::chrono::milliseconds timeout, std::size_t from = 0) const;
    // Every message sent to the host, in order.
    std::vector<Message> SentMessages() const;

private:
    void Run();
    void Post(std::function<void()> command);
    // Appends to a record under record_mutex_, dropping the oldest past the limit.
    void Record(std::vector<Message>& record, std::size_t& bytes, Message message);
    void Wake();

    BoardOptions options_;
    std::unique_ptr<BoardTransport> transport_;
    // Sound and speech outlive the chip that uses them.
    std::unique_ptr<SoundOutput> sound_;
    std::unique_ptr<EspeakSynthesizer> speech_;
    std::unique_ptr<ChipModel> chip_;
    std::thread thread_;
    int wake_fd_ = -1;
    std::string port_path_;
    bool input_held_ = false;  // board thread only

    mutable std::mutex command_mutex_;
    std::condition_variable command_done_;
    std::deque<std::function<void()>> commands_;
    std::uint64_t commands_posted_ = 0;
    std::uint64_t commands_run_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool hung_up_ = false;

    mutable std::mutex record_mutex_;
    mutable std::condition_variable record_changed_;
    std::vector<Message> received_;
    std::vector<LineRateRun> received_rates_;
    std::vector<Message> sent_;
    std::size_t received_bytes_ = 0, sent_bytes_ = 0;
    std::size_t record_limit_bytes_ = 0;  // set by Start
};

// Starts a board in this process; its PortPath() is the port for the host.
// Null with a message in error when the line cannot be opened.
std::unique_ptr<VirtualBoard> StartVirtualBoard(const BoardOptions& options, std::string* error = nullptr);

// Options of the qz4702-board executable.
struct ForegroundOptions {
    BoardOptions board;
    std::string control_socket;  // "-" reads control lines from standard input
};

// Runs the board until SIGINT or SIGTERM, printing the port path to out first.
// Returns the process exit code.
int RunBoardForeground(const ForegroundOptions& options, std::ostream& out, std::ostream& err);

}  // namespace hostdeck::board
