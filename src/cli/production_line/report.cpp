/*
 * Formats and writes the outcome of a many-board run. ResultName and ResultText name each
 * BoardResult, SummaryTable lays the outcomes out in aligned text columns, and ReportJson builds a
 * JSON document with counts and one object per board. The fields of each board object depend on
 * whether the command was send. KeepStdoutForReport keeps the real stdout for a "-" report and
 * points fd 1 at stderr. CheckReportPath checks the destination folder, and WriteReportFile writes
 * through a temporary file that is then renamed onto the target.
 */
#include "cli/production_line/report.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "link/terminal_text.h"
#include "platform/os_files.h"

namespace hostdeck::cli {
namespace {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Three decimals: 1.23456 gives "1.235".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string BoardJson(const ReportHeader& header, const BoardOutcome& o) {
    std::string json = "    {\n";
    json += "      \"port\": " + JsonString(o.port) + ",\n";
    json += "      \"result\": " + JsonString(ResultName(o.result)) + ",\n";
    // A line of 0 or less means none and is written as JSON null.
    json += "      \"line\": " + (o.line > 0 ? std::to_string(o.line) : std::string("null")) + ",\n";
    json += "      \"text\": " + JsonString(o.text) + ",\n";
    json += "      \"bytes\": " + std::to_string(o.bytes) + ",\n";
    json += "      \"seconds\": " + Seconds(o.seconds);
    // send outcomes carry their answers; every other command carries a version, which is null when
    // the optional is empty.
    if (header.command == "send") {
        json += ",\n      \"answers\": [";
        for (std::size_t i = 0; i < o.answers.size(); ++i) json += (i ? ", " : "") + JsonString(o.answers[i]);
        json += "]";
    } else {
        json += ",\n      \"version\": " + (o.version ? JsonString(*o.version) : std::string("null"));
    }
    return json + "\n    }";
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // Loops because write may write only part of the text; EINTR retries, and any other error
        // returns false with errno set.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

const char* ResultName(BoardResult result) {
    switch (result) {
        case BoardResult::Finished: return "finished";
        case BoardResult::Answered: return "answered";
        case BoardResult::ScriptError: return "script error";
        case BoardResult::ByteCountFailure: return "byte-count failure";
        case BoardResult::LostPort: return "lost port";
        case BoardResult::NoAnswer: return "no answer";
        case BoardResult::Stopped: return "stopped";
    }
    // Only reached for a value outside the listed enumerators, which falls back to "stopped".
    return "stopped";
}

bool Succeeded(BoardResult result) { return result == BoardResult::Finished || result == BoardResult::Answered; }

std::string ResultText(const BoardOutcome& outcome) {
    std::string text = ResultName(outcome.result);
    if (outcome.line > 0) text += " at line " + std::to_string(outcome.line);
    return text;
}

std::string SummaryTable(const std::vector<BoardOutcome>& outcomes) {
    // Widths start at the header words' lengths (4 for "port", 6 for "result") and grow to the
    // widest entry, measured in the same escaped form that is printed.
    std::size_t portWidth = 4;
    std::size_t resultWidth = 6;
    for (const BoardOutcome& o : outcomes) {
        portWidth = std::max(portWidth, EscapeControls(o.port).size());
        resultWidth = std::max(resultWidth, ResultText(o).size());
    }
    std::string table;
    // snprintf truncates a row longer than 512 bytes instead of writing past the buffer.
    char line[512];
    std::snprintf(line, sizeof line, "%-*s  %-*s  %10s  %8s\n", static_cast<int>(portWidth), "port",
                  static_cast<int>(resultWidth), "result", "bytes sent", "seconds");
    table += line;
    for (const BoardOutcome& o : outcomes) {
        std::snprintf(line, sizeof line, "%-*s  %-*s  %10llu  %8.2f\n", static_cast<int>(portWidth),
                      EscapeControls(o.port).c_str(), static_cast<int>(resultWidth), ResultText(o).c_str(),
                      static_cast<unsigned long long>(o.bytes), o.seconds);
        table += line;
    }
    return table;
}

std::string ReportJson(const ReportHeader& header, const std::vector<BoardOutcome>& outcomes) {
    // good counts finished or answered boards and failed is the rest, so the two add up to the
    // number of outcomes.
    const auto good =
        std::count_if(outcomes.begin(), outcomes.end(), [](const BoardOutcome& o) { return Succeeded(o.result); });
    std::string json = "{\n  \"command\": " + JsonString(header.command) + ",\n";
    // message and script appear only when set.
    if (header.message) json += "  \"message\": " + std::to_string(*header.message) + ",\n";
    if (!header.script.empty()) json += "  \"script\": " + JsonString(header.script) + ",\n";
    json += "  \"succeeded\": " + std::to_string(good) + ",\n";
    json += "  \"failed\": " + std::to_string(static_cast<long>(outcomes.size()) - good) + ",\n";
    json += "  \"boards\": [\n";
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        json += BoardJson(header, outcomes[i]) + (i + 1 < outcomes.size() ? ",\n" : "\n");
    return json + "  ]\n}\n";
}

namespace {

// The descriptor a "-" report goes to; it stays the process stdout unless KeepStdoutForReport has
// saved a duplicate.
int gReportStdout = STDOUT_FILENO;

// The file a report path names: a symbolic link is followed to its target (the link
// stays); a path that does not exist yet names itself.
std::string ReportTarget(const std::string& path) {
    std::filesystem::path target(path);
    std::error_code error;
    // A bounded number of hops, so that a loop of links ends (the write then fails).
    for (int hop = 0; hop < 40 && std::filesystem::is_symlink(target, error); ++hop) {
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) break;
        // A relative link target is resolved against the link's own folder: /r/out.json linking to
        // ../x.json gives /r/../x.json.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target.string();
}

}  // namespace

void KeepStdoutForReport() {
    // Pending stdio output is flushed first so it reaches the old stdout before fd 1 is replaced.
    std::fflush(stdout);
    // If dup fails, the report uses plain stdout and nothing is redirected; otherwise fd 1 writes
    // to stderr while gReportStdout keeps the original.
    gReportStdout = ::dup(STDOUT_FILENO);
    if (gReportStdout < 0)
        gReportStdout = STDOUT_FILENO;
    else
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::string CheckReportPath(const std::string& path) {
    // stdout needs no check; an empty result means the path passed every check.
    if (path == "-") return {};
    const std::filesystem::path target(ReportTarget(path));
    std::error_code error;
    // Checked on the resolved target, so a link to a folder is refused as well.
    if (std::filesystem::is_directory(target, error)) return "the report " + path + " is a folder";
    // A bare file name has no parent part, so its folder is the current one.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    if (!std::filesystem::is_directory(folder, error))
        return "can't write the report " + path + ": no folder " + folder.string();
    // Write permission is needed on the folder because the report is first created there as a
    // temporary beside the target.
    if (::access(folder.string().c_str(), W_OK) != 0)
        return "can't write the report " + path + ": " + std::strerror(errno);
    return {};
}

bool WriteReportFile(const std::string& requested, const std::string& json, std::string& error) {
    // "-" goes to the descriptor KeepStdoutForReport kept, with no temporary file.
    if (requested == "-") {
        if (!WriteAll(gReportStdout, json)) {
            error = std::string("can't write the report to stdout: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::string path = ReportTarget(requested);
    // A name of its own, created exclusively: whatever is planted in the folder is
    // never written through.
    const TemporaryFile created = CreateTemporaryBeside(path);
    const std::string& temporary = created.path;
    const int fd = created.fd;
    if (fd < 0) {
        error = "can't write the report " + path + ": " + std::strerror(errno);
        return false;
    }
    // FlushToDisk runs only if every byte was written, and errno is saved at once because close
    // may change it.
    const bool written = WriteAll(fd, json) && FlushToDisk(fd);
    const int writeError = errno;
    // The descriptor is closed in every case: a close failure reports close's errno and a write
    // failure reports the saved one, and either way the temporary is removed.
    if (::close(fd) != 0 || !written) {
        error = "can't write the report " + path + ": " + std::strerror(written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename comes last, so the target is replaced only after the data is written and flushed;
    // if the rename fails, the temporary is removed.
    if (!RenameReplacing(temporary, path)) {
        error = "can't write the report " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace hostdeck::cli
