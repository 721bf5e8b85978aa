/*
 * Runs a script on many boards or sends one message to many boards. Each entry first calls
 * ResolveFleet, which lists the ports, checks the report path, sets the global verbosity and fills
 * the fleet; on failure it prints why and yields the exit code. Only then is the run described and
 * handed to RunScriptOnBoards or SendToBoards.
 */
#include "cli/production_line/options.h"
#include "cli/production_line/report.h"
#include "cli/production_line/run.h"
#include "link/trace_file.h"

namespace hostdeck::cli {
namespace {

// The ports (or virtual boards) to drive; false after printing why.
bool ResolveFleet(const char* command, const LinkOptions& link, const MultiBoardOptions& multi, FleetOptions& fleet,
                  int& exitCode) {
    // A port list error carries its own exit code.
    const PortList list = ResolvePorts(multi, link);
    if (!list.error.empty()) {
        exitCode = Fail(list.exitCode, std::string(command) + ": " + list.error);
        return false;
    }
    // The report is checked before any board starts: a run whose result cannot be
    // kept is not begun.
    if (const std::string problem = CheckReportPath(multi.report); !multi.report.empty() && !problem.empty()) {
        exitCode = Fail(kExitUsage, std::string(command) + ": " + problem);
        return false;
    }
    // A report of "-" goes to stdout, which is kept for it.
    if (multi.report == "-") KeepStdoutForReport();
    SetVerbosity(link.quiet ? Verbosity::Quiet : link.verbose ? Verbosity::Verbose : Verbosity::Normal);
    fleet.ports = list.ports;
    fleet.simulate = multi.simulate;
    fleet.realtime = link.realtime;
    fleet.baud = link.baud;
    fleet.traceFile = TraceFilePath(link.traceFile);
    fleet.pcapngFile = link.pcapngFile;
    return true;
}

}  // namespace

int ScriptRunOnBoards(const LinkOptions& link, const MultiBoardOptions& multi, const std::string& file) {
    ManyBoardScript run;
    // Preset, but every false return from ResolveFleet overwrites it.
    int exitCode = kExitUsage;
    if (!ResolveFleet("script run", link, multi, run.fleet, exitCode)) return exitCode;
    // The fleet is checked first, so a bad port is reported before a missing script.
    if (file.empty()) return Fail(kExitUsage, "script run: give exactly one script file");
    run.scriptFile = file;
    // 5000 ms is the default passed to AnswerTimeout.
    run.timeout = AnswerTimeout(multi, link, std::chrono::milliseconds(5000));
    run.checkVersion = multi.checkVersion;
    run.report = multi.report;
    return RunScriptOnBoards(run);
}

int SendOnBoards(const LinkOptions& link, const MultiBoardOptions& multi, std::uint16_t id,
                 std::vector<std::uint8_t> message) {
    ManyBoardSend run;
    int exitCode = kExitUsage;
    if (!ResolveFleet("send", link, multi, run.fleet, exitCode)) return exitCode;
    run.id = id;
    run.message = std::move(message);
    // send uses the link timeout directly as its quiet time.
    run.quiet = link.timeout;
    run.report = multi.report;
    return SendToBoards(run);
}

}  // namespace hostdeck::cli
