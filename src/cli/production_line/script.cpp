// script run on many boards: one ScriptPlayer per board, every player fed by the
// driving thread as its board's messages arrive.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/message_wait.h"
#include "cli/production_line/display.h"
#include "cli/production_line/report.h"
#include "cli/production_line/run.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "scripts/script_player.h"

namespace hostdeck::cli {
namespace {

// Messages one board may hand over per pass, so a board that floods cannot keep the
// driving thread from the others.
constexpr int kMessagesPerPass = 256;

// One board's run: an optional version request, then the script through its own player.
class ScriptBoard : public ScriptView {
public:
    // The player gets the board as its channel and this object as its view, so its printed lines
    // and progress come back here. run and script are held by reference and must outlive the
    // board.
    ScriptBoard(std::size_t index, FleetBoard& board, BoardDisplay& display, const ManyBoardScript& run,
                const std::string& script)
        : index_(index),
          board_(board),
          display_(display),
          run_(run),
          script_(script),
          player_(&board, this),
          expect_(run.timeout, run.fleet.baud) {
        outcome_.port = board.Port();
    }

    // begun_ is the start of the board's elapsed seconds. deadline_ matters only while the version
    // answer is awaited. Without --check-version the script starts at once.
    void Begin(Clock::time_point now) {
        begun_ = now;
        deadline_ = now + run_.timeout;
        if (!run_.checkVersion) {
            StartScript(now);
            return;
        }
        phase_ = Phase::Version;
        // A header-only request: FrameMessage gets no payload, so the whole message is
        // IscHeaderBytes long.
        std::array<std::uint8_t, IscHeaderBytes> request{};
        FrameMessage(ISC_VERSION_REQ, nullptr, 0, request.data());
        board_.Send(request.data(), request.size());
        display_.Progress(index_, 0, 0, "asking its version");
    }

    // Notices from the link are shown before any message of this pass.
    void Service(Clock::time_point now) {
        for (const std::string& notice : board_.TakeNotices()) display_.Line(index_, notice);
        if (phase_ == Phase::Version) ServiceVersion(now);
        if (phase_ == Phase::Script) ServiceScript(now);
    }

    // Ctrl-C: the player stops the script the way the Stop button does.
    void Interrupt() {
        // A board that has already ended keeps its outcome. The line is read before Stop so the
        // outcome names where the script was; before the script starts it is 0.
        if (phase_ == Phase::Done) return;
        const std::size_t line = player_.Line();
        if (player_.IsRunning()) player_.Stop();
        End(BoardResult::Stopped, phase_ == Phase::Script ? line : 0, "interrupted");
    }

    bool Active() const { return phase_ != Phase::Done; }
    // When the driving thread must look again: at once while messages wait.
    Clock::time_point Deadline() const {
        if (backlog_) return Clock::time_point{};
        return phase_ == Phase::Script ? expect_.End() : deadline_;
    }
    const BoardOutcome& Outcome() const { return outcome_; }

    // The last printed line is kept because a script error or byte-count failure is reported in
    // the player's own words.
    void PrintLine(const std::string& text) override {
        last_line_ = text;
        board_.TraceProgress(text);
        display_.Line(index_, text);
    }
    // Kept so that End can redraw the board's progress with its final counts.
    void ProgressChanged(int done, int total) override {
        done_ = done;
        total_ = total;
        display_.Progress(index_, done, total, "running");
    }

private:
    enum class Phase { Version, Script, Done };

    // Serviced at once, so a leading Pause is resumed and the first Expect is followed before the
    // next pass.
    void StartScript(Clock::time_point now) {
        phase_ = Phase::Script;
        player_.Start(script_);
        ServiceScript(now);
    }

    // The player's wait, followed after each of its steps.
    void FollowExpect(Clock::time_point now) {
        // The bytes sent so far let the deadline add the line time of what was sent before the
        // Expect.
        expect_.Follow(player_.IsWaitingForBytes(), player_.Line(), player_.BytesExpected(), board_.BytesSent(), now);
    }

    // Takes one message unless this pass has had its share.
    bool TakeMessage(int& taken, std::size_t& length) {
        if (taken == kMessagesPerPass) {
            backlog_ = true;  // the next pass comes at once
            return false;
        }
        ++taken;
        return board_.Receive(buffer_, length);
    }

    // Messages other than the version response are only shown as traces. The id is read only once
    // the message holds a full header.
    void ServiceVersion(Clock::time_point now) {
        std::size_t length = 0;
        backlog_ = false;
        // The version request's deadline counts from its send; other messages do not move it.
        for (int taken = 0; now < deadline_ && TakeMessage(taken, length);) {
            const std::size_t got = std::min(length, buffer_.size());
            const std::string trace = TraceText(buffer_.data(), got, false);
            if (got >= IscHeaderBytes && MessageIdOf(buffer_.data()) == ISC_VERSION_RESP) {
                outcome_.version = trace;
                display_.Line(index_, "version: " + trace);
                // The script starts in this same pass and takes the remaining messages itself.
                StartScript(now);
                return;
            }
            display_.Line(index_, trace);
        }
        // A lost port is reported before a timeout, so a board whose port vanished is not counted
        // as silent.
        if (board_.HasLostPort()) {
            End(BoardResult::LostPort, 0, LostPortText());
        } else if (now >= deadline_) {
            End(BoardResult::NoAnswer, 0, "no answer to the version request within " + TimeoutText());
        }
    }

