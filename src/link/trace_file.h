// The trace file: every message sent or received, and every script progress line,
// appended to a file the user can keep or send on (format in trace_file_format.h).
//
// Threading contract:
// - MessageSent, MessageReceived and Note may be called from any thread. Each takes
//   the time, copies the bytes into a pending batch under a short lock and returns;
//   nothing is formatted or written on the caller's thread.
// - A writer thread of its own takes the batch, formats it and writes it straight
//   to the file (no user-space buffer), at least every kTraceFlushInterval. The destructor writes what
//   is left, flushes, closes the file and joins the thread.
//
// Failures: a file that cannot be opened is reported once ("Can't open file ...",
// "Error Message") and Open returns nothing, so the program goes on untraced. The
// first failed write is reported the same way; later records are dropped quietly.
// A writer that falls 64 MiB behind drops records and writes a comment saying how many.
// Messages the link dropped for a full receive queue are a comment line where they
// were dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/trace_file_format.h"
#include "link/traffic_observer.h"
#include "platform/user_notifier.h"

namespace hostdeck {

inline constexpr std::chrono::milliseconds kTraceFlushInterval{250};
// The environment variable that names a trace file when no option does.
inline constexpr const char* kTraceFileEnvironment = "HOSTDECK_TRACE_FILE";

class TraceFile : public TrafficObserver {
public:
    // Opens path for appending and writes a comment line naming `opener`.
    static std::unique_ptr<TraceFile> Open(const std::string& path, const std::string& opener, UserNotifier& notifier);
    ~TraceFile() override;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void MessageSent(const std::uint8_t* bytes, std::size_t length) override;
    void MessageReceived(const std::uint8_t* bytes, std::size_t length) override;
    // A comment line where the gap is: "# N messages from the board were dropped here: ...".
    void MessagesDropped(std::uint64_t count) override;
    // text: a script progress line as the script gives it, Windows-1252 bytes (an
    // Echo's text is the file's own); written as UTF-8 like the rest of the file.
    void Note(const std::string& text);
    const std::string& Path() const { return path_; }

private:
    struct Record {
        std::chrono::system_clock::time_point when;
        TraceDirection direction;
        std::size_t offset;  // into the batch's data
        std::size_t length;
        bool comment = false;  // the data is a comment's text, written after "# "
    };
    struct Batch {
        std::vector<Record> records;
        std::vector<std::uint8_t> data;  // message bytes or note text, back to back
        std::size_t dropped = 0;         // records refused while too much waited
    };

    TraceFile(std::string path, int fd, UserNotifier& notifier);
    void Add(TraceDirection direction, const std::uint8_t* bytes, std::size_t length, bool comment = false);
    void WriterMain();
    void WriteBatch(const Batch& batch, std::string& text);
    void WriteText(const std::string& text);

    const std::string path_;
    const int fd_;
    UserNotifier& notifier_;

    std::mutex mutex_;
    std::condition_variable wake_;
    Batch pending_;
    bool stopping_ = false;

    // Writer thread only.
    TraceTimeFormatter time_;
    bool write_failed_ = false;
    std::thread writer_;
};

// Script progress lines ("*** ...") of every script player in the process go to the
// trace file registered here (none: they go nowhere). Register before the first
// script runs and unregister before the trace file goes.
void SetScriptTraceFile(TraceFile* file);
// True for a script player's progress line ("*** ...").
bool IsScriptProgressLine(const std::string& line);
// Records the line when it is a progress line and a trace file is registered.
void TraceScriptProgress(const std::string& line);

// The trace file path a program uses: the option's value, else the environment
// variable's, else empty (no trace).
std::string TraceFilePath(const std::string& optionValue);

}  // namespace hostdeck
