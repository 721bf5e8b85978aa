#include "link/trace_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hostdeck {
namespace {

// The writer is woken early once this much waits, so a fast stream never piles up.
constexpr std::size_t kWakeBytes = 256 * 1024;

std::atomic<TraceFile*> g_scriptTraceFile{nullptr};

std::string OpenFailureText(const std::string& path, int error) {
    return "Can't open file " + path + ". " + std::strerror(error);
}

}  // namespace

std::unique_ptr<TraceFile> TraceFile::Open(const std::string& path, const std::string& opener,
                                           UserNotifier& notifier) {
    std::FILE* file = std::fopen(path.c_str(), "ae");
    if (file == nullptr) {
        notifier.Notify(OpenFailureText(path, errno), "Error Message", NoticeIcon::Error);
        return nullptr;
    }
    std::unique_ptr<TraceFile> trace(new TraceFile(path, file, notifier));
    std::string header = "# " + opener + " trace opened ";
    trace->time_.Append(std::chrono::system_clock::now(), header);
    header += '\n';
    std::fputs(header.c_str(), file);
    trace->writer_ = std::thread(&TraceFile::WriterMain, trace.get());
    return trace;
}

TraceFile::TraceFile(std::string path, std::FILE* file, UserNotifier& notifier)
    : path_(std::move(path)), file_(file), notifier_(notifier) {}

TraceFile::~TraceFile() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable()) writer_.join();
    std::fclose(file_);
}

void TraceFile::MessageSent(const std::uint8_t* bytes, std::size_t length) {
    Add(TraceDirection::Sent, bytes, length);
}

void TraceFile::MessageReceived(const std::uint8_t* bytes, std::size_t length) {
    Add(TraceDirection::Received, bytes, length);
}

void TraceFile::Note(const std::string& text) {
    Add(TraceDirection::Note, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void TraceFile::Add(TraceDirection direction, const std::uint8_t* bytes, std::size_t length) {
    const auto now = std::chrono::system_clock::now();
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        const std::size_t offset = pending_.data.size();
        pending_.data.insert(pending_.data.end(), bytes, bytes + length);
        pending_.records.push_back({now, direction, offset, length});
        wake = offset < kWakeBytes && pending_.data.size() >= kWakeBytes;
    }
    if (wake) wake_.notify_one();
}

void TraceFile::WriterMain() {
    Batch batch;
    std::string text;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kTraceFlushInterval,
                       [this] { return stopping_ || pending_.data.size() >= kWakeBytes; });
        // Swap rather than copy: the callers keep the writer's emptied storage.
        std::swap(batch, pending_);
        const bool last = stopping_;
        lock.unlock();
        WriteBatch(batch, text);
        batch.records.clear();
        batch.data.clear();
        lock.lock();
        if (last && pending_.records.empty()) break;
    }
}

void TraceFile::WriteBatch(const Batch& batch, std::string& text) {
    if (batch.records.empty() || writeFailed_) return;
    text.clear();
    for (const Record& r : batch.records) {
        const std::uint8_t* bytes = batch.data.data() + r.offset;
        if (r.direction == TraceDirection::Note)
            AppendTraceFileNote(time_, r.when, std::string(reinterpret_cast<const char*>(bytes), r.length), text);
        else
            AppendTraceFileLine(time_, r.when, r.direction, bytes, r.length, text);
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    if (!written || std::fflush(file_) != 0) {
        writeFailed_ = true;
        notifier_.Notify("Can't write file " + path_ + ". " + std::strerror(errno), "Error Message",
                         NoticeIcon::Error);
    }
}

void SetScriptTraceFile(TraceFile* file) { g_scriptTraceFile.store(file, std::memory_order_release); }

void TraceScriptProgress(const std::string& line) {
    if (line.compare(0, 3, "***") != 0) return;
    if (TraceFile* file = g_scriptTraceFile.load(std::memory_order_acquire)) file->Note(line);
}

std::string TraceFilePath(const std::string& optionValue) {
    if (!optionValue.empty()) return optionValue;
    const char* env = std::getenv(kTraceFileEnvironment);
    return env != nullptr ? env : "";
}

}  // namespace hostdeck
