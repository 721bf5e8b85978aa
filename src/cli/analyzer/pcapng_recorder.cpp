/*
 * Records link traffic into a pcapng file and fans traffic out to several observers.
 * PcapngRecorder wraps a PcapngWriter, stamps each message on arrival and flushes at most once per
 * kPcapngFlushInterval; its failed_ flag, guarded by mutex_, makes the first write error the only
 * one reported. TrafficTee holds observer pointers it does not own and forwards each callback to
 * them in turn.
 */
#include "cli/analyzer/pcapng_recorder.h"

namespace hostdeck::analyzer {

std::unique_ptr<PcapngRecorder> PcapngRecorder::Open(const std::string& path, UserNotifier& notifier) {
    std::string error;
    auto writer = PcapngWriter::Open(path, error);
    if (!writer) {
        notifier.Notify(error, "Error Message", NoticeIcon::Error);
        return nullptr;
    }
    // The constructor is private, so Open is the only way to get a recorder, and it only hands out
    // one whose file was created.
    return std::unique_ptr<PcapngRecorder>(new PcapngRecorder(std::move(writer), notifier));
}

PcapngRecorder::PcapngRecorder(std::unique_ptr<PcapngWriter> writer, UserNotifier& notifier)
    : writer_(std::move(writer)), notifier_(notifier), last_flush_(std::chrono::steady_clock::now()) {}

PcapngRecorder::~PcapngRecorder() {
    // A last flush writes out what the buffer still holds; after a failure it is skipped, since
    // that failure was already reported.
    if (!failed_ && !writer_->Flush()) notifier_.Notify(writer_->Error(), "Error Message", NoticeIcon::Error);
}

void PcapngRecorder::MessageSent(const std::uint8_t* bytes, std::size_t length) {
    Record(Direction::HostToChip, bytes, length);
}

void PcapngRecorder::MessageReceived(const std::uint8_t* bytes, std::size_t length) {
    Record(Direction::ChipToHost, bytes, length);
}

void PcapngRecorder::Record(Direction direction, const std::uint8_t* bytes, std::size_t length) {
    // The time is taken before the lock, so the stamp records when the message arrived, not when
    // the lock was won.
    const auto when = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    if (failed_) return;
    bool written = writer_->Write(direction, when, bytes, length);
    // Written out in slices, so that a capture being read while the command runs
    // (or left by a killed one) lags by a fraction of a second at most.
    const auto now = std::chrono::steady_clock::now();
    // With a 250 ms interval, a message 100 ms after the last flush stays buffered; the next one
    // after 250 ms or more flushes both.
    if (written && now - last_flush_ >= kPcapngFlushInterval) {
        written = writer_->Flush();
        last_flush_ = now;
    }
    if (!written) {
        failed_ = true;
        notifier_.Notify(writer_->Error(), "Error Message", NoticeIcon::Error);
    }
}

void TrafficTee::Add(TrafficObserver* observer) {
    if (observer) observers_.push_back(observer);
}

TrafficObserver* TrafficTee::Observer() {
    if (observers_.empty()) return nullptr;
    // A lone observer is handed out directly, saving one forwarding call per message.
    return observers_.size() == 1 ? observers_.front() : this;
}

void TrafficTee::MessageSent(const std::uint8_t* bytes, std::size_t length) {
    for (TrafficObserver* observer : observers_) observer->MessageSent(bytes, length);
}

void TrafficTee::MessageReceived(const std::uint8_t* bytes, std::size_t length) {
    for (TrafficObserver* observer : observers_) observer->MessageReceived(bytes, length);
}

void TrafficTee::MessagesDropped(std::uint64_t count) {
    for (TrafficObserver* observer : observers_) observer->MessagesDropped(count);
}

}  // namespace hostdeck::analyzer