    void ServiceScript(Clock::time_point now) {
        // The wait state, announced count and line are read before OnMessage because they describe
        // the Expect that the message answers.
        ResumeAtPause(now);
        std::size_t length = 0;
        backlog_ = false;
        for (int taken = 0; player_.IsRunning() && !expect_.Passed(now) && TakeMessage(taken, length);) {
            const bool waiting = player_.IsWaitingForBytes();
            const std::int64_t expected = player_.BytesExpected();
            const std::size_t line = player_.Line();
            player_.OnMessage(std::min(length, buffer_.size()), buffer_.data());
            FollowExpect(now);
            // The comparison uses the unclipped length. For example, an Expect announcing 10 bytes
            // and a 14-byte message that makes the player fail ends as a byte-count failure at
            // that Expect's line.
            if (!player_.IsRunning() && player_.LastEnd() == ScriptEnd::Failed && waiting &&
                static_cast<std::int64_t>(length) > expected) {
                End(BoardResult::ByteCountFailure, line, last_line_);
                return;
            }
            ResumeAtPause(now);
        }
        // Once the player has ended by itself, EndWithPlayer sorts out why.
        if (!player_.IsRunning()) {
            EndWithPlayer();
            return;
        }
        if (board_.HasLostPort()) {
            const std::size_t line = player_.Line();
            player_.Stop();
            End(BoardResult::LostPort, line, LostPortText());
        } else if (expect_.Passed(now)) {
            const std::size_t line = player_.Line();
            const std::string text = "no answer within " + TimeoutText();
            // Printed through PrintLine so that the display and the trace show the timeout like
            // the player's own "***" lines.
            PrintLine("*** " + text);
            player_.Stop();
            End(BoardResult::NoAnswer, line, text);
        }
    }

    // A Pause in the script goes on by itself, as in the one-board command.
    void ResumeAtPause(Clock::time_point now) {
        while (player_.IsPaused()) player_.Resume();
        // A resume can reach a new Expect, so the deadline is followed again.
        FollowExpect(now);
    }

    // A script that did not finish while the port was gone counts as a lost port rather than a
    // script error.
    void EndWithPlayer() {
        if (player_.LastEnd() == ScriptEnd::Finished) {
            End(BoardResult::Finished, 0, "");
        } else if (board_.HasLostPort()) {
            End(BoardResult::LostPort, player_.Line(), LostPortText());
        } else {
            End(BoardResult::ScriptError, player_.Line(), last_line_);
        }
    }

    // Setting Done makes Active false and turns Interrupt into a no-op. The bytes count comes from
    // the board, so it covers the version request too.
    void End(BoardResult result, std::size_t line, const std::string& text) {
        phase_ = Phase::Done;
        outcome_.result = result;
        outcome_.line = line;
        outcome_.text = text;
        outcome_.bytes = board_.BytesSent();
        outcome_.seconds = std::chrono::duration<double>(Clock::now() - begun_).count();
        display_.Progress(index_, done_, total_, ResultText(outcome_));
    }

    std::string LostPortText() const {
        const std::string notices = board_.AllNotices();
        return notices.empty() ? "the link lost its port" : notices;
    }
    // For example, a 5000 ms timeout gives "5000 ms".
    std::string TimeoutText() const { return std::to_string(run_.timeout.count()) + " ms"; }

    std::size_t index_;
    FleetBoard& board_;
    BoardDisplay& display_;
    const ManyBoardScript& run_;
    const std::string& script_;
    ScriptPlayer player_;
    ExpectDeadline expect_;
    Phase phase_ = Phase::Script;
    // Set when a pass hit kMessagesPerPass, and cleared at the start of each pass.
    bool backlog_ = false;
    Clock::time_point begun_{};
    Clock::time_point deadline_{};  // of the version request
    std::string last_line_;
    int done_ = 0;
    int total_ = 0;
    BoardOutcome outcome_;
    // Sized for the largest message; lengths are clipped to it before use.
    std::array<std::uint8_t, MaxMessageBytes> buffer_{};
};

}  // namespace

// The script is read once, before any port is opened; a read failure returns its own exit code.
int RunScriptOnBoards(const ManyBoardScript& run) {
    std::string script;
    if (const auto failed = ReadScriptFile(run.scriptFile, script)) return *failed;

    InstallInterruptHandler();
    BoardFleet fleet;
    std::string openError;
    // If the fleet cannot be opened, no board runs.
    if (!fleet.Open(run.fleet, openError)) return Fail(kExitFailure, "script run: " + openError);
    const auto display = MakeBoardDisplay(fleet.Ports());
    // The boards are held through unique_ptr because each player keeps a pointer to its board, so
    // a board must not move as the vector grows.
    std::vector<std::unique_ptr<ScriptBoard>> boards;
    for (std::size_t i = 0; i < fleet.Size(); ++i)
        boards.push_back(std::make_unique<ScriptBoard>(i, fleet.At(i), *display, run, script));
    for (auto& board : boards) board->Begin(Clock::now());

    DriveBoards(boards, fleet, [&] { display->Refresh(false); });
    display->Refresh(true);
    fleet.Close();

    // Outcomes follow the fleet's order. One board that did not finish makes the exit code 1.
    std::vector<BoardOutcome> outcomes;
    bool allFinished = true;
    for (const auto& board : boards) {
        outcomes.push_back(board->Outcome());
        allFinished = allFinished && board->Outcome().result == BoardResult::Finished;
    }
    // The table is printed and flushed before the report is written, so it shows even when the
    // report fails. A failed report makes the run fail even if every board finished.
    std::fputs(SummaryTable(outcomes).c_str(), stdout);
    std::fflush(stdout);
    if (!run.report.empty()) {
        std::string reportError;
        if (!WriteReportFile(run.report, ReportJson({"script run", run.scriptFile, std::nullopt}, outcomes),
                             reportError))
            return Fail(kExitFailure, "script run: " + reportError);
    }
    return allFinished ? kExitOk : kExitFailure;
}

}  // namespace hostdeck::cli
