// SerialLink Stop and Restart, over and over, while both ends send; now and then the
// board end hangs up mid-transfer and comes back under the same device name, or stays
// away for one run. Every message carries its sequence number, so each end checks that
// nothing arrives doubled, out of order or altered; messages may go missing only across
// a hang-up. Each hang-up is reported once, and the rounds leave no thread or
// descriptor behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_link.h"
#include "platform/system_error_text.h"
#include "protocol/isc_message.h"
#include "support/adapter_name.h"
#include "support/long_form.h"
#include "support/pty_pair.h"
#include "support/recording_notifier.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 10s;

std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

// Message `seq` of one direction: mostly short, now and then a long one.
std::size_t Build(std::uint32_t seq, std::uint32_t salt, std::uint8_t* out) {
    const std::uint32_t h = Mix(seq * 2654435761U + salt);
    const std::size_t length = h % 61 == 0 ? 200 + h % 1800 : 8 + h % 41;
    WriteU16(out, static_cast<std::uint16_t>(length));
    WriteU16(out + 2, static_cast<std::uint16_t>(0x7000 + (seq & 0xFFF)));
    WriteU32(out + 4, seq);
    for (std::size_t i = 8; i < length; ++i) out[i] = static_cast<std::uint8_t>(seq * 7 + i);
    return length;
}

bool Matches(std::uint32_t seq, std::uint32_t salt, const std::uint8_t* message, std::size_t length) {
    std::uint8_t expected[MaxMessageBytes];
    const std::size_t n = Build(seq, salt, expected);
    return n == length && std::memcmp(expected, message, n) == 0;
}

constexpr std::uint32_t kToHost = 1, kToBoard = 2;

