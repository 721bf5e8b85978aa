/*
 * Opens a user-named file only after checking that it is a regular file, once on the path and
 * again on the opened handle, then streams it to a callback in fixed-size chunks while enforcing a
 * size limit and watching for Ctrl-C. Each failure is reported through an InputOutcome whose
 * status picks the message form and the exit code. ReadWholeInputFile collects the pieces into one
 * string and empties it on any failure.
 */
#include "cli/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "cli/cli_session.h"
#include "platform/host_files.h"
#include "platform/system_error_text.h"

namespace hostdeck::cli {
namespace {

constexpr const char* kDirectoryText = "Is a directory";
constexpr const char* kNotRegularText = "Not a regular file";

InputOutcome Failed(InputStatus status, const std::string& path, std::string reason) {
    return {status, path, std::move(reason)};
}

// The kind check on an open file's status or on the path's; empty when regular.
std::string KindRefusal(const struct stat& info) {
    // Directories get their own text. Anything else that is not regular, such as a pipe, device or
    // socket, gets the generic one.
    if (S_ISDIR(info.st_mode)) return kDirectoryText;
    if (!S_ISREG(info.st_mode)) return kNotRegularText;
    return {};
}

// A whole number of mebibytes is shown as such: 64 * kMiB gives "64 MiB", while a limit of 1000
// gives "1000 bytes".
std::string TooLargeText(const InputLimit& limit) {
    const std::string size =
        limit.bytes % kMiB == 0 ? std::to_string(limit.bytes / kMiB) + " MiB" : std::to_string(limit.bytes) + " bytes";
    return "larger than " + size + ", the most hostdeck-cli reads of " + limit.kind;
}

}  // namespace

std::string InputOutcome::Text() const {
    // Only an open failure uses OpenFailureText; refusals and read errors read "path: reason".
    if (status == InputStatus::OpenFailed) return OpenFailureText(path, reason);
    return path + ": " + reason;
}

int InputOutcome::ExitCode() const { return status == InputStatus::Interrupted ? kExitInterrupted : kExitFailure; }

InputFile OpenInputFile(const std::string& path, InputOutcome& outcome) {
    // The outcome is reset first, so an outcome passed in again never keeps an earlier failure.
    outcome = {InputStatus::Read, path, {}};
    // Looked at before opening: opening a pipe would wait for a writer.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        outcome = Failed(InputStatus::OpenFailed, path, RuntimeErrorText(errno));
        return nullptr;
    }
    if (std::string refusal = KindRefusal(info); !refusal.empty()) {
        outcome = Failed(InputStatus::Refused, path, std::move(refusal));
        return nullptr;
    }
    InputFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        outcome = Failed(InputStatus::OpenFailed, path, RuntimeErrorText(errno));
        return nullptr;
    }
    // The path may have been replaced in between.
    if (::fstat(::fileno(file.get()), &info) != 0) {
        // A failing fstat counts as a refusal rather than an open failure, because the file did
        // open.
        outcome = Failed(InputStatus::Refused, path, RuntimeErrorText(errno));
        return nullptr;
    }
    if (std::string refusal = KindRefusal(info); !refusal.empty()) {
        outcome = Failed(InputStatus::Refused, path, std::move(refusal));
        return nullptr;
    }
    return file;
}

InputOutcome ReadInputPieces(const std::string& path, const InputLimit& limit,
                             const std::function<void(const char*, std::size_t)>& piece) {
    // Installed before reading so that Interrupted() can turn true during a long read.
    InstallInterruptHandler();
    InputOutcome outcome;
    const InputFile file = OpenInputFile(path, outcome);
    if (!file) return outcome;
    struct stat info {};
    // If fstat fails, this early check is skipped, and the running total below still enforces the
    // limit. With kNoInputLimit, no size can exceed UINT64_MAX.
    if (::fstat(::fileno(file.get()), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > limit.bytes)
        return Failed(InputStatus::Refused, path, TooLargeText(limit));
    std::vector<char> buffer(kInputChunkBytes);
    std::uint64_t total = 0;
    for (;;) {
        if (Interrupted()) return Failed(InputStatus::Interrupted, path, "interrupted");
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        // The size may have grown since it was looked at: the count is what holds.
        total += n;
        // The limit is checked before the piece is handed over, so the piece that crosses the
        // limit is never delivered; earlier pieces already were.
        if (total > limit.bytes) return Failed(InputStatus::Refused, path, TooLargeText(limit));
        if (n > 0) piece(buffer.data(), n);
        // A short read means either end of file or an error; ferror tells the two apart.
        if (n < buffer.size()) {
            if (std::ferror(file.get())) return Failed(InputStatus::Refused, path, RuntimeErrorText(errno));
            return outcome;
        }
    }
}

InputOutcome ReadWholeInputFile(const std::string& path, const InputLimit& limit, std::string& contents) {
    contents.clear();
    const InputOutcome outcome =
        ReadInputPieces(path, limit, [&contents](const char* data, std::size_t n) { contents.append(data, n); });
    if (!outcome.Ok()) contents.clear();
    return outcome;
}

}  // namespace hostdeck::cli
