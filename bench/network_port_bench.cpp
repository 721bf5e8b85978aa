// Streaming an MP3 at the 922000 line rate through ser2net on loopback, beside the
// same stream straight through the virtual board's pty, in the same run.
//
// Each case streams the same MP3 (made with ffmpeg into a scratch folder under /tmp,
// removed afterwards) through the stream engine (playback procedure, sequencer,
// SerialLink) to an in-process virtual board that emulates the line rate it is set
// to (922000 baud, 11 bits a byte: 83,818 bytes/s each way, no adapter latency).
// The port is the board's pty, rfc2217://127.0.0.1:N (ser2net sets the pty's rate
// as the link asks) or socket://127.0.0.1:N (ser2net sets it from its
// configuration). The cases take turns, so a change in the machine's load falls on
// all of them; the best of each is shown.
// Payload bytes per second (file bytes streamed, from Play to the end of the
// stream) as a fraction of 83,818, and as a ratio to the pty's (target >= 0.97).
// Host CPU is the CPU time of the host's threads only (the engine's thread, this
// main thread, plus the link's serial thread, from /proc/self/task/<tid>/schedstat)
// per MB streamed; ser2net's own CPU (from /proc/<pid>/stat) is shown apart: it runs
// on the station host, not on the host running Hostdeck.
//
// `--quick` streams 300 kB, one round.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/passive_stream_view.h"
#include "audio/stream_engine.h"
#include "bench_support.h"
#include "board/virtual_board.h"
#include "link/serial_link.h"
#include "support/ser2net_server.h"

using namespace hostdeck;
using namespace hostdeck::bench;

namespace {

constexpr int kBaud = 922000;
constexpr double kLineBytesPerSecond = 922000.0 / 11.0;  // 83,818

enum class Route { Pty, Rfc2217, Raw };
constexpr Route kRoutes[] = {Route::Pty, Route::Rfc2217, Route::Raw};

const char* RouteName(Route route) {
    switch (route) {
        case Route::Pty: return "pty";
        case Route::Rfc2217: return "rfc2217:// (ser2net)";
        case Route::Raw: return "socket:// (ser2net)";
    }
    return "";
}

struct Figures {
    bool ok = false;
    double seconds = 0;
    double host_cpu = 0;    // engine thread + serial thread
    double server_cpu = 0;  // ser2net, when it is on the way
    std::string port;
};

// ser2net's user and system time so far, in seconds; 0 when it cannot be read.
double ProcessCpuOf(const std::string& pidFile) {
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    if (pid <= 0) return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');  // the command name may hold blanks
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Figures Stream(Route route, const std::string& mp3, const std::string& workDir) {
    Figures f;
    board::BoardOptions options;
    options.transport.line_rate = true;
    options.transport.baud = kBaud;
    options.transport.latency_ms = 0;
    board::VirtualBoard vboard(options);
    std::string error;
    if (!vboard.Start(&error)) {
        std::fprintf(stderr, "board: %s\n", error.c_str());
        return f;
    }
    test::Ser2netServer ser2net;
    f.port = vboard.PortPath();
    std::string pidFile;
    if (route != Route::Pty) {
        const int index =
            ser2net.Add(vboard.PortPath(),
                        route == Route::Rfc2217 ? test::Ser2netProtocol::Rfc2217 : test::Ser2netProtocol::Raw, kBaud);
        if (!ser2net.Start(&error)) {
            std::fprintf(stderr, "ser2net: %s\n", error.c_str());
            return f;
        }
        f.port = ser2net.Url(index);
        pidFile = ser2net.ConfigPath().substr(0, ser2net.ConfigPath().rfind('/')) + "/ser2net.pid";
    }

    const std::set<int> beforeLink = Tasks();
    PrintingNotifier notifier;
    Arrivals arrivals;
    SerialLink link(&arrivals, f.port, kBaud, notifier);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the port open, the line set
    std::set<int> hostThreads = NewTasks(beforeLink);
    hostThreads.insert(static_cast<int>(::gettid()));

    PassiveStreamView view;
    view.target.item = StreamItem{"bench.mp3", 0, 1, ""};
    view.target.path = mp3;
    std::string trace;
    {
        StreamEngine engine(view, notifier);
        engine.options().work_dir = workDir;
        engine.Activate(&link, &trace, nullptr);
        engine.Setup();
        const double host0 = ThreadsCpu(hostThreads);
        const double server0 = pidFile.empty() ? 0 : ProcessCpuOf(pidFile);
        const auto t0 = std::chrono::steady_clock::now();
        engine.Play();
        const auto deadline = t0 + std::chrono::seconds(120);
        while (engine.playing() && std::chrono::steady_clock::now() < deadline) {
            arrivals.Wait(std::chrono::milliseconds(200));
            engine.OnMessage();
        }
        f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        f.host_cpu = ThreadsCpu(hostThreads) - host0;
        f.server_cpu = pidFile.empty() ? 0 : ProcessCpuOf(pidFile) - server0;
        f.ok = !engine.playing() && engine.last_result() == PlaybackFinished;
    }
    BindSequencerIo(nullptr, nullptr, nullptr);
    link.Stop();
    ser2net.Stop();
    vboard.Stop();
    return f;
}

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (!test::Ser2netInstalled()) {
        std::fprintf(stderr, "%s\n", test::kSer2netMissing);
        return 2;
    }
    char tmpl[] = "/tmp/hostdeck-network-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = tmpl;
    const std::string whole = dir + "/whole.mp3";
    const std::string mp3 = dir + "/bench.mp3";
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "'sine=frequency=440:sample_rate=44100:duration=40' -ac 2 -c:a libmp3lame -b:a 320k '" +
        whole + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make %s\n", whole.c_str());
        std::system(("rm -rf '" + dir + "'").c_str());
        return 2;
    }
    const std::vector<char> bytes = ReadAll(whole);
    const std::size_t size = std::min<std::size_t>(bytes.size(), quick ? 300000 : 1000000);
    std::ofstream(mp3, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    const int rounds = quick ? 1 : 3;

    double load = 0;
    if (FILE* l = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(l, "%lf", &load) != 1) load = 0;
        std::fclose(l);
    }
    std::printf("(load average %.2f on %u cores)\n", load, std::thread::hardware_concurrency());
    std::printf("Streaming %.2f MB of MP3 at %d baud (%.0f bytes/s each way) to the virtual board, best of %d\n\n",
                size / 1e6, kBaud, kLineBytesPerSecond, rounds);

