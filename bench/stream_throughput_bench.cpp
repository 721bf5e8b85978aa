// Streaming an MP3 through the stream engine (playback procedure, sequencer,
// SerialLink) to the in-process virtual board over a pseudo-terminal.
//
// 1. Full speed: a 5 MB MP3 (made with ffmpeg into a scratch folder under /tmp,
//    removed afterwards), MB/s and host CPU seconds per MB, beside a raw copy of
//    the same bytes through a fresh pty pair (a writer on the slave, a reader on
//    the master) in the same run.
//    Host CPU is the CPU time of the host's threads only: the engine's thread
//    (this main thread, the user-interface thread of the page) plus the link's
//    serial thread, each read from /proc/self/task/<tid>/schedstat (nanoseconds).
//    The board thread is measured the same way and shown apart: it stands in for
//    the chip and is not host work. Threads are told apart by when they appear
//    (board first, then the link).
// 2. Line rate: 922000 baud emulated by the board (11 bits a byte, 83,818 bytes/s
//    each way), 1 MB of the same MP3 per case, with no adapter latency, a 1 ms
//    and the 16 ms default latency timer. Payload bytes per second (file bytes
//    streamed, from Play to the end of the stream) as a fraction of 83,818.
//    The procedure sends a 2048-byte chunk, then waits for its response and the
//    decoder's ready indication before the next one, so each chunk costs its
//    line time out, the replies' line time back, and whatever the adapter's
//    latency timer and both sides' thread wake-ups add; the table splits the
//    time per chunk that way.
//
// `--fifo` runs the line-rate cases' threads under SCHED_FIFO (needs the privilege): on a busy
// shared machine the wake-ups otherwise wait behind other processes, and the
// line-rate fractions show the machine's load more than the program.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/passive_stream_view.h"
#include "audio/stream_engine.h"
#include "bench_support.h"
#include "board/virtual_board.h"
#include "link/receive_owner.h"
#include "link/serial_link.h"
#include "platform/user_notifier.h"
#include "protocol/message_ids.h"

using namespace hostdeck;
using namespace hostdeck::bench;

