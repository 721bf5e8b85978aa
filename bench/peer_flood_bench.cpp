// What a flood from a hostile network peer costs, beside a well-behaved peer in the
// same run: the peak resident memory (VmHWM, read from /proc/PID/status while the
// program runs and ru_maxrss when it ends) and the time to stop.
//
// Host floods (the built hostdeck-cli against a server of the tests' hostile peers,
// tests/support/hostile_cases.cpp): the time to stop is from the server's accept to
// the command's exit; the well-behaved row is a server that answers `send 5`.
// Board floods (the built qz4702-board --listen against a hostile client): the time
// to stop is from the hostile client's end (it went, or the board dropped it) to a
// good client's answer, or from SIGTERM to the board's exit; the well-behaved rows
// are a good client followed by another, and SIGTERM with a quiet client connected.
//
// A program is given 30 s past the limit it states (8 s with --quick) and is killed
// past 1024 MiB; the table says so where that happened.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "support/hostile_cases.h"

using namespace hostdeck::test;
using namespace std::chrono_literals;

namespace {

constexpr double kKillMib = 1024;

struct Line {
    std::string name;
    double mib = 0;
    double seconds = 0;
    bool finished = true;  // stopped by itself (not killed at the cap)
    std::string note;
};

void Print(const char* title, const Line& base, const std::vector<Line>& lines) {
    std::printf("%s\n", title);
    std::printf("  %-40s %10s %8s %12s %8s  %s\n", "peer", "peak MiB", "x good", "stop s", "x good", "");
    auto row = [&](const Line& l) {
        char stop[32];
        std::snprintf(stop, sizeof stop, "%s%.2f", l.finished ? "" : ">", l.seconds);
        std::printf("  %-40s %10.1f %8.2f %12s %8.1f  %s\n", l.name.c_str(), l.mib, l.mib / base.mib, stop,
                    l.seconds / base.seconds, l.note.c_str());
    };
    row(base);
    for (const Line& l : lines) row(l);
    std::printf("\n");
}

Line HostLine(const HostCase& row, std::chrono::milliseconds beyond) {
    const HostFigures f = RunHostCase(row, beyond, kKillMib);
    Line l{row.name, f.run.peak_mib, f.SecondsConnected(), !f.run.status.timed_out && !f.run.memory_killed, ""};
    char limit[64];
    std::snprintf(limit, sizeof limit, "limit %.1f s", row.limit_seconds);
    l.note = limit;
    if (f.run.memory_killed) l.note += ", killed past 1024 MiB";
    if (f.run.status.timed_out) l.note += ", killed at the cap";
    if (f.run.status.signal != 0 && !f.run.status.timed_out && !f.run.memory_killed)
        l.note += ", died of signal " + std::to_string(f.run.status.signal);
    return l;
}

Line BoardLine(const BoardCase& row, std::chrono::milliseconds beyond) {
    const BoardFigures f = RunBoardCase(row, beyond, kKillMib);
    Line l{row.name, f.peak_mib, f.stop_seconds.value_or(0), f.stop_seconds.has_value(), ""};
    if (!f.start_error.empty()) {
        l.note = "did not start: " + f.start_error;
        return l;
    }
    if (!f.stop_seconds) {
        const double cap = row.limit_seconds + std::chrono::duration<double>(beyond).count();
        l.seconds = cap;
        l.note = row.shape == BoardShape::Sigterm ? "still running at the cap" : "no answer by the cap";
    }
    char ran[96];
    std::snprintf(ran, sizeof ran, "%sthe client ran %.2f s, %zu bytes", l.note.empty() ? "" : "; ", f.hostile_seconds,
                  f.peer.bytes_sent);
    l.note += ran;
    if (f.peer.closed_by_other && row.shape != BoardShape::Sigterm) l.note += ", dropped by the board";
    if (f.memory_killed) l.note += ", killed past 1024 MiB";
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const auto beyond = quick ? 8000ms : 30000ms;
    double load = 0;
    if (FILE* l = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(l, "%lf", &load) != 1) load = 0;
        std::fclose(l);
    }
    std::printf("(load average %.2f on %u cores; a program is given %.0f s past its limit)\n\n", load,
                std::thread::hardware_concurrency(), std::chrono::duration<double>(beyond).count());

    const Line hostBase = HostLine(WellBehavedHost(), beyond);
    std::vector<Line> host;
    for (const HostCase& row : HostCases())
        if (row.flood) host.push_back(HostLine(row, beyond));
    Print("hostdeck-cli against a flooding server (x good: against the well-behaved server)", hostBase, host);

    const Line boardBase = BoardLine(WellBehavedBoard(), beyond);
    const Line sigtermBase = BoardLine(WellBehavedBoardSigterm(), beyond);
    std::vector<Line> board, sigterm;
    for (const BoardCase& row : BoardCases()) {
        if (!row.flood) continue;
        (row.shape == BoardShape::Sigterm ? sigterm : board).push_back(BoardLine(row, beyond));
    }
    Print("qz4702-board against a flooding client (stop: the next client answered after)", boardBase, board);
    Print("qz4702-board told SIGTERM during a flood (stop: SIGTERM to exit)", sigtermBase, sigterm);
    return 0;
}
