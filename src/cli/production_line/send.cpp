// send on many boards: the message goes to every board, each board's answers are
// gathered until its response has come (or, for a message without one, until it has
// been quiet for the timeout), then printed under its port.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "cli/message_wait.h"
#include "cli/production_line/report.h"
#include "cli/production_line/run.h"
#include "link/terminal_text.h"
#include "protocol/isc_message.h"

namespace hostdeck::cli {
namespace {

using Clock = std::chrono::steady_clock;

class SendBoard {
public:
    SendBoard(FleetBoard& board, const ManyBoardSend& run) : board_(board), run_(run) { outcome_.port = board.Port(); }

    void Begin(Clock::time_point now) {
        begun_ = now;
        deadline_ = now + run_.quiet;
        sent_ = TraceText(run_.message.data(), run_.message.size(), true);
        if (!board_.Send(run_.message.data(), run_.message.size()))
            End(BoardResult::ScriptError, "the link refused the message");
    }

    void Service(Clock::time_point now) {
        std::size_t length = 0;
        while (board_.Receive(buffer_, length)) {
            length = std::min(length, buffer_.size());
            outcome_.answers.push_back(TraceText(buffer_.data(), length, false));
            answered_ = answered_ || AnswersRequest(run_.id, buffer_.data(), length);
            // Keep listening while the board goes on talking (indications).
            deadline_ = now + run_.quiet;
        }
        if (answered_) {
            // The request's response is in: this board is done, whatever the timeout.
            End(BoardResult::Answered, "");
        } else if (board_.HasLostPort()) {
            const std::string notices = board_.AllNotices();
            End(BoardResult::LostPort, notices.empty() ? "the link lost its port" : notices);
        } else if (now >= deadline_) {
            if (outcome_.answers.empty())
                End(BoardResult::NoAnswer, "no answer from the board");
            else
                End(BoardResult::Answered, "");
        }
    }

    void Interrupt() {
        if (active_) End(BoardResult::Stopped, "interrupted");
    }

    bool Active() const { return active_; }
    Clock::time_point Deadline() const { return deadline_; }
    const BoardOutcome& Outcome() const { return outcome_; }
    const std::string& SentLine() const { return sent_; }

private:
    void End(BoardResult result, const std::string& text) {
        active_ = false;
        outcome_.result = result;
        outcome_.text = text;
        outcome_.bytes = board_.BytesSent();
        outcome_.seconds = std::chrono::duration<double>(Clock::now() - begun_).count();
    }

    FleetBoard& board_;
    const ManyBoardSend& run_;
    bool active_ = true;
    bool answered_ = false;
    Clock::time_point begun_{};
    Clock::time_point deadline_{};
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
