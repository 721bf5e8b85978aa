// The link monitor at line rate: a host (hostdeck-cli play, a child process)
// streams a whole MP3 to the in-process virtual board through a tap relay, both
// directions paced by the board at 922000 baud (11 bits a byte, 83,818 bytes/s each
// way). The relay copies each direction to two ptys: hostdeck-cli monitor listens
// on one pair, `cat` (one per direction, raw tty, output to /dev/null) on the
// other, as the peer in the same run.
//
// Prints the bytes monitored, the monitor's CPU (user + system, wait4) per MB and as
// a share of one core over the stream's wall time, the same for the two cats, their
// ratio, and messages lost: the host's own trace file against the monitor's lines.
// --quick streams a quarter of the file. Asserts nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/virtual_board.h"
#include "link/trace_file_format.h"
#include "support/tap_relay.h"

extern char** environ;

namespace {

using namespace hostdeck;
using namespace std::chrono_literals;
using test::TapDirection;

constexpr unsigned kBaud = 922000;

struct Child {
    pid_t pid = -1;
    double cpu = 0;  // user + system seconds, once ended
    int status = -1;
};

// Runs argv with stdin, stdout and stderr from the given paths (empty: inherited).
Child Spawn(const std::vector<std::string>& args, const std::string& in, const std::string& out,
            const std::string& err) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY | O_NOCTTY, 0);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!err.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child child;
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

void Reap(Child& child) {
    if (child.pid <= 0) return;
    struct rusage usage {};
    if (wait4(child.pid, &child.status, 0, &usage) == child.pid)
        child.cpu =
            usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    child.pid = -1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t MessageLines(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::size_t n = 0;
    while (std::getline(lines, line)) {
        TraceFileEntry entry;
        std::string error;
        if (ParseTraceFileLine(line, entry, error) == TraceLineKind::Entry && entry.direction != TraceDirection::Note)
            ++n;
    }
    return n;
}

template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Holds a tap's pty raw for its reader (cat would get a cooked line otherwise), and
// tells how much it has not read yet.
struct RawTap {
    explicit RawTap(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        termios tio{};
        if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~RawTap() {
        if (fd >= 0) ::close(fd);
    }
    int Unread() const {
        int n = 0;
        return fd >= 0 && ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
    }
    int fd;
};

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::string dir = "/tmp/hostdeck_monitor_bench_" + std::to_string(::getpid());
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    const std::string mp3 = dir + "/bench.mp3";
    const int seconds = quick ? 7 : 26;  // 320 kbit/s: about 1 MB, or a quarter of it
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i 'sine=frequency=440:"
        "sample_rate=44100:duration=" +
        std::to_string(seconds) + "' -ac 2 -c:a libmp3lame -b:a 320k '" + mp3 + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make %s\n", mp3.c_str());
        return 1;
    }

    board::BoardOptions options;
    options.transport.line_rate = true;
    options.transport.baud = kBaud;
    board::VirtualBoard board(options);
    std::string error;
    if (!board.Start(&error)) {
        std::fprintf(stderr, "board: %s\n", error.c_str());
        return 1;
    }
    test::TapRelay relay(2);  // listener 0: the monitor; 1: cat
    if (!relay.Start(board.PortPath(), &error)) {
        std::fprintf(stderr, "relay: %s\n", error.c_str());
        return 1;
    }

    const std::string cli = HOSTDECK_CLI_PATH;
    Child monitor = Spawn({cli, "monitor", "--host-side", relay.TapPort(TapDirection::HostToChip, 0), "--chip-side",
                           relay.TapPort(TapDirection::ChipToHost, 0), "--baud", std::to_string(kBaud)},
                          "", dir + "/monitor.out", dir + "/monitor.err");
    if (!WaitFor([&] { return ReadAll(dir + "/monitor.err").find("listening") != std::string::npos; }, 10s)) {
        std::fprintf(stderr, "the monitor did not start: %s\n", ReadAll(dir + "/monitor.err").c_str());
        return 1;
    }
    RawTap catTx(relay.TapPort(TapDirection::HostToChip, 1)), catRx(relay.TapPort(TapDirection::ChipToHost, 1));
    Child cats[2] = {Spawn({"cat"}, relay.TapPort(TapDirection::HostToChip, 1), "/dev/null", "/dev/null"),
                     Spawn({"cat"}, relay.TapPort(TapDirection::ChipToHost, 1), "/dev/null", "/dev/null")};

    const auto start = std::chrono::steady_clock::now();
    Child host = Spawn({cli, "play", "--port", relay.HostPort(), "--baud", std::to_string(kBaud), "--timeout", "10000",
                        "--trace-file", dir + "/host.trace", mp3},
                       "", "/dev/null", dir + "/host.err");
    Reap(host);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::size_t hostMessages = MessageLines(ReadAll(dir + "/host.trace"));
    WaitFor([&] { return MessageLines(ReadAll(dir + "/monitor.out")) >= hostMessages; }, 10s);
    WaitFor([&] { return catTx.Unread() == 0 && catRx.Unread() == 0; }, 10s);
    ::kill(monitor.pid, SIGINT);
    Reap(monitor);
    relay.UnplugTap(TapDirection::HostToChip, 1);
    relay.UnplugTap(TapDirection::ChipToHost, 1);
    ::close(catTx.fd), catTx.fd = -1;
    ::close(catRx.fd), catRx.fd = -1;
    for (Child& c : cats) Reap(c);
    const std::size_t monitored = MessageLines(ReadAll(dir + "/monitor.out"));
    relay.Stop();
    board.Stop();

    const double mb =
        (relay.Relayed(TapDirection::HostToChip) + relay.Relayed(TapDirection::ChipToHost)) / (1024.0 * 1024.0);
    const double catCpu = cats[0].cpu + cats[1].cpu;
    std::printf("monitor_bench: a whole MP3 stream at %u baud (line-rate emulation), both directions tapped\n", kBaud);
    std::printf("  host exit %d, %.1f s, %.3f MB on the line (TX %llu + RX %llu bytes), %zu messages\n",
                WIFEXITED(host.status) ? WEXITSTATUS(host.status) : -1, wall, mb,
                static_cast<unsigned long long>(relay.Relayed(TapDirection::HostToChip)),
                static_cast<unsigned long long>(relay.Relayed(TapDirection::ChipToHost)), hostMessages);
    std::printf("  monitor: %.3f s CPU, %.1f ms per MB, %.2f %% of a core; exit %d\n", monitor.cpu,
                1000 * monitor.cpu / mb, 100 * monitor.cpu / wall,
                WIFEXITED(monitor.status) ? WEXITSTATUS(monitor.status) : -1);
    std::printf("  cat x2 (peer): %.3f s CPU, %.1f ms per MB, %.2f %% of a core\n", catCpu, 1000 * catCpu / mb,
                100 * catCpu / wall);
    std::printf("  monitor / cat CPU: %.1fx\n", catCpu > 0 ? monitor.cpu / catCpu : 0.0);
    std::printf("  messages lost: %zd of %zu (monitor recorded %zu); tap bytes dropped: %llu\n",
                static_cast<std::ptrdiff_t>(hostMessages) - static_cast<std::ptrdiff_t>(monitored), hostMessages,
                monitored, static_cast<unsigned long long>(relay.TapDropped()));
    // Its last line is the summary ("hostdeck-cli: monitor: TX ... messages, ...").
    const std::string said = ReadAll(dir + "/monitor.err");
    const std::size_t summary = said.rfind("monitor: ");
    if (summary != std::string::npos) std::printf("  monitor's summary: %s", said.c_str() + summary + 9);
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
