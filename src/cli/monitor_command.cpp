// hostdeck-cli monitor --host-side PORT --chip-side PORT: records another host's
// conversation with the chip from a two-port tap, message by message, until Ctrl-C.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/analyzer/pcapng_writer.h"
#include "cli/analyzer/tap_monitor.h"
#include "cli/cli_common.h"
#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/port_check.h"
#include "link/port_url.h"
#include "link/terminal_text.h"
#include "link/trace_file.h"

namespace hostdeck::cli {
namespace {

// Filled by CLI11 through the shared pointer made in AddMonitorCommand and read once by
// RunMonitor. An empty traceFile is passed to TraceFilePath, and an empty pcapng means no capture
// is written.
struct MonitorOptions {
    analyzer::MonitorPorts ports;
    std::string traceFile;
    std::string pcapng;
};

// Every notice goes to stderr with the command's prefix. Control characters are escaped because
// the text can carry port names and capture errors. The flush keeps notices in order with the
// records on stdout.
void Say(const std::string& text) {
    std::fprintf(stderr, "hostdeck-cli: monitor: %s\n", EscapeControls(text).c_str());
    std::fflush(stderr);
}

// Ports are checked before anything is opened, the interrupt handler is installed before the tap
// runs, and the outputs are opened before RunTapMonitor. The exit code is kExitOk only when the
// run ends as Stopped.
int RunMonitor(const MonitorOptions& options) {
    // Only the strings are compared, so two spellings of one device pass here.
    if (options.ports.hostSide == options.ports.chipSide)
        return Fail(kExitUsage, "monitor: the host side and the chip side are two ports");
    // The host side is checked before the chip side, and the first problem ends the command.
    for (const std::string* port : {&options.ports.hostSide, &options.ports.chipSide}) {
        // A tap is two local receive lines read side by side; times and gaps over a
        // network server would be the network's, not the line's.
        if (IsPortUrl(*port))
            return Fail(kExitUsage, "monitor: " + *port + " is a network port; a tap is two local serial ports");
        // The problem's own exit code is kept: usage for something that is no port, failure for a
        // port that is there but refused.
        if (const PortProblem problem = SerialPortProblem(*port); !problem.text.empty())
            return Fail(problem.exitCode, "monitor: " + problem.text);
    }
    // This is installed before the tap so that Ctrl-C sets the flag polled by the lambda passed to
    // RunTapMonitor.
    InstallInterruptHandler();
    StderrNotifier notifier;
    // A trace file that cannot be opened is said once and the monitor goes on without it.
    std::unique_ptr<TraceFile> trace;
    const std::string tracePath = TraceFilePath(options.traceFile);
    if (!tracePath.empty()) trace = TraceFile::Open(tracePath, "hostdeck-cli monitor", notifier);
    std::unique_ptr<analyzer::PcapngWriter> capture;
    if (!options.pcapng.empty()) {
        std::string error;
        // Unlike the trace file, a capture that cannot be opened ends the command before the tap
        // starts.
        capture = analyzer::PcapngWriter::Open(options.pcapng, error);
        if (!capture) return Fail(kExitFailure, "monitor: " + error);
    }

    // stdout takes one line per message. The trace and capture pointers are borrowed from
    // unique_ptrs that outlive RunTapMonitor, and either may be null.
    analyzer::MonitorRecords records;
    records.out = stdout;
    records.trace = trace.get();
    records.capture = capture.get();
    records.notice = Say;
    const analyzer::MonitorResult result =
        analyzer::RunTapMonitor(options.ports, records, [] { return Interrupted(); });
    // An open failure returns at once, without flushing the capture or printing a summary.
    if (result.end == analyzer::MonitorEnd::OpenFailed) return kExitFailure;
    // A failed flush is reported but does not change the exit code.
    if (capture && !capture->Flush()) Say("capture " + options.pcapng + ": " + capture->Error());
    if (result.end == analyzer::MonitorEnd::BothSidesGone) Say("both sides are gone");
    Say(analyzer::SummaryText(result));
    return result.end == analyzer::MonitorEnd::Stopped ? kExitOk : kExitFailure;
}

}  // namespace

// Returns the subcommand with a closure. The closure holds the options pointer whose fields CLI11
// writes when it parses.
Command AddMonitorCommand(CLI::App& cli) {
    auto* command = cli.add_subcommand("monitor", "record another host's link to the chip from a two-port tap");
    command->footer(
        "Each port is a serial adapter whose receive line listens on one direction of the\n"
        "UART: --host-side on what the host sends (TX), --chip-side on what the chip sends\n"
        "(RX). Neither is written to. One trace-file line per message goes to stdout; gaps,\n"
        "a lost adapter and the summary (at Ctrl-C) go to stderr.");
    auto options = std::make_shared<MonitorOptions>();
    command->add_option("--host-side", options->ports.hostSide, "port listening on the host's transmit line")
        ->type_name("PORT")
        ->required();
    command->add_option("--chip-side", options->ports.chipSide, "port listening on the chip's transmit line")
        ->type_name("PORT")
        ->required();
    // DecimalOrHex runs before the range check, so a hex rate is converted first and then held to
    // 1..4000000.
    command->add_option("--baud", options->ports.baud, "line rate in bit/s (up to 4000000)")
        ->type_name("N")
        ->capture_default_str()
        ->transform(DecimalOrHex())
        ->check(Checked(CLI::Range(1, 4000000), [](const std::string&) {
            return "--baud needs a rate in bit/s from 1 to 4000000, e.g. --baud 922000";
        }));
    command
        ->add_option("--trace-file", options->traceFile,
                     "append every message, with times and bytes, to PATH (default: $HOSTDECK_TRACE_FILE)")
        ->type_name("PATH");
    command->add_option("--pcapng", options->pcapng, "write every message to a pcapng capture at PATH")
        ->type_name("PATH");
    return {command, [options] { return RunMonitor(*options); }};
}

}  // namespace hostdeck::cli
