// The production line: hostdeck-cli playing a firmware-sized script on many virtual
// boards at once. Prints figures and same-run ratios, asserts nothing.
//
//  1. Line rate: 922000 baud with the board's line-rate emulation and a 1 ms adapter
//     latency; each board's download throughput as a fraction of the line's
//     83,818 bytes/s, for 1, 4, 8 and 16 boards at once, and the host's CPU per board.
//  2. Full speed: host CPU seconds per MB and peak RSS for 1, 4, 8, 16 and 32 boards.
//
// The boards run in this process; the host is the real hostdeck-cli in a child
// process, so its CPU time and peak RSS are its own (wait4). --quick plays a
// quarter of the script and leaves out 16 and 32 boards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/chip/chip_model.h"
#include "board/virtual_board.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"

// Passed to posix_spawn so that the hostdeck-cli child runs with this process's environment.
extern char** environ;

namespace {

using namespace hostdeck;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr unsigned kBaud = 922000;
// Denominator for every "/line" fraction in the line-rate table: 922000 / 11 = 83,818.18 bytes/s.
constexpr double kLineBytesPerSecond = kBaud / 11.0;  // 83,818: 11 bits a byte

// Sizes the buffer as header plus payload and lets FrameMessage fill both, so a 4096-byte block
// becomes IscHeaderBytes + 4096 bytes.
Bytes Framed(std::uint16_t id, const Bytes& payload) {
    Bytes m(IscHeaderBytes + payload.size());
    FrameMessage(id, payload.data(), payload.size(), m.data());
    return m;
}

// ROM channel, `blocks` data messages of 4096 payload bytes, close; every message
// followed by an Expect of what the chip answers, as the sample download script does.
// blocks 0: only the ROM channel's open and close (the start-up baseline).
std::string FirmwareScript(int blocks, std::size_t& payloadBytes) {
    // The chip model is used only to learn how many bytes the board answers to each message;
    // messages are handed to it in script order, so the open comes before the data blocks and the
    // close.
    board::ChipModel chip(board::ChipOptions{});
    std::vector<Bytes> messages = {Framed(ISC_ROM_CHAN_REQ, {1, 0, 0, 0})};
    // An xorshift generator with a fixed seed, so every run writes the same pseudo-random payload
    // and runs stay comparable.
    std::uint32_t x = 0x2545F491u;
    payloadBytes = 0;
    for (int b = 0; b < blocks; ++b) {
        Bytes data(4096);
        for (auto& byte : data) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Only the low byte of the generator state goes into each payload byte.
            byte = static_cast<std::uint8_t>(x);
        }
        payloadBytes += data.size();
        messages.push_back(Framed(ISC_ROM_DATA_FILL_REQ, data));
    }
    messages.push_back(Framed(ISC_ROM_CHAN_CLOSE_REQ, {0, 0}));
    std::ostringstream out;
    out << "0 4 2 0 8 0\n8 Generated firmware download\n";
    for (const Bytes& m : messages) {
        // Each message is written as "3 <length>" followed by its bytes in decimal, then a "1
        // <count>" line whose count is the sum of all pieces the chip model output for it, or 0
        // when it output nothing.
        out << "3 " << m.size();
        for (const auto b : m) out << ' ' << static_cast<unsigned>(b);
        out << "\n";
        // Tick gets the same instant as Handle, right before TakeOutput collects what the model
        // has queued for this message.
        const auto now = board::Clock::now();
        chip.Handle(m.data(), m.size(), now);
        chip.Tick(now);
        std::size_t answer = 0;
        for (const auto& a : chip.TakeOutput()) answer += a.size();
        out << "1 " << answer << "\n";
    }
    return out.str();
}

// ok is true only when the child exited with 0 and its report held a "boards" list; exitCode stays
// -1 when the spawn failed or the child did not exit normally.
struct RunFigures {
    bool ok = false;
    int exitCode = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;  // host user + system
    long peakRssKb = 0;
    std::vector<double> boardBytesPerSecond;
    std::uint64_t totalBytes = 0;
};