std::size_t EntriesIn(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

using test::AdapterName;

// The board end: a thread on the pty master that writes numbered messages in random
// pieces and checks the numbered messages the host writes. It writes only while the
// host has the port open, so nothing waits in a closed line.
class BoardEnd {
public:
    explicit BoardEnd(AdapterName& adapter) : adapter_(adapter) {}
    ~BoardEnd() { Finish(); }

    bool Start() {
        if (!PlugNew()) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Finish() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        if (thread_.joinable()) thread_.join();
    }

    // Stops writing at a message boundary; returns the last message written whole to
    // the pty in use (none when none was since it was plugged in), or nullopt when the
    // board could not get there in time.
    std::optional<std::optional<std::uint32_t>> PauseAtBoundary() {
        std::unique_lock lock(mutex_);
        pausing_ = true;
        if (!changed_.wait_for(lock, kPatience, [&] { return paused_; })) return std::nullopt;
        return last_written_on_pty_;
    }
    void Resume() {
        std::lock_guard lock(mutex_);
        pausing_ = paused_ = false;
    }
    // The board's side of the line closes at the board thread's next step, wherever
    // its writing stands; with replug a fresh pty takes the device name at once.
    bool HangUp(bool replug) { return Command(replug ? kHangUpReplug : kHangUpAway); }
    bool Replug() { return Command(kReplug); }

    // The highest host message seen, or -1.
    long LastFromHost() const { return last_from_host_.load(); }
    std::string Fault() const {
        std::lock_guard lock(mutex_);
        return fault_;
    }

private:
    enum Order { kNone, kHangUpReplug, kHangUpAway, kReplug };

    bool Command(Order order) {
        std::unique_lock lock(mutex_);
        order_ = order;
        return changed_.wait_for(lock, kPatience, [&] { return order_ == kNone; });
    }
    bool PlugNew() {
        auto pty = std::make_unique<test::PtyPair>();
        if (!pty->Valid() || !adapter_.PlugIn(pty->SlavePath())) return false;
        pty_ = std::move(pty);
        first_on_pty_ = true;
        inbound_.clear();
        last_written_on_pty_.reset();
        return true;
    }
    void Unplug() {
        pty_.reset();
        outbound_.clear();
        ends_.clear();
        out_head_ = 0;
    }
    void SetFault(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (fault_.empty()) fault_ = text;
    }

    // Takes the whole messages the host has written so far and checks their order.
    void CheckInbound() {
        std::size_t head = 0;
        while (inbound_.size() - head >= IscHeaderBytes) {
            const std::size_t length = ReadU16(inbound_.data() + head);
            if (length < IscHeaderBytes) {
                SetFault("board got a length field of " + std::to_string(length));
                inbound_.clear();
                return;
            }
            if (inbound_.size() - head < length) break;
            const std::uint32_t seq = ReadU32(inbound_.data() + head + 4);
            const long last = last_from_host_.load();
            // A pty starts wherever the host's queue stands; after that, one by one.
            const bool inOrder = first_on_pty_ ? static_cast<long>(seq) > last : static_cast<long>(seq) == last + 1;
            if (!inOrder || !Matches(seq, kToBoard, inbound_.data() + head, length))
                SetFault("board got host message " + std::to_string(seq) + " after " + std::to_string(last));
            first_on_pty_ = false;
            last_from_host_.store(seq);
            head += length;
        }
        inbound_.erase(inbound_.begin(), inbound_.begin() + static_cast<std::ptrdiff_t>(head));
    }

    void Run() {
        std::mt19937 random(23);
        std::vector<std::uint8_t> chunk(64 * 1024);
        for (;;) {
            int fd = -1;
            bool mayWrite = false;
            bool pausing = false;
            {
                std::lock_guard lock(mutex_);
                if (quit_) return;
                if (order_ != kNone) {
                    if (order_ != kReplug) Unplug();
                    // Gone means gone: a dead pts name may soon belong to another pty.
                    if (order_ == kHangUpAway) adapter_.Unplug();
                    if (order_ != kHangUpAway && !PlugNew()) fault_ = "no new pty";
                    order_ = kNone;
                    changed_.notify_all();
                }
                if (pausing_ && out_head_ == outbound_.size() && !paused_) {
                    paused_ = true;
                    changed_.notify_all();
                }
                if (pty_) fd = pty_->MasterFd();
                mayWrite = !paused_;
                pausing = pausing_;
            }
            if (fd < 0) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            if (mayWrite && !pausing && outbound_.size() - out_head_ < 4096) {
                if (out_head_ > 0) {
                    outbound_.erase(outbound_.begin(), outbound_.begin() + static_cast<std::ptrdiff_t>(out_head_));
                    for (auto& end : ends_) end.first -= out_head_;
                    out_head_ = 0;
                }
                const std::size_t at = outbound_.size();
                outbound_.resize(at + MaxMessageBytes);
                outbound_.resize(at + Build(next_to_host_, kToHost, outbound_.data() + at));
                ends_.push_back({outbound_.size(), next_to_host_++});
            }
            const bool wantWrite = mayWrite && out_head_ < outbound_.size();
            pollfd p{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
            ::poll(&p, 1, 2);
            bool peerAbsent = (p.revents & POLLHUP) != 0;
            if (p.revents & POLLIN) {
                const ssize_t n = ::read(fd, chunk.data(), chunk.size());
                if (n > 0) {
                    inbound_.insert(inbound_.end(), chunk.begin(), chunk.begin() + n);
                    CheckInbound();
                } else if (n < 0 && errno == EIO) {
                    peerAbsent = true;
                }
            }
            if (peerAbsent) {
                // No host has the port open: look again shortly.
                std::this_thread::sleep_for(1ms);
                continue;
            }
            if (wantWrite && (p.revents & POLLOUT)) {
                const std::size_t piece = std::min<std::size_t>(1 + random() % 300, outbound_.size() - out_head_);
                const ssize_t n = ::write(fd, outbound_.data() + out_head_, piece);
                if (n > 0) {
                    out_head_ += static_cast<std::size_t>(n);
                    std::lock_guard lock(mutex_);
                    while (!ends_.empty() && ends_.front().first <= out_head_) {
                        last_written_on_pty_ = ends_.front().second;
                        ends_.pop_front();
                    }
                }
            }
        }
    }

    AdapterName& adapter_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool quit_ = false;
    bool pausing_ = false;
    bool paused_ = false;
    Order order_ = kNone;
    std::string fault_;
    std::optional<std::uint32_t> last_written_on_pty_;
    std::atomic<long> last_from_host_{-1};

    // Board thread only.
    std::unique_ptr<test::PtyPair> pty_;
    std::vector<std::uint8_t> inbound_;
    bool first_on_pty_ = true;
    std::vector<std::uint8_t> outbound_;
    std::size_t out_head_ = 0;
    std::deque<std::pair<std::size_t, std::uint32_t>> ends_;  // end offset, sequence number
    std::uint32_t next_to_host_ = 0;
};

// The host's side of the checks: takes what the link received, in order.
struct HostReader {
    HostReader(SerialLink& l, test::WakingOwner& o) : link(l), owner(o) {}
    SerialLink& link;
    test::WakingOwner& owner;
    long last = -1;
    int gapsAllowed = 0;
    std::string fault;
    std::uint64_t taken = 0;
    // While a pty is being torn down, the last bytes it hands over can have a hole in
    // them, so what the ending run completes then may be any bytes (a real unplug is
    // no kinder). Such debris is counted and set aside; the next run starts clean.
    bool hangingUp = false;
    std::uint64_t debris = 0;

    void TakeAll() {
        std::uint8_t message[MaxMessageBytes];
        std::size_t length = 0;
        while (link.Receive(message, length)) {
            ++taken;
            const std::uint32_t seq = length >= 8 ? ReadU32(message + 4) : 0;
            if (hangingUp) {
                if (static_cast<long>(seq) > last && Matches(seq, kToHost, message, length))
                    last = seq;
                else
                    ++debris;
                continue;
            }
            bool inOrder = static_cast<long>(seq) == last + 1;
            if (!inOrder && static_cast<long>(seq) > last && gapsAllowed > 0) {
                --gapsAllowed;  // the messages in flight at a hang-up
                inOrder = true;
            }
            if ((!inOrder || !Matches(seq, kToHost, message, length)) && fault.empty())
                fault = "host got board message " + std::to_string(seq) + " (" + std::to_string(length) +
                        " bytes) after " + std::to_string(last);
            last = std::max<long>(last, seq);
        }
    }
    // Takes messages until pred holds or the patience runs out.
    template <typename Pred>
    bool TakeUntil(Pred pred, std::chrono::milliseconds patience = kPatience) {
        const auto deadline = Clock::now() + patience;
        for (;;) {
            TakeAll();
            if (pred()) return true;
            if (Clock::now() > deadline) return false;
            owner.WaitForMore(2ms);
        }
    }
};

int Count(const std::vector<std::string>& texts, const std::string& text) {
    int n = 0;
    for (const auto& t : texts) n += t == text ? 1 : 0;
    return n;
}

TEST(LinkRaces, StopRestartAndHangUpsWhileBothEndsSend) {
    const int rounds = test::Rounds(500, 10000);
    AdapterName adapter;
    BoardEnd board(adapter);
    ASSERT_TRUE(board.Start());
    test::RecordingNotifier notifier;
    test::WakingOwner owner;
    const int rates[] = {115200, 461000, 922000};
    auto link = std::make_unique<SerialLink>(&owner, adapter.Path(), rates[0], notifier);
    HostReader host{*link, owner};

    ASSERT_TRUE(host.TakeUntil([&] { return host.last >= 0; })) << "nothing arrived from the board";
    const std::size_t fdsBefore = EntriesIn("/proc/self/fd");
    const std::size_t threadsBefore = EntriesIn("/proc/self/task");

    // The host sends from a thread of its own (Send is callable from any thread),
    // at most a window ahead of what the board end has seen.
    std::atomic<bool> stopSending{false};
    std::atomic<std::uint32_t> hostSent{0};
    // What a hang-up took with it never arrives: the window starts again after it.
    std::atomic<long> forgiven{-1};
    std::thread sender;
    const test::JoinOnExit joinSender(sender, stopSending);
    sender = std::thread([&] {
        std::uint8_t message[MaxMessageBytes];
        std::uint32_t seq = 0;
        while (!stopSending.load()) {
            if (static_cast<long>(seq) - std::max(board.LastFromHost(), forgiven.load()) > 300) {
                std::this_thread::sleep_for(200us);
                continue;
            }
            const std::size_t length = Build(seq, kToBoard, message);
            if (!link->Send(message, length)) break;
            hostSent.store(++seq);
            if (seq % 16 == 0) std::this_thread::sleep_for(50us);
        }
    });

    std::mt19937 random(7);
    int hangUps = 0, absences = 0, restarts = 0;
    // A message put after the latest start reaching the board end shows that run has
    // the port open; a hang-up before that would only make it open the next pty (or
    // the dead one). The count read after Restart may lag one put behind, hence + 1.
    std::uint32_t putAfterStart = 0;
    std::string lastAction = "none";
    const std::string disconnected = "Serial port " + adapter.Path() + " was disconnected";
    for (int round = 0; round < rounds && host.fault.empty() && board.Fault().empty(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Traffic for a random moment.
        const auto until = Clock::now() + std::chrono::microseconds(random() % 3000);
        while (Clock::now() < until) {
            host.TakeAll();
            owner.WaitForMore(1ms);
        }
        const unsigned pick = random() % 100;
        if (pick < 12) {
            // The board end hangs up wherever its writing and the host's stand.
            const bool away = pick < 3;
            const std::string previousAction = lastAction;
            lastAction = away ? "hang-up away" : "hang-up";
            ASSERT_TRUE(
                test::Eventually([&] { return board.LastFromHost() >= static_cast<long>(putAfterStart); }, kPatience))
                << "the run started last never wrote: put " << hostSent.load() << ", board end saw "
                << board.LastFromHost() << ", lost port " << link->HasLostPort() << ", notices "
                << notifier.Texts().size() << ", last action " << lastAction;
            host.hangingUp = true;
            ASSERT_TRUE(board.HangUp(!away));
            ++hangUps;
            ++host.gapsAllowed;
            ASSERT_TRUE(host.TakeUntil([&] { return Count(notifier.Texts(), disconnected) == hangUps; }))
                << "hang-up " << hangUps << " not reported once: reports " << Count(notifier.Texts(), disconnected)
                << ", lost port " << link->HasLostPort() << ", last action before " << previousAction
                << ", last notices: " << [&] {
                       const auto texts = notifier.Texts();
                       std::string tail;
                       for (std::size_t i = texts.size() > 4 ? texts.size() - 4 : 0; i < texts.size(); ++i)
                           tail += "[" + texts[i] + "] ";
                       return tail;
                   }();
            EXPECT_TRUE(link->HasLostPort());
            // The run that hung up has queued all it will: its debris goes now.
            host.TakeAll();
            host.hangingUp = false;
            if (away) {
                // Restarted while the device is gone: the run says it cannot open it.
                ++absences;
                link->Restart(rates[random() % 3]);
                ASSERT_TRUE(test::Eventually(
                    [&] { return Count(notifier.Texts(), "Failed to initialise serial port") == absences; },
                    kPatience));
                ASSERT_TRUE(board.Replug());
            }
            link->Restart(rates[random() % 3]);
            putAfterStart = hostSent.load() + 1;
            forgiven.store(static_cast<long>(putAfterStart) - 1);
            ++restarts;
            continue;
        }
        // A Stop while the host end is sending; what the board end sent is in first,
        // since a message cut by the Stop would leave its tail to the next run.
        const auto written = board.PauseAtBoundary();
        ASSERT_TRUE(written.has_value()) << "board end could not pause";
        if (written->has_value()) {
            const long target = static_cast<long>(**written);
            ASSERT_TRUE(host.TakeUntil([&] { return host.last >= target; }))
                << "board message " << target << " never arrived; last " << host.last;
        }
        lastAction = pick < 20 ? "stop, restart" : "restart";
        if (pick < 20) {
            link->Stop();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
            link->Restart(rates[random() % 3]);
        } else {
            link->Restart(rates[random() % 3]);
        }
        putAfterStart = hostSent.load() + 1;
        ++restarts;
        board.Resume();
    }

    // Everything each end sent since the last hang-up arrives.
    std::this_thread::sleep_for(5ms);
    stopSending.store(true);
    sender.join();
    const long lastSent = static_cast<long>(hostSent.load()) - 1;
    EXPECT_TRUE(test::Eventually([&] { return board.LastFromHost() == lastSent; }, kPatience))
        << "board end saw host message " << board.LastFromHost() << " of " << lastSent;
    const auto written = board.PauseAtBoundary();
    ASSERT_TRUE(written.has_value());
    if (written->has_value()) {
        const long target = static_cast<long>(**written);
        EXPECT_TRUE(host.TakeUntil([&] { return host.last >= target; })) << "last board message " << target;
    }
    EXPECT_EQ(host.fault, "");
    EXPECT_EQ(board.Fault(), "");

    // The same threads and descriptors as before the rounds and the sender (link and
    // board end running).
    EXPECT_EQ(EntriesIn("/proc/self/fd"), fdsBefore);
    EXPECT_EQ(EntriesIn("/proc/self/task"), threadsBefore);

    link->Stop();
    EXPECT_FALSE(link->HasLostPort());
    const auto notices = notifier.Notices();
    EXPECT_EQ(Count(notifier.Texts(), disconnected), hangUps);
    EXPECT_EQ(Count(notifier.Texts(), "Failed to initialise serial port"), absences);
    // The rest: the open failure's own texts, the messages sent into that run, and
    // framing drops of hang-up debris (each kind at most once per run).
    int framingDrops = 0;
    for (const auto& notice : notices) {
        const bool drop = notice.text.rfind("Received message ", 0) == 0;
        framingDrops += drop ? 1 : 0;
        const bool expected = notice.text == disconnected || notice.text == "Failed to initialise serial port" ||
                              notice.text == "Failed to setup receive of single byte" || notice.caption == "Error" ||
                              drop;
        EXPECT_TRUE(expected) << notice.text;
    }
    EXPECT_LE(framingDrops, 2 * hangUps);
    board.Finish();
    std::printf(
        "link races: %d restarts, %d hang-ups (%d with the device away), %llu board messages taken, %llu of them "
        "hang-up debris\n",
        restarts, hangUps, absences, static_cast<unsigned long long>(host.taken),
        static_cast<unsigned long long>(host.debris));
}

}  // namespace
}  // namespace hostdeck
