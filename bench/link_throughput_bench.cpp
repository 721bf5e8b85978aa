// Link throughput: 4196-byte messages from one SerialLink to another, beside a raw
// read/write copy of the same bytes through the same setup, in the same run.
//
// Setup (both sides real): two pty pairs joined by a relay thread that copies
// master 1 -> master 2. The sending link holds slave 1, the receiving link slave 2;
// the sender's messages cross slave 1 -> master 1 -> relay -> master 2 -> slave 2.
// The raw peer replaces the two links by a plain writer on slave 1 and a plain
// reader on slave 2 (raw termios, blocking through poll), through a fresh relay.
// The links are driven from one thread (sends and takes, up to 32 messages in
// flight), as the user-interface thread drives them.
// CPU time is the whole process (getrusage), relay included in both.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "link/receive_owner.h"
#include "link/serial_link.h"
#include "platform/user_notifier.h"
#include "protocol/isc_message.h"

using namespace hostdeck;

namespace {

constexpr std::size_t kMessages = 5000;
constexpr int kBaud = 922000;
constexpr std::size_t kWindow = 32;  // messages in flight

struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
            std::perror("pty");
            std::exit(2);
        }
        termios tio{};
        tcgetattr(master, &tio);
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
        slave = name;
    }
    ~Pty() { ::close(master); }
};

