// The one way hostdeck-cli reads a file the user names (scripts, texts, port lists,
// trace files, audio files): only a regular file is opened, so a folder, a pipe or a
// device is refused before anything waits on it; a file read whole has a size limit
// of its kind; reading goes 64 KiB at a time and stops between pieces on Ctrl-C.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace hostdeck::cli {

inline constexpr std::size_t kInputChunkBytes = 64 * 1024;
inline constexpr std::uint64_t kMiB = 1024 * 1024;

// What a file read whole may hold, and the name of its kind for the refusal.
struct InputLimit {
    std::uint64_t bytes;
    const char* kind;
};
inline constexpr InputLimit kScriptFileLimit{64 * kMiB, "a script"};
inline constexpr InputLimit kTextFileLimit{1 * kMiB, "a text file"};
inline constexpr InputLimit kPortListLimit{1 * kMiB, "a port list"};
// Files read piece by piece and kept line by line (trace files) have no limit.
inline constexpr InputLimit kNoInputLimit{UINT64_MAX, "a file"};

enum class InputStatus { Read, OpenFailed, Refused, Interrupted };

struct InputOutcome {
    InputStatus status = InputStatus::Read;
    std::string path;
    std::string reason;  // the system's text, "Is a directory", "Not a regular file", ...

    bool Ok() const { return status == InputStatus::Read; }
    // "Can't open file PATH. reason" when it could not be opened, else "PATH: reason".
    std::string Text() const;
    // 130 after Ctrl-C, else 1.
    int ExitCode() const;
};

struct InputFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, InputFileCloser>;

// Opens path for reading in binary when it names a regular file; null with the
// outcome saying why otherwise.
InputFile OpenInputFile(const std::string& path, InputOutcome& outcome);

// Hands the file to `piece` at most kInputChunkBytes at a time; refuses it, before
// reading or once more has come, when it holds more than limit.bytes. Installs the
// command's Ctrl-C handler first.
InputOutcome ReadInputPieces(const std::string& path, const InputLimit& limit,
                             const std::function<void(const char*, std::size_t)>& piece);

// The whole file, when it holds at most limit.bytes.
InputOutcome ReadWholeInputFile(const std::string& path, const InputLimit& limit, std::string& contents);

}  // namespace hostdeck::cli
