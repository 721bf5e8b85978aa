// The built hostdeck-cli against servers that misbehave, and the built qz4702-board
// against clients that do, on loopback: one row per peer (tests/support/hostile_cases.cpp),
// each with the limit that must hold: the stated time plus a second's margin, a peak
// resident memory (VmHWM read from the process) of 64 MiB for the host and 128 MiB for
// the board, the fault said once on stderr (no line twice, no more lines than a failed
// open's own), and a well-behaved peer served right after.
//
// Under a sanitizer the memory bounds are not checked (the figures are still printed):
// AddressSanitizer's shadow memory and the quarantine of freed blocks (256 MiB) make a
// flood's resident memory say nothing of the program's own. Every time limit holds.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/hostile_cases.h"
#include "support/sanitizer_build.h"

namespace hostdeck::test {
namespace {

using namespace std::chrono_literals;

constexpr bool kCheckMemory = !HOSTDECK_UNDER_SANITIZER;
// A program past four times its bound is stopped there: the row has failed already.
constexpr double kHostKillMib = HOSTDECK_UNDER_SANITIZER ? 2048 : 4 * kHostMemoryBoundMib;
constexpr double kBoardKillMib = HOSTDECK_UNDER_SANITIZER ? 2048 : 4 * kBoardMemoryBoundMib;
// How long past its limit a program is given before it is killed (the check is at +1 s
// from the connection; the rest is for a slow start on a loaded machine).
constexpr auto kWaitBeyond = 3000ms;
// A port that cannot be opened is said in three lines ("Failed to initialise serial
// port", the reason, "Failed to setup receive of single byte") and the command adds one.
constexpr std::size_t kMostReportLines = 4;

std::string ParamName(const std::string& text) {
    std::string name;
    bool upper = true;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "\n    " + line;
    return text.empty() ? " (none)" : text;
}

class HostAgainstHostilePeer : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostAgainstHostilePeer, KeepsItsLimitsAndServesTheNext) {
    const HostCase& row = HostCases()[GetParam()];
    const HostFigures f = RunHostCase(row, kWaitBeyond, kHostKillMib);
    const ChildRun& run = f.run;
    const double seconds = f.SecondsConnected();
    std::printf(
        "host under \"%s\": ended %.2f s after connecting (%.2f s after its start; exit %d%s), VmHWM %.1f MiB\n",
        row.name.c_str(), seconds, run.seconds, run.status.code, run.status.timed_out ? ", killed at the limit" : "",
        run.peak_mib);
    const std::string said = "\n  stdout (" + std::to_string(run.out.size()) + " bytes): " + run.out.substr(0, 300) +
                             "\n  stderr:" + Lines(run.ErrLines());

    const double limit = row.limit_seconds + kTimeMarginSeconds;
    EXPECT_FALSE(run.status.timed_out) << "host did not end within " << limit << " s under " << row.name << " (killed "
                                       << seconds << " s after connecting)" << said;
    EXPECT_LE(seconds, limit) << "host took " << seconds << " s > " << limit << " s under " << row.name << said;
    EXPECT_FALSE(run.memory_killed) << "host VmHWM passed " << kHostKillMib << " MiB under " << row.name << " (killed)";
    if (kCheckMemory) {
        EXPECT_LE(run.peak_mib, kHostMemoryBoundMib)
            << "host VmHWM " << run.peak_mib << " MiB > " << kHostMemoryBoundMib << " MiB under " << row.name;
    }
    EXPECT_FALSE(run.status.signal != 0 && !run.status.timed_out && !run.memory_killed)
        << "host died of signal " << run.status.signal << " under " << row.name << said;
    if (row.end == HostEnd::Answered) {
        EXPECT_EQ(run.status.code, 0) << row.name << ": not served" << said;
    }
    if (row.end == HostEnd::Fails) {
        EXPECT_GT(run.status.code, 0) << row.name << ": the command must fail" << said;
        EXPECT_GE(run.ErrLines().size(), 1u) << row.name << ": no report on stderr" << said;
    }
    // The peer's fault is said once: no line twice, and no more than a failed open's
    // own texts (the port's three lines and the command's one).
    const std::vector<std::string> lines = run.ErrLines();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size())
        << row.name << ": a line said twice on stderr" << said;
    EXPECT_LE(lines.size(), kMostReportLines)
        << row.name << ": more than " << kMostReportLines << " lines on stderr" << said;
    if (!row.must_print.empty()) {
        EXPECT_NE(run.out.find(row.must_print), std::string::npos)
            << row.name << ": the real answer (" << row.must_print << ") was not printed" << said;
    }
    if (!row.must_not_print.empty()) {
        EXPECT_EQ(run.out.find(row.must_not_print), std::string::npos)
            << row.name << ": printed what the peer faked (" << row.must_not_print << ")" << said;
    }