// Starts one virtual board per requested board, passes each board's pty to the CLI as its own
// --port, runs the CLI to completion, then reads the per-board figures from report.json. With
// lineRate false the boards get baud 0 and no latency (no pacing), though the CLI is still told
// kBaud.
RunFigures RunLine(int boards, bool lineRate, const fs::path& script, const fs::path& dir) {
    RunFigures figures;
    std::vector<std::unique_ptr<board::VirtualBoard>> started;
    board::BoardOptions options;
    options.transport.line_rate = lineRate;
    options.transport.baud = lineRate ? kBaud : 0;
    options.transport.latency_ms = lineRate ? 1 : 0;
    std::vector<std::string> args = {HOSTDECK_CLI_PATH,
                                     "script",
                                     "run",
                                     "--baud",
                                     std::to_string(kBaud),
                                     "--report",
                                     (dir / "report.json").string()};
    for (int i = 0; i < boards; ++i) {
        auto board = std::make_unique<board::VirtualBoard>(options);
        std::string error;
        if (!board->Start(&error)) {
            std::fprintf(stderr, "cannot start a virtual board: %s\n", error.c_str());
            return figures;
        }
        args.push_back("--port");
        args.push_back(board->PortPath());
        started.push_back(std::move(board));
    }
    args.push_back(script.string());
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay alive until posix_spawn
    // returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to /dev/null so its output does not mix with the table; stderr is
    // still inherited.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so wall time includes the child's start-up.
    const auto began = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        return figures;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    // Blocks until the child exits and fills usage for that child alone, which is why its CPU and
    // peak RSS exclude the boards running in this process.
    wait4(pid, &status, 0, &usage);
    figures.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // User plus system time, e.g. 1.2 s user and 0.3 s system give 1.5 s.
    figures.cpuSeconds =
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    figures.peakRssKb = usage.ru_maxrss;
    for (auto& board : started) board->Stop();

    std::ifstream in(dir / "report.json");
    // Parsed without exceptions: a missing or malformed report is discarded and ok stays false
    // even when the exit code was 0.
    const auto report = nlohmann::json::parse(in, nullptr, false);
    if (report.is_discarded() || !report.contains("boards")) return figures;
    for (const auto& entry : report["boards"]) {
        const double seconds = entry["seconds"].get<double>();
        const auto bytes = entry["bytes"].get<std::uint64_t>();
        figures.totalBytes += bytes;
        // A board reporting 524288 bytes over 6.5 s gives 80,660 B/s, 0.962 of the line; a zero
        // duration counts as 0 rather than dividing.
        figures.boardBytesPerSecond.push_back(seconds > 0 ? bytes / seconds : 0);
    }
    figures.ok = figures.exitCode == 0;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // The process id in the folder name keeps runs started at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("hostdeck-line-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::size_t payload = 0;
    const fs::path script = dir / "firmware_download.isc";
    // 32 blocks give 131,072 payload bytes with --quick, 128 blocks give 524,288.
    std::ofstream(script) << FirmwareScript(quick ? 32 : 128, payload);
    std::printf("firmware script: %zu bytes of Transmit payload in 4096-byte messages, Expect after each%s\n\n",
                payload, quick ? " (--quick)" : "");

    // What starting the process costs, so that the figures below can leave it out.
    std::size_t none = 0;
    const fs::path tiny = dir / "tiny.isc";
    std::ofstream(tiny) << FirmwareScript(0, none);
    // One unpaced board and a script of only the open and close, so what remains is mostly the
    // cost of starting and stopping the CLI.
    const RunFigures startup = RunLine(1, false, tiny, dir);
    std::printf("host start-up (one board, a two-message script): %.1f ms CPU, %.1f MB peak RSS\n\n",
                startup.cpuSeconds * 1e3, startup.peakRssKb / 1024.0);

    std::printf("1. line rate: %u baud, line-rate emulation, 1 ms adapter latency; line = %.0f bytes/s\n", kBaud,
                kLineBytesPerSecond);
    std::printf("%6s  %10s  %10s  %10s  %12s  %14s  %20s\n", "boards", "min/line", "mean/line", "min/alone",
                "host CPU %", "CPU %/board", "net of start-up/board");
    double alone = 0;
    const std::vector<int> lineCounts = quick ? std::vector<int>{1, 4, 8} : std::vector<int>{1, 4, 8, 16};
    for (const int n : lineCounts) {
        const RunFigures f = RunLine(n, true, script, dir);
        // A failed row is printed and skipped; if the single-board row fails, alone stays 0 and
        // min/alone then prints 0.
        if (!f.ok || f.boardBytesPerSecond.empty()) {
            std::printf("%6d  run failed (exit %d)\n", n, f.exitCode);
            continue;
        }
        const double lowest = *std::min_element(f.boardBytesPerSecond.begin(), f.boardBytesPerSecond.end());
        double mean = 0;
        for (const double v : f.boardBytesPerSecond) mean += v;
        mean /= static_cast<double>(f.boardBytesPerSecond.size());
        // With one board its slowest board is the only one; each later row divides its own slowest
        // board's throughput by this.
        if (n == 1) alone = lowest;
        // E.g. 0.5 s of CPU over 10 s of wall time is 5%, and 1.25% per board with 4 boards.
        const double cpuPercent = 100.0 * f.cpuSeconds / f.wallSeconds;
        // Start-up CPU is subtracted and the result held at 0, so a run cheaper than the baseline
        // does not go negative.
        const double netPercent = 100.0 * std::max(0.0, f.cpuSeconds - startup.cpuSeconds) / f.wallSeconds;
        std::printf("%6d  %10.3f  %10.3f  %10.3f  %12.2f  %14.3f  %20.3f\n", n, lowest / kLineBytesPerSecond,
                    mean / kLineBytesPerSecond, alone > 0 ? lowest / alone : 0.0, cpuPercent, cpuPercent / n,
                    netPercent / n);
    }

    std::printf("\n2. full speed (no pacing): host cost against the number of boards\n");
    std::printf("%6s  %10s  %10s  %10s  %14s  %12s  %18s\n", "boards", "MB sent", "wall s", "CPU s/MB", "net CPU s/MB",
                "peak RSS MB", "RSS above start-up");
    double firstCpuPerMb = 0;
    long firstRss = 0;
    const std::vector<int> fullCounts = quick ? std::vector<int>{1, 4, 8} : std::vector<int>{1, 4, 8, 16, 32};
    for (const int n : fullCounts) {
        const RunFigures f = RunLine(n, false, script, dir);
        if (!f.ok || f.totalBytes == 0) {
            std::printf("%6d  run failed (exit %d)\n", n, f.exitCode);
            continue;
        }
        const double mb = f.totalBytes / 1e6;
        const double cpuPerMb = f.cpuSeconds / mb;
        const double netCpuPerMb = std::max(0.0, f.cpuSeconds - startup.cpuSeconds) / mb;
        const double rssAbove = (f.peakRssKb - startup.peakRssKb) / 1024.0;
        // The first successful row, normally one board, sets the baseline for the "x" ratios; if
        // its net CPU per MB is 0, the next row becomes the baseline instead.
        if (firstCpuPerMb == 0) {
            firstCpuPerMb = netCpuPerMb;
            firstRss = f.peakRssKb;
        }
        std::printf("%6d  %10.2f  %10.2f  %10.4f  %14.4f  %12.1f  %18.2f   net CPU/MB x%.2f of 1 board, RSS x%.2f\n", n,
                    mb, f.wallSeconds, cpuPerMb, netCpuPerMb, f.peakRssKb / 1024.0, rssAbove,
                    firstCpuPerMb > 0 ? netCpuPerMb / firstCpuPerMb : 0.0,
                    static_cast<double>(f.peakRssKb) / static_cast<double>(firstRss));
    }
    // Removes the scripts and the report together with the folder.
    fs::remove_all(dir);
    return 0;
}
