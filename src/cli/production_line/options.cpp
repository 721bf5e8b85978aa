/*
 * Adds the many-board command-line options and turns them into a checked list of ports.
 * AddMultiBoardOptions swaps the one-board --port and --simulate for repeatable forms that write
 * into a MultiBoardOptions, and WantsManyBoards chooses between the many-board run and
 * ApplySingleBoard. ResolvePorts checks option conflicts, then gathers ports from --port,
 * --ports-from and FTDI discovery in that order. It refuses duplicates and any port
 * SerialPortProblem objects to, and returns either the list or an error with its exit code.
 * AnswerTimeout uses --timeout only when the option actually appeared.
 */
#include "cli/production_line/options.h"

#include <cctype>
#include <optional>
#include <set>

#include "cli/input_file.h"
#include "cli/port_check.h"
#include "link/port_url.h"
#include "link/serial_port.h"
#include "shell/port_discovery.h"

namespace hostdeck::cli {
namespace {

// A PortList with no ports that carries the refusal text and its exit code.
PortList Refused(int code, std::string text) {
    PortList list;
    list.exitCode = code;
    list.error = std::move(text);
    return list;
}

struct NamedPort {
    std::string path;
    std::string origin;  // where it was named, for the error text
};

// Reads the port list file; the refusal when it cannot be read.
std::optional<PortList> ReadPortFile(const std::string& file, std::vector<NamedPort>& ports) {
    // nullopt means success, so a returned value is the refusal. The read is bounded by
    // kPortListLimit, an interrupted read gives kExitInterrupted and any other failure kExitUsage.
    // Parsed entries are appended with their file line, for later error texts.
    std::string text;
    const InputOutcome read = ReadWholeInputFile(file, kPortListLimit, text);
    if (read.status == InputStatus::Interrupted) return Refused(kExitInterrupted, "interrupted");
    if (!read.Ok()) return Refused(kExitUsage, "can't read the port list " + file + ": " + read.reason);
    for (const PortListEntry& entry : ParsePortList(text))
        ports.push_back({entry.port, " (" + file + " line " + std::to_string(entry.line) + ")"});
    return std::nullopt;
}

// What makes two names one board: a device path as written; a network port by its
// server (host in any case, and the port), whichever protocol names it.
std::string SameBoardKey(const std::string& port) {
    std::string error;
    const std::optional<PortUrl> url = ParsePortUrl(port, error);
    if (!url) return port;
    std::string host = url->host;
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "\n" + host + ":" + std::to_string(url->port);
}

}  // namespace

void AddMultiBoardOptions(CLI::App& command, MultiBoardOptions& multi, bool script) {
    const char* group = "Board link";
    // The one-board forms AddLinkOptions added give way to the repeatable ones.
    command.remove_option(command.get_option("--port"));
    command.remove_option(command.get_option("--simulate"));
    command
        .add_option("--port", multi.ports,
                    "serial port of a board (e.g. /dev/ttyUSB0 or rfc2217://HOST:PORT); repeat it for several boards")
        ->type_name("PORT")
        ->allow_extra_args(false)
        ->group(group);
    if (script) {
        // "--simulate N FILE" or "--simulate FILE": a word that is not a count is the script.
        command
            .add_option_function<std::string>(
                "--simulate",
                [&multi](const std::string& value) {
                    // A count is all digits and at most five characters, which keeps stoi within
                    // int. "3" sets simulate to 3, "line.script" sets 1 and keeps the word as
                    // afterSimulate, and an empty value also gives 1. "0" gives 0, meaning no
                    // virtual board.
                    const bool count = !value.empty() && value.size() < 6 &&
                                       value.find_first_not_of("0123456789") == std::string::npos;
                    multi.simulate = count ? std::stoi(value) : 1;
                    if (!count) multi.afterSimulate = value;
                },
                "start a virtual QZ4702 board and use its port; --simulate N starts N boards")
            ->expected(0, 1)
            ->type_name("[N]")
            ->group(group);
    } else {
        // Here the first number is the message identifier: N only as --simulate=N.
        command
            .add_flag("--simulate", multi.simulate,
                      "start a virtual QZ4702 board and use its port; --simulate=N starts N boards")
            ->group(group);
    }
    command
        .add_option("--ports-from", multi.portsFrom,
                    "use every port listed in FILE, one per line (device paths or network ports)")
        ->type_name("FILE")
        ->group(group);
    command.add_flag("--all-ftdi", multi.allFtdi, "use every FTDI adapter found")->group(group);
    command.add_option("--report", multi.report, "write the result of every board to FILE.json (- for stdout)")
        ->type_name("FILE.json")
        ->group(group);
    if (script)
        command.add_flag("--check-version", multi.checkVersion, "ask every board for its version before the script")
            ->group(group);
    // Kept so AnswerTimeout can tell a given --timeout from its default value.
    multi.timeoutOption = command.get_option("--timeout");
}

bool WantsManyBoards(const MultiBoardOptions& multi) {
    // A single --port or a bare --simulate stays one-board, but a report or a version check on its
    // own already asks for the many-board run.
    return multi.ports.size() > 1 || multi.simulate > 1 || !multi.portsFrom.empty() || multi.allFtdi ||
           !multi.report.empty() || multi.checkVersion;
}

void ApplySingleBoard(const MultiBoardOptions& multi, LinkOptions& link) {
    // Takes the first port, if any, and turns any count above 0 into the one-board simulate flag.
    link.port = multi.ports.empty() ? std::string() : multi.ports.front();
    link.simulate = multi.simulate > 0;
}

PortList ResolvePorts(const MultiBoardOptions& multi, const LinkOptions& link) {
    // The checks run in this order and the first one that fails is returned, so a -q/-v clash is
    // reported before any port conflict.
    if (link.quiet && link.verbose) return Refused(kExitUsage, "give either -q or -v, not both");
    const bool named = !multi.ports.empty() || !multi.portsFrom.empty() || multi.allFtdi;
    if (multi.simulate > 0 && named) return Refused(kExitUsage, "give either --port or --simulate, not both");
    if (link.realtime && multi.simulate == 0)
        return Refused(kExitUsage, "--realtime applies to the virtual board (--simulate)");
    if (multi.simulate > kMostBoards)
        return Refused(kExitUsage, "--simulate starts at most " + std::to_string(kMostBoards) + " boards");
    // Virtual boards need no port list, so the result is an empty PortList with no error.
    if (multi.simulate > 0) return {};
    if (!named) return Refused(kExitUsage, "give the board's port with --port PATH, or --simulate");

    // wanted holds the --port entries, then the file's, then discovered ones; this order becomes
    // the board order and decides which copy of a duplicate is reported.
    std::vector<NamedPort> wanted;
    for (const std::string& port : multi.ports) wanted.push_back({port, ""});
    if (!multi.portsFrom.empty()) {
        if (auto refused = ReadPortFile(multi.portsFrom, wanted)) return *refused;
    }
    if (multi.allFtdi) {
        PortDiscoveryOptions discovery;
        // Discovery probes each candidate by opening it; finding none gives a failure exit rather
        // than a usage one.
        discovery.probe = ProbePortByOpening;
        const PortDiscoveryResult found = DiscoverFtdiPorts(discovery);
        if (found.ports.empty()) return Refused(kExitFailure, "no FTDI adapter found");
        for (const std::string& port : found.ports) wanted.push_back({port, " (found by --all-ftdi)"});
    }
    // Only reachable when --ports-from was the sole source and its file lists no port.
    if (wanted.empty()) return Refused(kExitUsage, "the port list " + multi.portsFrom + " names no port");
    // Refused whole, before any port is looked at: each board needs threads of its own.
    if (wanted.size() > static_cast<std::size_t>(kMostBoards))
        return Refused(kExitUsage, std::to_string(wanted.size()) + " ports named; one run drives at most " +
                                       std::to_string(kMostBoards) + " boards");

    PortList list;
    std::set<std::string> seen;
    for (const NamedPort& port : wanted) {
        // seen stores the key rather than the path, so the error names the later naming and its
        // origin: a repeated "--port /dev/ttyUSB0" gives "/dev/ttyUSB0 is named twice".
        if (!seen.insert(SameBoardKey(port.path)).second)
            return Refused(kExitUsage, port.path + " is named twice" + port.origin);
        // Every port is checked before any board is sent anything, as with one port.
        if (const PortProblem problem = SerialPortProblem(port.path); !problem.text.empty())
            return Refused(problem.exitCode, problem.text + port.origin);
        list.ports.push_back(port.path);
    }
    return list;
}

std::chrono::milliseconds AnswerTimeout(const MultiBoardOptions& multi, const LinkOptions& link,
                                        std::chrono::milliseconds fallback) {
    // count() above 0 means --timeout appeared on the command line; otherwise link.timeout holds
    // only a default and fallback wins.
    if (multi.timeoutOption != nullptr && multi.timeoutOption->count() > 0) return link.timeout;
    return fallback;
}

}  // namespace hostdeck::cli
