#include "cli/production_line/report.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string BoardJson(const ReportHeader& header, const BoardOutcome& o) {
    std::string json = "    {\n";
    json += "      \"port\": " + JsonString(o.port) + ",\n";
    json += "      \"result\": " + JsonString(ResultName(o.result)) + ",\n";
    json += "      \"line\": " + (o.line > 0 ? std::to_string(o.line) : std::string("null")) + ",\n";
    json += "      \"text\": " + JsonString(o.text) + ",\n";
    json += "      \"bytes\": " + std::to_string(o.bytes) + ",\n";
    json += "      \"seconds\": " + Seconds(o.seconds);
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
    return "stopped";
}

bool Succeeded(BoardResult result) { return result == BoardResult::Finished || result == BoardResult::Answered; }

std::string ResultText(const BoardOutcome& outcome) {
    std::string text = ResultName(outcome.result);
    if (outcome.line > 0) text += " at line " + std::to_string(outcome.line);
    return text;
}

std::string SummaryTable(const std::vector<BoardOutcome>& outcomes) {
    std::size_t portWidth = 4;
    std::size_t resultWidth = 6;
    for (const BoardOutcome& o : outcomes) {
        portWidth = std::max(portWidth, o.port.size());
        resultWidth = std::max(resultWidth, ResultText(o).size());
    }
    std::string table;
    char line[512];
    std::snprintf(line, sizeof line, "%-*s  %-*s  %10s  %8s\n", static_cast<int>(portWidth), "port",
                  static_cast<int>(resultWidth), "result", "bytes sent", "seconds");
    table += line;
    for (const BoardOutcome& o : outcomes) {
        std::snprintf(line, sizeof line, "%-*s  %-*s  %10llu  %8.2f\n", static_cast<int>(portWidth), o.port.c_str(),
                      static_cast<int>(resultWidth), ResultText(o).c_str(), static_cast<unsigned long long>(o.bytes),
                      o.seconds);
        table += line;
    }
    return table;
}

std::string ReportJson(const ReportHeader& header, const std::vector<BoardOutcome>& outcomes) {
    const auto good =
        std::count_if(outcomes.begin(), outcomes.end(), [](const BoardOutcome& o) { return Succeeded(o.result); });
    std::string json = "{\n  \"command\": " + JsonString(header.command) + ",\n";
    if (header.message) json += "  \"message\": " + std::to_string(*header.message) + ",\n";
    if (!header.script.empty()) json += "  \"script\": " + JsonString(header.script) + ",\n";
    json += "  \"succeeded\": " + std::to_string(good) + ",\n";
    json += "  \"failed\": " + std::to_string(static_cast<long>(outcomes.size()) - good) + ",\n";
    json += "  \"boards\": [\n";
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        json += BoardJson(header, outcomes[i]) + (i + 1 < outcomes.size() ? ",\n" : "\n");
    return json + "  ]\n}\n";
}

bool WriteReportFile(const std::string& path, const std::string& json, std::string& error) {
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = OpenForReplacing(temporary);
    if (fd < 0) {
        error = "can't write the report " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = WriteAll(fd, json) && FlushToDisk(fd);
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        error = "can't write the report " + path + ": " + std::strerror(written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    if (!RenameReplacing(temporary, path)) {
        error = "can't write the report " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace hostdeck::cli