bool WaitFd(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// Copies from one master to the other until told to stop.
class Relay {
public:
    Relay(int from, int to) : thread_([=, this] { Run(from, to); }) {}
    ~Relay() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run(int from, int to) {
        std::vector<std::uint8_t> buffer(65536);
        while (!stop_) {
            if (!WaitFd(from, POLLIN, 20)) continue;
            const ssize_t n = ::read(from, buffer.data(), buffer.size());
            if (n <= 0) continue;
            for (ssize_t done = 0; done < n && !stop_;) {
                const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w > 0) {
                    done += w;
                } else {
                    WaitFd(to, POLLOUT, 20);
                }
            }
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Arrivals : public ReceiveOwner {
public:
    // Wakes the waiter only when its target is reached, not per message.
    void MessageArrived() override {
        bool wake;
        {
            std::lock_guard lock(mutex_);
            wake = ++count_ == target_;
        }
        if (wake) cv_.notify_one();
    }
    bool WaitFor(std::size_t target) {
        std::unique_lock lock(mutex_);
        target_ = target;
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= target; });
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t count_ = 0;
    std::size_t target_ = 0;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double seconds = 0;
    double cpu = 0;
    std::size_t bytes = 0;
    bool intact = false;
};

std::vector<std::uint8_t> MakeStream() {
    std::vector<std::uint8_t> stream(kMessages * MaxMessageBytes);
    for (std::size_t m = 0; m < kMessages; ++m) {
        std::uint8_t* p = stream.data() + m * MaxMessageBytes;
        for (std::size_t i = 4; i < MaxMessageBytes; ++i) p[i] = static_cast<std::uint8_t>(m * 13 + i);
        WriteU16(p, static_cast<std::uint16_t>(MaxMessageBytes));
        WriteU16(p + 2, static_cast<std::uint16_t>(m));
    }
    return stream;
}

Figures RunLinks(const std::vector<std::uint8_t>& stream) {
    Pty a, b;
    Relay relay(a.master, b.master);
    bench::PrintingNotifier notifier;
    Arrivals arrivals;
    SerialLink receiver(&arrivals, b.slave, kBaud, notifier);
    SerialLink sender(nullptr, a.slave, kBaud, notifier);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // both ports open

    Figures f;
    f.intact = true;
    std::vector<std::uint8_t> buffer(MaxMessageBytes);
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    // One thread sends and takes, as the user-interface thread does; it keeps a
    // window of messages ahead of the receiver, as a streaming page does.
    std::size_t sent = 0;
    std::size_t received = 0;
    for (;;) {
        while (sent < kMessages && sent - received < kWindow) {
            sender.Send(stream.data() + sent * MaxMessageBytes, MaxMessageBytes);
            ++sent;
        }
        std::size_t length = 0;
        while (receiver.Receive(MessageBuffer(buffer), length)) {
            if (length != MaxMessageBytes || received >= kMessages ||
                std::memcmp(buffer.data(), stream.data() + received * MaxMessageBytes, length) != 0)
                f.intact = false;
            ++received;
        }
        if (received >= kMessages) break;
        // Wait for half a window to arrive (announcements count, so none is missed).
        if (sent - received >= kWindow || sent == kMessages) {
            if (!arrivals.WaitFor(std::min(sent, received + kWindow / 2))) break;
        }
    }
    const auto t1 = std::chrono::steady_clock::now();
    f.cpu = CpuSeconds() - cpu0;
    f.seconds = std::chrono::duration<double>(t1 - t0).count();
    f.bytes = received * MaxMessageBytes;
    f.intact = f.intact && received == kMessages;
    sender.Stop();
    receiver.Stop();
    return f;
}

int OpenRawSlave(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tio.c_cflag |= CSTOPB | CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

Figures RunRaw(const std::vector<std::uint8_t>& stream) {
    Pty a, b;
    Relay relay(a.master, b.master);
    const int out = OpenRawSlave(a.slave);
    const int in = OpenRawSlave(b.slave);
    Figures f;
    std::vector<std::uint8_t> got(stream.size());
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::thread writer([&] {
        for (std::size_t done = 0; done < stream.size();) {
            const ssize_t w = ::write(out, stream.data() + done, stream.size() - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else if (!WaitFd(out, POLLOUT, 10000)) {
                return;
            }
        }
    });
    std::size_t total = 0;
    while (total < stream.size()) {
        const ssize_t n = ::read(in, got.data() + total, got.size() - total);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
        } else if (!WaitFd(in, POLLIN, 10000)) {
            break;
        }
    }
    const auto t1 = std::chrono::steady_clock::now();
    f.cpu = CpuSeconds() - cpu0;
    writer.join();
    f.seconds = std::chrono::duration<double>(t1 - t0).count();
    f.bytes = total;
    f.intact = total == stream.size() && got == stream;
    ::close(out);
    ::close(in);
    return f;
}

void Print(const char* name, const Figures& f) {
    const double mb = f.bytes / 1e6;
    std::printf("  %-22s: %8.2f MB/s  %8.4f CPU s/MB  (%zu bytes in %.3f s, intact %s)\n", name, mb / f.seconds,
                f.cpu / mb, f.bytes, f.seconds, f.intact ? "yes" : "NO");
}

}  // namespace

int main() {
    const auto stream = MakeStream();
    std::printf("%zu x %zu-byte messages over two pty pairs joined by a relay, best of 5 each\n", kMessages,
                MaxMessageBytes);
    Figures bestLink, bestRaw;
    bool intact = true;
    // LINK_BENCH_ONLY=raw|link runs one side (for profiling).
    const char* only = std::getenv("LINK_BENCH_ONLY");
    const bool doRaw = !only || std::string(only) == "raw";
    const bool doLink = !only || std::string(only) == "link";
    for (int round = 0; round < 5; ++round) {
        const Figures raw = doRaw ? RunRaw(stream) : Figures{1, 1, 1, true};
        const Figures link = doLink ? RunLinks(stream) : Figures{1, 1, 1, true};
        intact = intact && raw.intact && link.intact;
        if (bestRaw.seconds == 0 || raw.seconds < bestRaw.seconds) bestRaw = raw;
        if (bestLink.seconds == 0 || link.seconds < bestLink.seconds) bestLink = link;
    }
    Print("raw read/write copy", bestRaw);
    Print("SerialLink -> SerialLink", bestLink);
    const double ratio = (bestLink.bytes / bestLink.seconds) / (bestRaw.bytes / bestRaw.seconds);
    std::printf("  throughput ratio link/raw: %.2f (target >= 0.8: %s)\n", ratio, ratio >= 0.8 ? "met" : "MISSED");
    std::printf("  CPU per MB ratio link/raw: %.2f\n", (bestLink.cpu / bestLink.bytes) / (bestRaw.cpu / bestRaw.bytes));
    std::printf("  line need at 922000 baud: %.3f MB/s\n", kBaud / 11.0 / 1e6);
    return intact ? 0 : 1;
}
