/*
 * Plays a script through a MessageChannel and reports each step to a ScriptView. Start copies the
 * text, counts its Transmit commands with a separate parser and calls Run, which pulls commands
 * until one makes the player wait (Expect, ExpectFile, Pause) or the script ends. OnMessage and
 * Resume clear the wait and call Run again; End records the outcome for LastEnd. running_,
 * waiting_ and code_ together form the player's state. PlayScriptInMemory drives the same player
 * with a peer that accepts every send and makes up each expected response.
 */
#include "scripts/script_player.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/trace_file.h"
#include "platform/host_files.h"
#include "platform/os_files.h"

namespace hostdeck {
namespace {

// Reads a whole file; false with errno-style code on failure.
bool ReadWholeFile(const std::string& path, std::string& contents, int& error) {
    // A negative descriptor counts as failure, with errno taken as its cause.
    const int fd = OpenForReading(path);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
        ::close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        ::close(fd);
        return false;
    }
    contents.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A read interrupted by a signal is retried, not treated as an error.
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        contents.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Counts with a second parser; a script ending in an Error counts only the Transmits before it, so
// the progress total stops there.
int CountTransmits(std::string_view text) {
    ScriptParser scan(text);
    int total = 0;
    for (;;) {
        const ScriptCommand c = scan.Next();
        if (c.kind == ScriptCommandKind::End || c.kind == ScriptCommandKind::Error) return total;
        if (c.kind == ScriptCommandKind::Transmit) ++total;
    }
}

}  // namespace

ScriptPlayer::ScriptPlayer(MessageChannel* channel, ScriptView* view) : channel_(channel), view_(view) {}

namespace {

// Hex by hand: every message of a script run is traced, and snprintf was most of the cost.
void AppendHex(std::string& line, unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Writes exactly digits hex characters, most significant first: 0x0c with 4 digits gives
    // "000c".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) line.push_back(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::string ScriptPlayer::TraceLine(const char* tag, const std::uint8_t* message, std::size_t available) {
    std::uint8_t m[10] = {};
    // At most 10 bytes are copied into a zeroed buffer, so a short or null message reads as zeros.
    if (message != nullptr) std::memcpy(m, message, std::min(available, sizeof m));
    const unsigned length = ReadU16(m);
    std::string line(tag);
    line.reserve(line.size() + 40);
    line += ": ";
    AppendHex(line, length, 4);
    line.push_back(' ');
    AppendHex(line, ReadU16(m + 2), 4);
    // Byte fields run from offset 4 up to the message's own length, capped at offset 9: a length
    // of 6 shows two bytes, a length of 12 shows six and then " ...".
    for (unsigned i = 4; i < length && i < 10; ++i) {
        line.push_back(' ');
        AppendHex(line, m[i], 2);
    }
    if (length > 10) line += " ...";
    return line;
}

void ScriptPlayer::Print(const std::string& text) {
    if (view_ != nullptr) view_->PrintLine(text);
    TraceScriptProgress(text);
}

ScriptStartResult ScriptPlayer::StartFile(const std::string& path, UserNotifier* notifier) {
    if (running_) return ScriptStartResult::AlreadyRunning;
    std::string contents;
    int error = 0;
    if (!ReadWholeFile(path, contents, error)) {
        if (notifier != nullptr) notifier->Notify(OpenFailureText(path, error), kOpenFailureCaption, NoticeIcon::Error);
        return ScriptStartResult::OpenFailed;
    }
    if (contents.empty()) {
        if (notifier != nullptr)
            notifier->Notify("The file is empty.  Cannot read an empty file.", "Warning Message", NoticeIcon::Warning);
        return ScriptStartResult::EmptyFile;
    }
    Start(contents);
    return ScriptStartResult::Started;
}

bool ScriptPlayer::Start(std::string_view scriptText) {
    if (running_) return false;
    // The parser views script_, so the player's copy is made first and the parser rebuilt over it.
    script_.assign(scriptText);
    parser_ = ScriptParser(script_);
    transmits_total_ = CountTransmits(script_);
    transmits_done_ = 0;
    code_ = -1;
    expected_ = 0;
    line_ = 0;
    waiting_ = false;
    running_ = true;
    last_end_ = ScriptEnd::None;
    Print("*** starting script");
    if (view_ != nullptr) view_->ProgressChanged(0, transmits_total_);
    // The script runs at once and may finish or fail before Start returns.
    Run();
    return true;
}

void ScriptPlayer::End(ScriptEnd how) {
    running_ = false;
    last_end_ = how;
    if (view_ != nullptr) view_->ScriptEnded(how);
}

void ScriptPlayer::Stop() {
    if (!running_) return;
    Print("*** script terminated before completion");
    End(ScriptEnd::Stopped);
}

void ScriptPlayer::Resume() {
    // Tests the last command code, not running_: after a Stop at a Pause this passes, but Run then
    // does nothing because running_ is false.
    if (code_ != kScriptPause) {
        Print("*** attempt to resume when script not paused");
        return;
    }
    waiting_ = false;
    Run();
}

void ScriptPlayer::Run() {
    // A hook may call back into the player (Stop from PrintLine, a peer answering inside
    // Send); the outer loop then carries on from the new state.
    if (in_run_) return;
    in_run_ = true;
    while (!waiting_ && running_) {
        const ScriptCommand c = parser_.Next();
        // code_ and line_ follow every command, End and Error included; IsPaused and
        // IsWaitingForBytes read them.
        code_ = c.code;
        line_ = c.line;
        switch (c.kind) {
            case ScriptCommandKind::End:
                running_ = false;
                phase_ = ScriptPhase::Finished;
                Print("*** script finished");
                End(ScriptEnd::Finished);
                break;
            case ScriptCommandKind::Error: {
                Print("*** script error at line " + std::to_string(c.line) + ": " + c.text + " - ending script");
                End(ScriptEnd::Failed);
                break;
            }
            case ScriptCommandKind::Expect:
            case ScriptCommandKind::ExpectFile:
                // A count of 0 waits too: the next response overshoots it and ends the script.
                expected_ = c.count;
                waiting_ = true;
                break;
            case ScriptCommandKind::Transmit: {
                const auto count = static_cast<std::size_t>(c.count);
                if (count > 0) {
                    std::uint8_t bytes[kScriptMaxTransmitBytes];
                    // The parser refuses counts above kScriptMaxTransmitBytes, so the local buffer
                    // holds them.
                    std::memcpy(bytes, parser_.TransmitBytes(), count);
                    if (channel_ == nullptr || !channel_->Send(bytes, count)) {
                        Print("*** could not transmit message - ending script");
                        End(ScriptEnd::Failed);
                        // This leaves the switch, so a failed send is not counted as done; the
                        // loop then stops because End cleared running_.
                        break;
                    }
                    Print(TraceLine("TX", bytes, count));
                }
                // A Transmit with no bytes still counts toward progress.
                ++transmits_done_;
                if (view_ != nullptr) view_->ProgressChanged(transmits_done_, transmits_total_);
                break;
            }
            case ScriptCommandKind::Echo: Print("***" + c.text); break;
            case ScriptCommandKind::Pause: waiting_ = true; break;
            case ScriptCommandKind::Header:
            case ScriptCommandKind::FileName:
            case ScriptCommandKind::NoOp: break;
        }
    }
    in_run_ = false;
}

bool ScriptPlayer::Pump() {
    if (!running_ || channel_ == nullptr) return false;
    std::size_t length = 0;
    if (!channel_->Receive(receive_, length)) return false;
    // The length is clipped to the buffer, so OnMessage never reads past receive_.
    OnMessage(std::min(length, receive_.size()), receive_.data());
    return true;
}

bool ScriptPlayer::OnMessage(std::size_t length, const std::uint8_t* message) {
    if (!running_) return false;
    // Bytes count only during an Expect or ExpectFile wait; at a Pause a message is traced and
    // reported, and the script carries on.
    if (waiting_ && (code_ == kScriptExpect || code_ == kScriptExpectFile)) {
        Print(TraceLine("RX", message, length));
        // 64-bit values keep the comparison exact. Expecting 20, a 12-byte message leaves 8; an
        // 8-byte one then resumes Run, while a 10-byte one fails the script.
        const auto expected = static_cast<std::int64_t>(expected_);
        const auto got = static_cast<std::int64_t>(length);
        if (got < expected) {
            expected_ = static_cast<std::int32_t>(expected - got);
        } else if (got == expected) {
            expected_ = 0;
            waiting_ = false;
            Run();
        } else {
            Print("*** unexpected number of bytes received - ending script");
            End(ScriptEnd::Failed);
        }
        return true;
    }
    Print(TraceLine("  ", message, length));
    Print("*** unexpected message received");
    return true;
}

namespace {

// Every send succeeds and no message ever arrives, so all responses come from the loop in
// PlayScriptInMemory.
class AcceptingChannel : public MessageChannel {
public:
    bool Send(const std::uint8_t*, std::size_t) override { return true; }
    bool Receive(MessageBuffer, std::size_t&) override { return false; }
    void SetReceiveOwner(ReceiveOwner*) override {}
};

class CollectingView : public ScriptView {
public:
    explicit CollectingView(ScriptTranscript& transcript) : transcript_(transcript) {}
    void PrintLine(const std::string& text) override { transcript_.lines.push_back(text); }
    void ProgressChanged(int done, int) override { transcript_.transmits = done; }

private:
    ScriptTranscript& transcript_;
};

}  // namespace

ScriptTranscript PlayScriptInMemory(std::string_view scriptText) {
    constexpr std::int64_t kMaxPieces = 64;
    // Many large waits would otherwise cost a line and a message each, thousands per script.
    constexpr int kMaxResponses = 4096;
    int responses = 0;
    ScriptTranscript transcript;
    AcceptingChannel channel;
    CollectingView view(transcript);
    ScriptPlayer player(&channel, &view);
    std::array<std::uint8_t, MaxMessageBytes> message{};
    player.Start(scriptText);
    while (player.IsRunning()) {
        if (player.IsPaused()) {
            player.Resume();
            continue;
        }
        if (!player.IsWaitingForBytes()) break;
        std::int64_t remaining = player.BytesExpected();
        if (remaining == 0) {
            // Nothing fits a wait for no bytes: the board's next answer, a bare header, overshoots it.
            if (++responses > kMaxResponses) {
                player.Stop();
                break;
            }
            // The message's own length field is set, so its RX trace shows the size delivered.
            WriteU16(message.data(), static_cast<std::uint16_t>(IscHeaderBytes));
            player.OnMessage(IscHeaderBytes, message.data());
            continue;
        }
        // Checked before any piece is sent: a wait above 64 full messages stops the script.
        if (remaining > kMaxPieces * static_cast<std::int64_t>(MaxMessageBytes)) {
            player.Stop();
            break;
        }
        // A wait of two and a half MaxMessageBytes gets two full pieces and a half one; the last
        // meets the count exactly and resumes Run, which may start a new wait for the outer loop.
        while (remaining > 0 && player.IsRunning()) {
            // The limit counts responses across the whole run, not per wait.
            if (++responses > kMaxResponses) {
                player.Stop();
                break;
            }
            const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(remaining, MaxMessageBytes));
            WriteU16(message.data(), static_cast<std::uint16_t>(piece));
            player.OnMessage(piece, message.data());
            remaining -= static_cast<std::int64_t>(piece);
        }
    }
    transcript.end = player.LastEnd();
    return transcript;
}

}  // namespace hostdeck