namespace {

constexpr unsigned kBaud = 922000;
constexpr double kLineBytesPerSecond = 922000.0 / 11.0;  // 83,818

// The page without widgets: one file selected, the rest ignored.
using HeadlessView = PassiveStreamView;

double ProcessCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct StreamFigures {
    bool ok = false;
    double seconds = 0;
    double host_cpu = 0;   // engine thread + serial thread
    double board_cpu = 0;  // the board thread
    std::size_t bytes = 0;
    std::size_t chunks = 0;
    std::size_t to_board = 0;    // bytes of every message the board received
    std::size_t from_board = 0;  // bytes of every message the board sent
    double median_chunk_ms = 0;  // median time between two chunks read for sending
};

StreamFigures StreamThroughEngine(const std::string& path, std::size_t bytes, const std::string& workDir,
                                  board::BoardOptions options) {
    StreamFigures f;
    f.bytes = bytes;
    const std::set<int> initial = Tasks();
    board::VirtualBoard vboard(options);
    std::string error;
    if (!vboard.Start(&error)) {
        std::fprintf(stderr, "board: %s\n", error.c_str());
        return f;
    }
    const std::set<int> boardThreads = NewTasks(initial);
    std::set<int> beforeLink = Tasks();
    PrintingNotifier notifier;
    Arrivals arrivals;
    SerialLink link(&arrivals, vboard.PortPath(), kBaud, notifier);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::set<int> hostThreads = NewTasks(beforeLink);
    hostThreads.insert(static_cast<int>(::gettid()));

    HeadlessView view;
    view.target.item = StreamItem{"bench.mp3", 0, 1, ""};
    view.target.path = path;
    std::string trace;
    {
        StreamEngine engine(view, notifier);
        engine.options().work_dir = workDir;
        engine.Activate(&link, &trace, nullptr);
        engine.Setup();
        const double host0 = ThreadsCpu(hostThreads), board0 = ThreadsCpu(boardThreads);
        const auto t0 = std::chrono::steady_clock::now();
        engine.Play();
        const auto deadline = t0 + std::chrono::seconds(120);
        std::vector<double> reads;  // when each chunk was read, in ms
        std::uint64_t remaining = engine.remaining();
        while (engine.playing() && std::chrono::steady_clock::now() < deadline) {
            arrivals.Wait(std::chrono::milliseconds(200));
            engine.OnMessage();
            if (engine.remaining() != remaining) {
                remaining = engine.remaining();
                reads.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        std::vector<double> gaps;
        for (std::size_t i = 1; i < reads.size(); ++i) gaps.push_back(reads[i] - reads[i - 1]);
        if (!gaps.empty()) {
            std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
            f.median_chunk_ms = gaps[gaps.size() / 2];
        }
        f.seconds = std::chrono::duration<double>(t1 - t0).count();
        f.host_cpu = ThreadsCpu(hostThreads) - host0;
        f.board_cpu = ThreadsCpu(boardThreads) - board0;
        f.ok = !engine.playing() && engine.last_result() == PlaybackFinished;
    }
    BindSequencerIo(nullptr, nullptr, nullptr);
    for (const auto& m : vboard.ReceivedMessages()) {
        f.to_board += m.size();
        if (m.size() >= 4 && ReadU16(m.data() + 2) == ISC_AUDIODEC_DECODE_REQ) ++f.chunks;
    }
    for (const auto& m : vboard.SentMessages()) f.from_board += m.size();
    link.Stop();
    vboard.Stop();
    return f;
}

bool WaitFd(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

struct RawFigures {
    bool ok = false;
    double seconds = 0, cpu = 0;
};

// The same bytes through a fresh pty pair: a writer thread on the raw slave (as the
// serial thread writes), a reader on the master (as the board reads).
RawFigures RawPtyCopy(const std::vector<std::uint8_t>& bytes) {
    RawFigures f;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0)
        return f;
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tio.c_cflag |= CSTOPB | CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &tio);

    std::vector<std::uint8_t> got(bytes.size());
    const double cpu0 = ProcessCpu();
    const auto t0 = std::chrono::steady_clock::now();
    std::thread writer([&] {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t w = ::write(slave, bytes.data() + done, std::min<std::size_t>(4096, bytes.size() - done));
            if (w > 0)
                done += static_cast<std::size_t>(w);
            else if (!WaitFd(slave, POLLOUT, 10000))
                return;
        }
    });
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::read(master, got.data() + total, got.size() - total);
        if (n > 0)
            total += static_cast<std::size_t>(n);
        else if (!WaitFd(master, POLLIN, 10000))
            break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    writer.join();
    f.cpu = ProcessCpu() - cpu0;
    f.seconds = std::chrono::duration<double>(t1 - t0).count();
    f.ok = total == bytes.size() && got == bytes;
    ::close(slave);
    ::close(master);
    return f;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    const bool fifo = argc > 1 && std::strcmp(argv[1], "--fifo") == 0;
    char tmpl[] = "/tmp/hostdeck-stream-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = tmpl;
    const std::string mp3 = dir + "/bench.mp3";
    const std::string part = dir + "/bench_1mb.mp3";
    // 131 s of stereo at 320 kbit/s: a little over 5 MB.
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "'sine=frequency=440:sample_rate=44100:duration=131' -ac 2 -c:a libmp3lame -b:a 320k '" +
        mp3 + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make %s\n", mp3.c_str());
        std::system(("rm -rf '" + dir + "'").c_str());
        return 2;
    }
    const auto bytes = ReadAll(mp3);
    {
        std::ofstream out(part, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(std::min<std::size_t>(bytes.size(), 1000000)));
    }
    const std::size_t partBytes = std::min<std::size_t>(bytes.size(), 1000000);
    int status = 0;
    double load = 0;
    if (FILE* l = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(l, "%lf", &load) != 1) load = 0;
        std::fclose(l);
    }
    std::printf("(load average %.2f on %u cores)\n", load, std::thread::hardware_concurrency());

    std::printf("Streaming through StreamEngine + SerialLink to the in-process virtual board\n\n");
    std::printf("1. Full speed, %.2f MB MP3 (best of 3)\n", bytes.size() / 1e6);
    StreamFigures best;
    RawFigures raw;
    for (int round = 0; round < 3; ++round) {
        const StreamFigures f = StreamThroughEngine(mp3, bytes.size(), dir, {});
        if (!f.ok) status = 1;
        if (round == 0 || (f.ok && f.seconds < best.seconds)) best = f;
        const RawFigures r = RawPtyCopy(bytes);
        if (!r.ok) status = 1;
        if (round == 0 || (r.ok && r.seconds < raw.seconds)) raw = r;
    }
    const double mb = bytes.size() / 1e6;
    std::printf("  %-26s %9.2f MB/s  %8.4f host CPU s/MB  (%.3f s, %zu chunks, board thread %.4f CPU s/MB, %s)\n",
                "stream engine", mb / best.seconds, best.host_cpu / mb, best.seconds, best.chunks, best.board_cpu / mb,
                best.ok ? "finished" : "DID NOT FINISH");
    std::printf("  %-26s %9.2f MB/s  %8.4f CPU s/MB       (%.3f s, %s)\n", "raw pty copy", mb / raw.seconds,
                raw.cpu / mb, raw.seconds, raw.ok ? "intact" : "NOT INTACT");
    std::printf("  ratio engine / raw copy:    %9.3f x speed   %8.2f x CPU per MB\n\n", raw.seconds / best.seconds,
                (best.host_cpu / mb) / (raw.cpu / mb));

    const char* scheduling = "normal scheduling";
    if (fifo) {
        // Every thread made from here on (line-rate cases only) (board, serial thread) inherits it: the
        // figures then show the program, not the other work on the machine.
        sched_param param{};
        param.sched_priority = 10;
        scheduling =
            ::sched_setscheduler(0, SCHED_FIFO, &param) == 0 ? "SCHED_FIFO" : "normal scheduling (SCHED_FIFO refused)";
    }
    std::printf("2. Line rate %u baud (%.0f bytes/s each way), %.2f MB per case, %s\n", kBaud, kLineBytesPerSecond,
                partBytes / 1e6, scheduling);
    std::printf("  %-16s %8s %12s %9s %8s %7s  %s\n", "adapter latency", "seconds", "payload B/s", "fraction", "target",
                "result", "per chunk (ms): mean, line out, line back, rest; median -> fraction");
    struct Case {
        unsigned latency_ms;
        double target;  // 0: report only
    };
    for (const Case c : {Case{0, 0.97}, Case{1, 0.90}, Case{16, 0.0}}) {
        board::BoardOptions options;
        options.transport.line_rate = true;
        options.transport.baud = kBaud;
        options.transport.latency_ms = c.latency_ms;
        const StreamFigures f = StreamThroughEngine(part, partBytes, dir, options);
        const double rate = partBytes / f.seconds;
        const double fraction = rate / kLineBytesPerSecond;
        const char* verdict = !f.ok ? "FAILED" : c.target == 0 ? "-" : fraction >= c.target ? "met" : "MISSED";
        if (!f.ok) status = 1;
        char label[32];
        std::snprintf(label, sizeof label, "%u ms", c.latency_ms);
        char target[16] = "report";
        if (c.target > 0) std::snprintf(target, sizeof target, ">= %.2f", c.target);
        const double n = f.chunks > 0 ? static_cast<double>(f.chunks) : 1.0;
        const double total = f.seconds * 1e3 / n;
        const double out = f.to_board / kLineBytesPerSecond * 1e3 / n;
        const double back = f.from_board / kLineBytesPerSecond * 1e3 / n;
        const double medianFraction =
            f.median_chunk_ms > 0 ? 2048.0 / (f.median_chunk_ms / 1e3) / kLineBytesPerSecond : 0.0;
        std::printf("  %-16s %8.2f %12.0f %9.3f %8s %7s  %6.2f %6.2f %6.2f %6.2f; %6.2f -> %.3f\n", label, f.seconds,
                    rate, fraction, target, verdict, total, out, back, total - out - back, f.median_chunk_ms,
                    medianFraction);
        std::fflush(stdout);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return status;
}