    Figures best[3];
    int status = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int r = 0; r < 3; ++r) {
            const Figures f = Stream(kRoutes[r], mp3, dir);
            if (!f.ok) {
                std::fprintf(stderr, "%s: the stream did not finish\n", RouteName(kRoutes[r]));
                status = 1;
            }
            if (round == 0 || (f.ok && f.seconds < best[r].seconds)) best[r] = f;
        }
    }
    const double mb = size / 1e6;
    std::printf("  %-22s %8s %12s %9s %10s %14s %16s\n", "port", "seconds", "payload B/s", "fraction", "of pty's",
                "host CPU s/MB", "ser2net CPU s/MB");
    for (int r = 0; r < 3; ++r) {
        const Figures& f = best[r];
        const double rate = size / f.seconds;
        const double ofPty = best[0].seconds / f.seconds;
        char server[16] = "-";
        if (kRoutes[r] != Route::Pty) std::snprintf(server, sizeof server, "%.4f", f.server_cpu / mb);
        std::printf("  %-22s %8.2f %12.0f %9.3f %10.3f %14.4f %16s  %s\n", RouteName(kRoutes[r]), f.seconds, rate,
                    rate / kLineBytesPerSecond, ofPty, f.host_cpu / mb, server, f.ok ? "" : "DID NOT FINISH");
    }
    const double ratio = best[0].seconds / best[1].seconds;
    std::printf("\n  rfc2217:// through ser2net / pty: %.3f of the pty's throughput (target >= 0.97: %s)\n", ratio,
                ratio >= 0.97 ? "met" : "MISSED");
    std::system(("rm -rf '" + dir + "'").c_str());
    return status;
}