    // A good server right after is served as ever.
    const HostFigures next = RunHostCase(WellBehavedHost(), kWaitBeyond, kHostKillMib);
    EXPECT_EQ(next.run.status.code, 0) << "a good server after \"" << row.name
                                       << "\" was not served\n  stdout: " << next.run.out
                                       << "\n  stderr:" << Lines(next.run.ErrLines());
    EXPECT_NE(next.run.out.find(WellBehavedHost().must_print), std::string::npos)
        << "a good server after \"" << row.name << "\": its answer was not printed";
}

INSTANTIATE_TEST_SUITE_P(Rows, HostAgainstHostilePeer, ::testing::Range<std::size_t>(0, HostCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return ParamName(HostCases()[info.param].name);
                         });

class BoardAgainstHostilePeer : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BoardAgainstHostilePeer, KeepsItsLimitsAndServesTheNext) {
    const BoardCase& row = BoardCases()[GetParam()];
    const BoardFigures f = RunBoardCase(row, kWaitBeyond, kBoardKillMib);
    ASSERT_TRUE(f.start_error.empty()) << row.name << ": " << f.start_error;
    std::printf("board under \"%s\": VmHWM %.1f MiB, the hostile client ran %.2f s (%zu bytes sent%s)\n",
                row.name.c_str(), f.peak_mib, f.hostile_seconds, f.peer.bytes_sent,
                f.peer.closed_by_other ? ", dropped by the board" : "");

    EXPECT_FALSE(f.memory_killed) << "board VmHWM passed " << kBoardKillMib << " MiB under " << row.name << " (killed)";
    if (kCheckMemory) {
        EXPECT_LE(f.peak_mib, kBoardMemoryBoundMib)
            << "board VmHWM " << f.peak_mib << " MiB > " << kBoardMemoryBoundMib << " MiB under " << row.name;
    }
    if (row.shape != BoardShape::Reopen) {
        EXPECT_TRUE(f.peer.connected) << row.name << ": the hostile client could not connect: " << f.peer.failure;
    }
    if (row.must_drop) {
        EXPECT_TRUE(f.peer.closed_by_other) << "the board did not drop the client under " << row.name;
    }
    if (row.max_report_lines >= 0) {
        EXPECT_LE(f.report.size(), static_cast<std::size_t>(row.max_report_lines))
            << "board said more than " << row.max_report_lines << " line(s) about the client under " << row.name
            << Lines(f.report);
        if (row.must_drop) {
            EXPECT_GE(f.report.size(), 1u) << "board dropped the client under " << row.name << " without a word";
        }
    }

    const double limit = row.limit_seconds + kTimeMarginSeconds;
    switch (row.shape) {
        case BoardShape::Reopen:
            EXPECT_EQ(f.reopen_served, 100)
                << "board served " << f.reopen_served << " of " << f.reopened << " clients that reopened at once";
            break;
        case BoardShape::Sigterm:
            ASSERT_TRUE(f.stop_seconds) << "board did not end within " << limit << " s of SIGTERM under " << row.name;
            EXPECT_LE(*f.stop_seconds, limit)
                << "board took " << *f.stop_seconds << " s > " << limit << " s to end after SIGTERM under " << row.name;
            break;
        case BoardShape::Leaves:
        case BoardShape::IdleBeside:
            ASSERT_TRUE(f.stop_seconds) << "a good client was not served within " << limit << " s after " << row.name;
            EXPECT_LE(*f.stop_seconds, limit)
                << "a good client waited " << *f.stop_seconds << " s > " << limit << " s after " << row.name;
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BoardAgainstHostilePeer, ::testing::Range<std::size_t>(0, BoardCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return ParamName(BoardCases()[info.param].name);
                         });

}  // namespace
}  // namespace hostdeck::test
