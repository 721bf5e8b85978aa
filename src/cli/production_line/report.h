// What became of each board of a many-board run: the end summary table and the
// JSON report (written to a temporary file beside it, then renamed into place, so a
// reader never sees half a report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostdeck::cli {

enum class BoardResult {
    Finished,          // the script ran to its end
    Answered,          // send: the board answered
    ScriptError,       // the script itself is wrong at its line (or a Transmit the link refused)
    ByteCountFailure,  // more bytes came back than the Expect announced
    LostPort,          // the port could not be opened or hung up
    NoAnswer,          // nothing came back within the timeout
    Stopped,           // interrupted (Ctrl-C)
};

// "finished", "script error", "byte-count failure", "lost port", "no answer", ...
const char* ResultName(BoardResult result);
bool Succeeded(BoardResult result);

struct BoardOutcome {
    std::string port;
    BoardResult result = BoardResult::Stopped;
    std::size_t line = 0;     // script line of a failure; 0 when none applies
    std::string text;         // the failure as printed ("*** unexpected number of bytes received - ending script")
    std::uint64_t bytes = 0;  // bytes sent to the board
    double seconds = 0;
    std::optional<std::string> version;  // trace line of the version response (--check-version)
    std::vector<std::string> answers;    // send: trace lines of what the board answered
};

// "no answer at line 12", "finished", ...
std::string ResultText(const BoardOutcome& outcome);

// port, result, bytes sent, seconds: one header line and one line per board.
std::string SummaryTable(const std::vector<BoardOutcome>& outcomes);

struct ReportHeader {
    std::string command;              // "script run" or "send"
    std::string script;               // the script file (script run)
    std::optional<unsigned> message;  // the identifier sent (send)
};

std::string ReportJson(const ReportHeader& header, const std::vector<BoardOutcome>& outcomes);
// Writes the report atomically; false with the reason in error. "-" writes it to
// stdout; a path that is a symbolic link replaces the file it points to, keeping the link.
bool WriteReportFile(const std::string& path, const std::string& json, std::string& error);

// Why a report could not be written at path (its folder missing or not writable),
// checked before any board starts; empty when it can, and always for "-".
std::string CheckReportPath(const std::string& path);
// For --report -: from here on the run's own lines go to stderr, so that stdout
// carries the report alone.
void KeepStdoutForReport();

}  // namespace hostdeck::cli
