// Plays an ISC script (*.isc): transmits its messages, waits for the announced number of
// response bytes, pauses where the script says, and reports every step as a text line.
//
// Threading: UI thread only (or the one thread that owns the player in the CLI and tests).
// Start, Stop and Resume come from button handlers; Pump or OnMessage from the handler of
// "a message has arrived". The player holds no locks; it never blocks: every call returns
// as soon as the script waits for bytes, is paused, or has ended.
//
// Typical owner (a page):
//     ScriptPlayer player(&link, &view);
//     player.StartFile("boot.isc", &notifier);       // Run Script
//     ... on every "message arrived":
//     if (player.IsRunning()) player.Pump(); else { take the message, trace it }
//     player.Stop();    // StopScript
//     player.Resume();  // Continue
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/message_channel.h"
#include "platform/user_notifier.h"
#include "protocol/isc_message.h"
#include "scripts/script_parser.h"

namespace hostdeck {

// Owner-managed display phase (the download dialog uses it to decide what to show).
// The player sets Finished when a script reaches its end and never touches it otherwise.
enum class ScriptPhase { Idle = 0, Started = 1, Finished = 2 };

// How the last run ended.
enum class ScriptEnd {
    None,      // no script has run yet, or one is running
    Finished,  // the end of the script was reached
    Stopped,   // Stop() while running
    Failed,    // a response overshot the byte count, a malformed command, or a send failed
};

// What the owner shows. All calls happen inside the player's calls, on the owner's thread.
class ScriptView {
public:
    virtual ~ScriptView() = default;
    // One line of progress text, without line end ("*** starting script", "TX: 000c 0001 ...").
    virtual void PrintLine(const std::string& text) = 0;
    // Transmit commands sent so far out of those in the script; once at Start (0 of total),
    // then after every Transmit.
    virtual void ProgressChanged(int done, int total) {
        (void)done;
        (void)total;
    }
    // The script stopped running (after its last line was printed).
    virtual void ScriptEnded(ScriptEnd how) { (void)how; }
};

enum class ScriptStartResult {
    Started,
    AlreadyRunning,  // nothing done: a script is running or paused
    OpenFailed,      // "Can't open file <name>. <reason>" shown, caption "Error Message"
    EmptyFile,       // "The file is empty.  Cannot read an empty file." shown, caption "Warning Message"
};

class ScriptPlayer {
public:
    // Neither pointer is owned; both must outlive the player. channel may be null (nothing
    // is sent; a Transmit then fails the script).
    ScriptPlayer(MessageChannel* channel, ScriptView* view);

    // Reads the whole file and starts it. Open failures and empty files are reported through
    // notifier (may be null) and nothing is played. The file is not kept open.
    ScriptStartResult StartFile(const std::string& path, UserNotifier* notifier);
    // Starts a script held in memory (the player keeps its own copy). False while running.
    bool Start(std::string_view scriptText);

    // Running or paused: prints "*** script terminated before completion" and stops.
    void Stop();
    // At a Pause: goes on. Otherwise prints "*** attempt to resume when script not paused".
    void Resume();

    // Takes one message from the channel and handles it. False when not running or when
    // the channel had no message (then nothing happens).
    bool Pump();
    // Handles one received message (length = its total length, bytes available at message).
    // Ignored (false) when no script is running.
    bool OnMessage(std::size_t length, const std::uint8_t* message);

    bool IsRunning() const { return running_; }
    bool IsPaused() const { return running_ && waiting_ && code_ == kScriptPause; }
    bool IsWaitingForBytes() const { return running_ && waiting_ && code_ != kScriptPause; }
    std::int32_t BytesExpected() const { return expected_; }
    // 1-based script line of the command played last (the Expect being waited on, the
    // line of a script error); 0 before the first command.
    std::size_t Line() const { return line_; }

    ScriptPhase Phase() const { return phase_; }
    void SetPhase(ScriptPhase phase) { phase_ = phase; }

    int TransmitsDone() const { return transmits_done_; }
    int TransmitsTotal() const { return transmits_total_; }
    ScriptEnd LastEnd() const { return last_end_; }

    // "TX: 000c 0001 0a 0b ..." from the message's own length field; bytes beyond
    // `available` read as 0.
    static std::string TraceLine(const char* tag, const std::uint8_t* message, std::size_t available);

private:
    void Run();
    void End(ScriptEnd how);
    void Print(const std::string& text);

    MessageChannel* channel_;
    ScriptView* view_;
    std::string script_;
    ScriptParser parser_{std::string_view()};
    std::int32_t code_ = -1;
    std::int32_t expected_ = 0;
    std::size_t line_ = 0;
    bool waiting_ = false;
    bool running_ = false;
    bool in_run_ = false;
    ScriptPhase phase_ = ScriptPhase::Idle;
    ScriptEnd last_end_ = ScriptEnd::None;
    int transmits_done_ = 0;
    int transmits_total_ = 0;
    std::array<std::uint8_t, MaxMessageBytes> receive_{};
};

// Plays a script held in memory against a built-in peer that accepts every message, answers
// each wait with responses of exactly the announced size (in pieces of at most
// MaxMessageBytes, up to 64 pieces; a larger wait stops the script; a wait for 0 bytes gets
// a bare header, which overshoots it) and resumes every Pause.
// The peer gives at most 4096 responses in all: a script waiting for more is stopped.
// Returns every printed line. For checking a script without a board, and for fuzzing.
struct ScriptTranscript {
    std::vector<std::string> lines;
    ScriptEnd end = ScriptEnd::None;
    int transmits = 0;
};
ScriptTranscript PlayScriptInMemory(std::string_view scriptText);

}  // namespace hostdeck
