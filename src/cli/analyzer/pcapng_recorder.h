// A link's traffic as a pcapng capture: the TrafficObserver that --pcapng hooks into
// a link beside the trace file. Sent messages are host to chip, received ones chip
// to host, each stamped when the link hands it over.
//
// A file that cannot be created is said once and Open returns nothing, so the command
// goes on without a capture; the first failed write is said the same way and later
// messages are dropped quietly.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/analyzer/pcapng_writer.h"
#include "link/traffic_observer.h"
#include "platform/user_notifier.h"

namespace hostdeck::analyzer {

// How long a captured message may wait in the file's buffer before it is written out.
inline constexpr std::chrono::milliseconds kPcapngFlushInterval{250};

class PcapngRecorder : public TrafficObserver {
public:
    static std::unique_ptr<PcapngRecorder> Open(const std::string& path, UserNotifier& notifier);
    ~PcapngRecorder() override;

    void MessageSent(const std::uint8_t* bytes, std::size_t length) override;
    void MessageReceived(const std::uint8_t* bytes, std::size_t length) override;

private:
    PcapngRecorder(std::unique_ptr<PcapngWriter> writer, UserNotifier& notifier);
    void Record(Direction direction, const std::uint8_t* bytes, std::size_t length);

    std::unique_ptr<PcapngWriter> writer_;
    UserNotifier& notifier_;
    std::mutex mutex_;
    bool failed_ = false;
    std::chrono::steady_clock::time_point last_flush_;
};

// Hands every message to each of several observers (a trace file and a capture),
// in the order they were added; null observers are left out.
class TrafficTee : public TrafficObserver {
public:
    void Add(TrafficObserver* observer);
    bool Empty() const { return observers_.empty(); }
    // The one observer when there is just one (no forwarding needed), else this.
    TrafficObserver* Observer();

    void MessageSent(const std::uint8_t* bytes, std::size_t length) override;
    void MessageReceived(const std::uint8_t* bytes, std::size_t length) override;
    void MessagesDropped(std::uint64_t count) override;

private:
    std::vector<TrafficObserver*> observers_;
};

}  // namespace hostdeck::analyzer
