// send on many boards: the message goes to every board, each board's answers are
// gathered until its response has come (or, for a message without one, until it has
// been quiet for the timeout), within the limits SendListening gives, then printed
// under its port.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/message_wait.h"
#include "cli/production_line/report.h"
#include "cli/production_line/run.h"
#include "link/terminal_text.h"
#include "protocol/isc_message.h"

namespace hostdeck::cli {
namespace {

// Messages one board may hand over per pass, so a board that floods cannot keep the
// driving thread from the others.
constexpr int kMessagesPerPass = 256;
// Answers kept per board for the printout and the report; a board that sends more
// has the rest counted in one last line.
constexpr std::size_t kAnswersKept = 1024;

class SendBoard {
public:
    SendBoard(FleetBoard& board, const ManyBoardSend& run) : board_(board), run_(run) { outcome_.port = board.Port(); }

    void Begin(Clock::time_point now) {
        begun_ = now;
        listening_.emplace(run_.id, run_.quiet, now);
        sent_ = TraceText(run_.message.data(), run_.message.size(), true);
        if (!board_.Send(run_.message.data(), run_.message.size()))
            End(BoardResult::ScriptError, "the link refused the message");
    }

    void Service(Clock::time_point now) {
        std::size_t length = 0;
        backlog_ = false;
        for (int taken = 0; now < listening_->End() && !listening_->Answered(); ++taken) {
            if (taken == kMessagesPerPass) {
                backlog_ = true;  // the next pass comes at once
                break;
            }
            if (!board_.Receive(buffer_, length)) break;
            length = std::min(length, buffer_.size());
            ++heard_;
            if (heard_ <= kAnswersKept) outcome_.answers.push_back(TraceText(buffer_.data(), length, false));
            listening_->Heard(buffer_.data(), length, now);
        }
        if (listening_->Answered()) {
            // The request's response is in: this board is done, whatever the timeout.
            End(BoardResult::Answered, "");
        } else if (board_.HasLostPort()) {
            const std::string notices = board_.AllNotices();
            End(BoardResult::LostPort, notices.empty() ? "the link lost its port" : notices);
        } else if (now >= listening_->End()) {
            if (heard_ == 0)
                End(BoardResult::NoAnswer, "no answer from the board");
            else if (listening_->HasResponse())
                End(BoardResult::NoAnswer, std::to_string(heard_) + (heard_ == 1 ? " message" : " messages") +
                                               " from the board, but no response within " +
                                               std::to_string(run_.quiet.count()) + " ms");
            else
                End(BoardResult::Answered, "");
        }
    }

    void Interrupt() {
        if (active_) End(BoardResult::Stopped, "interrupted");
    }

    bool Active() const { return active_; }
    // When the driving thread must look again: at once while messages wait.
    Clock::time_point Deadline() const { return backlog_ ? Clock::time_point{} : listening_->End(); }
    const BoardOutcome& Outcome() const { return outcome_; }
    const std::string& SentLine() const { return sent_; }

private:
    void End(BoardResult result, const std::string& text) {
        if (heard_ > kAnswersKept)
            outcome_.answers.push_back("(" + std::to_string(heard_ - kAnswersKept) + " more messages not kept)");
        active_ = false;
        outcome_.result = result;
        outcome_.text = text;
        outcome_.bytes = board_.BytesSent();
        outcome_.seconds = std::chrono::duration<double>(Clock::now() - begun_).count();
    }

    FleetBoard& board_;
    const ManyBoardSend& run_;
    bool active_ = true;
    bool backlog_ = false;
    std::uint64_t heard_ = 0;  // messages taken from the board
    std::optional<SendListening> listening_;
    Clock::time_point begun_{};
    std::string sent_;
    BoardOutcome outcome_;
    std::array<std::uint8_t, MaxMessageBytes> buffer_{};
};

}  // namespace

int SendToBoards(const ManyBoardSend& run) {
    InstallInterruptHandler();
    BoardFleet fleet;
    std::string openError;
    if (!fleet.Open(run.fleet, openError)) return Fail(kExitFailure, "send: " + openError);
    std::vector<std::unique_ptr<SendBoard>> boards;
    for (std::size_t i = 0; i < fleet.Size(); ++i) boards.push_back(std::make_unique<SendBoard>(fleet.At(i), run));
    for (auto& board : boards) board->Begin(Clock::now());

    DriveBoards(boards, fleet, [] {});
    fleet.Close();

    std::vector<BoardOutcome> outcomes;
    bool allAnswered = true;
    for (std::size_t i = 0; i < fleet.Size(); ++i) {
        const BoardOutcome& outcome = boards[i]->Outcome();
        outcomes.push_back(outcome);
        allAnswered = allAnswered && outcome.result == BoardResult::Answered;
        if (CurrentVerbosity() == Verbosity::Quiet) continue;  // the summary table is the result
        std::printf("%s:\n  %s\n", EscapeControls(outcome.port).c_str(), boards[i]->SentLine().c_str());
        for (const std::string& answer : outcome.answers) std::printf("  %s\n", EscapeControls(answer).c_str());
        if (!Succeeded(outcome.result)) std::printf("  %s\n", EscapeControls(outcome.text).c_str());
    }
    if (CurrentVerbosity() != Verbosity::Quiet) std::printf("\n");
    std::printf("%s", SummaryTable(outcomes).c_str());
    std::fflush(stdout);
    if (!run.report.empty()) {
        std::string reportError;
        if (!WriteReportFile(run.report, ReportJson({"send", "", run.id}, outcomes), reportError))
            return Fail(kExitFailure, "send: " + reportError);
    }
    return allAnswered ? kExitOk : kExitFailure;
}

}  // namespace hostdeck::cli
