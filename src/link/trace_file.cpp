/*
 * Keeps a trace file fed without making callers wait on the disk. Add copies each message or note
 * into the shared pending Batch under mutex_. A writer thread started by Open swaps that batch
 * out, formats it and writes it with plain write calls. The destructor sets stopping_ and joins
 * the writer, which drains what is left before the file closes. Script progress lines reach one
 * TraceFile registered through an atomic pointer.
 */
#include "link/trace_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "link/windows1252.h"
#include "platform/os_files.h"

namespace hostdeck {
namespace {

// The writer is woken early once this much waits, so a fast stream never piles up.
constexpr std::size_t kWakeBytes = 256 * 1024;
// A file that takes its writes this far behind (a stalled network disk) loses records
// rather than the program its memory; the file says how many.
constexpr std::size_t kMaxPendingBytes = 64 * 1024 * 1024;

// Stored with release and loaded with acquire, so a thread that finds the pointer sees the object
// fully built.
std::atomic<TraceFile*> g_scriptTraceFile{nullptr};

std::string OpenFailureText(const std::string& path, int error) {
    return "Can't open file " + path + ". " + std::strerror(error);
}

}  // namespace

std::unique_ptr<TraceFile> TraceFile::Open(const std::string& path, const std::string& opener, UserNotifier& notifier) {
    const int fd = OpenForAppend(path);
    if (fd < 0) {
        notifier.Notify(OpenFailureText(path, errno), "Error Message", NoticeIcon::Error);
        return nullptr;
    }
    std::unique_ptr<TraceFile> trace(new TraceFile(path, fd, notifier));
    std::string header = "# " + opener + " trace opened ";
    trace->time_.Append(std::chrono::system_clock::now(), header);
    header += '\n';
    // Written before the writer thread exists, so the header comes before any record and nothing
    // races on write_failed_.
    trace->WriteText(header);
    try {
        trace->writer_ = std::thread(&TraceFile::WriterMain, trace.get());
    } catch (const std::system_error& error) {
        // Without its writer the file would never be written: the session goes on untraced.
        notifier.Notify("Can't write file " + path + ". could not start a thread: " + error.what(), "Error Message",
                        NoticeIcon::Error);
        // The unique_ptr then destroys the object; its destructor finds no joinable writer and
        // just closes the file.
        return nullptr;
    }
    return trace;
}

TraceFile::TraceFile(std::string path, int fd, UserNotifier& notifier)
    : path_(std::move(path)), fd_(fd), notifier_(notifier) {}

TraceFile::~TraceFile() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the writer's wait predicate cannot miss it.
        stopping_ = true;
    }
    wake_.notify_one();
    // Joined before close: the writer still writes the last batches to fd_.
    if (writer_.joinable()) writer_.join();
    ::close(fd_);
}

void TraceFile::MessageSent(const std::uint8_t* bytes, std::size_t length) { Add(TraceDirection::Sent, bytes, length); }

void TraceFile::MessageReceived(const std::uint8_t* bytes, std::size_t length) {
    Add(TraceDirection::Received, bytes, length);
}

void TraceFile::MessagesDropped(std::uint64_t count) {
    const std::string text = std::to_string(count) + (count == 1 ? " message" : " messages") + " from the board " +
                             (count == 1 ? "was" : "were") + " dropped here: it sent faster than they were taken";
    // As a comment record it is written after "# " as it stands, not as a timed note.
    Add(TraceDirection::Note, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), true);
}

void TraceFile::Note(const std::string& text) {
    Add(TraceDirection::Note, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void TraceFile::Add(TraceDirection direction, const std::uint8_t* bytes, std::size_t length, bool comment) {
    const auto now = std::chrono::system_clock::now();
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        const std::size_t offset = pending_.data.size();
        // A record that would pass the cap is refused whole and counted for the writer's comment.
        if (offset + length > kMaxPendingBytes) {
            ++pending_.dropped;
            return;
        }
        pending_.data.insert(pending_.data.end(), bytes, bytes + length);
        pending_.records.push_back({now, direction, offset, length, comment});
        // Only the add that crosses kWakeBytes notifies: with 250 KiB waiting, a 10 KiB message
        // wakes the writer, and the next, at offset 260 KiB, does not.
        wake = offset < kWakeBytes && pending_.data.size() >= kWakeBytes;
    }
    if (wake) wake_.notify_one();
}

void TraceFile::WriterMain() {
    Batch batch;
    std::string text;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kTraceFlushInterval, [this] { return stopping_ || pending_.data.size() >= kWakeBytes; });
        // Swap rather than copy: the callers keep the writer's emptied storage.
        std::swap(batch, pending_);
        const bool last = stopping_;
        // Formatting and writing run unlocked, so Add never waits on the disk.
        lock.unlock();
        WriteBatch(batch, text);
        batch.records.clear();
        batch.data.clear();
        batch.dropped = 0;
        lock.lock();
        // Ends only once stopping_ was seen and nothing arrived during the last write; otherwise
        // another round drains it.
        if (last && pending_.records.empty() && pending_.dropped == 0) break;
    }
}

void TraceFile::WriteBatch(const Batch& batch, std::string& text) {
    // After a failed write every batch is discarded, so later records go quietly.
    if ((batch.records.empty() && batch.dropped == 0) || write_failed_) return;
    text.clear();
    for (const Record& r : batch.records) {
        const std::uint8_t* bytes = batch.data.data() + r.offset;
        if (r.comment) {
            text += "# ";
            text.append(reinterpret_cast<const char*>(bytes), r.length);
            text += '\n';
        } else if (r.direction == TraceDirection::Note)
            AppendTraceFileNote(time_, r.when,
                                Windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes), r.length)),
                                text);
        else
            AppendTraceFileLine(time_, r.when, r.direction, bytes, r.length, text);
    }
    // Refused after the last record of the batch, so said after it.
    if (batch.dropped > 0)
        text += "# " + std::to_string(batch.dropped) + " records not kept: the file did not take them fast enough\n";
    WriteText(text);
}

// Straight to the kernel, no stdio buffer: every batch is in the file once written.
void TraceFile::WriteText(const std::string& text) {
    if (write_failed_) return;
    for (std::size_t done = 0; done < text.size();) {
        // write may take part of the text; the loop goes on from done, and EINTR retries.
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write of 0 bytes is reported as ENOSPC; the flag makes this the only notice.
            write_failed_ = true;
            notifier_.Notify("Can't write file " + path_ + ". " + std::strerror(n < 0 ? errno : ENOSPC),
                             "Error Message", NoticeIcon::Error);
            return;
        }
    }
}

void SetScriptTraceFile(TraceFile* file) { g_scriptTraceFile.store(file, std::memory_order_release); }

// A line shorter than three characters compares unequal, so it is never a progress line.
bool IsScriptProgressLine(const std::string& line) { return line.compare(0, 3, "***") == 0; }

void TraceScriptProgress(const std::string& line) {
    if (!IsScriptProgressLine(line)) return;
    if (TraceFile* file = g_scriptTraceFile.load(std::memory_order_acquire)) file->Note(line);
}

std::string TraceFilePath(const std::string& optionValue) {
    // A non-empty option wins over the variable; an unset variable gives empty, meaning no trace.
    if (!optionValue.empty()) return optionValue;
    const char* env = std::getenv(kTraceFileEnvironment);
    return env != nullptr ? env : "";
}

}  // namespace hostdeck
