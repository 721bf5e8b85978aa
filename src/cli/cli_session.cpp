/*
 * Builds a command's link to the board: Open picks the port (a virtual board it starts, or a
 * serial port checked first), opens the trace file and pcapng capture when asked, registers them
 * as traffic recorders and creates the SerialLink that reports arrivals to a MessageWaiter. The
 * destructor tears this down in reverse, link first. Notices from all of these go through one
 * StderrNotifier, which prints each distinct text once.
 */
#include "cli/cli_session.h"

#include <cstdio>
#include <system_error>

#include "cli/port_check.h"
#include "link/serial_link.h"
#include "link/trace_file.h"

namespace hostdeck::cli {

std::unique_ptr<SimulatedBoard> StartVirtualBoard(bool realtime, std::string& error) {
    if (!simulator::VirtualBoardAvailable()) {
        error = kNoVirtualBoardText;
        return nullptr;
    }
    // A std::system_error from starting the board becomes an error text like any other failure to
    // start it.
    try {
        return simulator::StartSimulatedBoard({.realtime = realtime, .audible = false}, error);
    } catch (const std::system_error& failure) {
        error = std::string("could not start a thread: ") + failure.what();
        return nullptr;
    }
}

void AddLinkOptions(CLI::App& command, LinkOptions& options) {
    const char* group = "Board link";
    command.add_flag("-q,--quiet", options.quiet, "print only the result and errors")->group("Output");
    command.add_flag("-v,--verbose", options.verbose, "also print the bytes of every message")->group("Output");
    command
        .add_option("--port", options.port,
                    "serial port of the board (e.g. /dev/ttyUSB0), or a port served over the network "
                    "(rfc2217://HOST:PORT, socket://HOST:PORT)")
        ->type_name("PORT")
        ->group(group);
    command.add_flag("--simulate", options.simulate, "start a virtual QZ4702 board and use its port")->group(group);
    command.add_flag("--realtime", options.realtime, "the virtual board takes as long as a chip would")->group(group);
    command.add_option("--baud", options.baud, "line rate in bit/s (up to 4000000)")
        ->type_name("N")
        ->capture_default_str()
        ->transform(DecimalOrHex())
        ->check(Checked(
            CLI::Range(1, 4000000),
            [](const std::string&) { return "--baud needs a rate in bit/s from 1 to 4000000, e.g. --baud 461000"; }))
        ->group(group);
    // Stored through a callback because options.timeout is a std::chrono duration, not a plain
    // number; the shown default is that duration's current count.
    command
        .add_option_function<unsigned long>(
            "--timeout", [&options](unsigned long ms) { options.timeout = std::chrono::milliseconds(ms); },
            "how long to wait for the board, in milliseconds")
        ->type_name("MS")
        ->default_str(std::to_string(options.timeout.count()))
        ->transform(DecimalOrHex())
        ->check(Checked(
            CLI::Range(0ul, 3600000ul),
            [](const std::string&) { return "--timeout needs milliseconds from 0 to 3600000, e.g. --timeout 2000"; }))
        ->group(group);
    command
        .add_option("--trace-file", options.traceFile,
                    "append every message sent and received, with times and bytes, to PATH "
                    "(default: $HOSTDECK_TRACE_FILE)")
        ->type_name("PATH")
        ->group(group);
    command
        .add_option("--pcapng", options.pcapngFile,
                    "write every message sent and received to PATH as a pcapng capture for Wireshark")
        ->type_name("PATH")
        ->group(group);
}

// Returns the first problem in this order, or an empty text when the options fit together.
std::string CheckLinkOptions(const LinkOptions& options) {
    if (options.quiet && options.verbose) return "give either -q or -v, not both";
    if (options.simulate && !options.port.empty()) return "give either --port or --simulate, not both";
    if (options.realtime && !options.simulate) return "--realtime applies to the virtual board (--simulate)";
    if (!options.simulate && options.port.empty()) return "give the board's port with --port PATH, or --simulate";
    return {};
}

void StderrNotifier::Notify(const std::string& text, const std::string&, NoticeIcon) {
    // The box's caption ("Error Message") says nothing on a terminal; the text keeps
    // its words. A failure the link repeats (once per queued message) is said once.
    std::lock_guard lock(mutex_);
    // said_ keeps every text said, so a text is printed at most once for the notifier's whole
    // life.
    if (!said_.insert(text).second) return;
    SayError(text);
}

void MessageWaiter::MessageArrived() {
    std::lock_guard lock(mutex_);
    ++announced_;
    arrived_.notify_all();
}

// Returns true when at least one message was announced since the last call and marks all of them
// seen, so three arrivals answer one wait; false when the deadline passes first. On an interrupt
// it returns whether anything had arrived.
bool MessageWaiter::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // Short slices so that an interrupt is noticed promptly.
    while (announced_ == seen_ && !Interrupted()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        arrived_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)));
    }
    const bool arrived = announced_ != seen_;
    seen_ = announced_;
    return arrived;
}

CliSession::CliSession() = default;

CliSession::~CliSession() {
    // The link stops first so no traffic reaches the trace file or capture after they are gone;
    // the script's trace file is unset before its file is freed, and the board stops last, after
    // the link that uses its port.
    if (link_) link_->Stop();
    link_.reset();
    if (trace_) SetScriptTraceFile(nullptr);
    trace_.reset();
    pcapng_.reset();
    if (board_) board_->Stop();
}

bool CliSession::Open(const LinkOptions& options) {
    // Quiet wins when both flags are set.
    SetVerbosity(options.quiet ? Verbosity::Quiet : options.verbose ? Verbosity::Verbose : Verbosity::Normal);
    std::string port = options.port;
    if (options.simulate) {
        std::string error;
        board_ = StartVirtualBoard(options.realtime, error);
        if (!board_) {
            SayError("cannot start the virtual board: " + error);
            return false;
        }
        port = board_->PortPath();
    } else if (const PortProblem problem = SerialPortProblem(port); !problem.text.empty()) {
        // Checked before anything is sent, as the many-board form does.
        SayError(problem.text);
        // Keeps the exit code the port check chose, instead of a general failure.
        open_exit_code_ = problem.exitCode;
        return false;
    }
    if (const std::string tracePath = TraceFilePath(options.traceFile); !tracePath.empty()) {
        trace_ = TraceFile::Open(tracePath, "hostdeck-cli", notifier_);
        SetScriptTraceFile(trace_.get());
    }
    if (!options.pcapngFile.empty()) pcapng_ = analyzer::PcapngRecorder::Open(options.pcapngFile, notifier_);
    recorders_.Add(trace_.get());
    recorders_.Add(pcapng_.get());
    // The link gets the port chosen above: the virtual board's path or the one given.
    link_ = std::make_unique<SerialLink>(&waiter_, port, options.baud, notifier_);
    link_->SetTrafficObserver(recorders_.Observer());
    return true;
}

}  // namespace hostdeck::cli
