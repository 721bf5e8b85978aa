/*
 * Turns the arguments of qz4702-board or `hostdeck-cli board` into ForegroundOptions and hands
 * them to RunBoardForeground, unless --help, --version or --make-samples ends the run first.
 * Options are read left to right in one pass, and each option that takes a value consumes the next
 * argument. A missing or bad value stops parsing at once with exit code 2. Rules that tie options
 * together are checked only after the loop, since those options may come in any order. Exit codes
 * are 0 for help, version or written samples, 1 when samples can't be written, 2 for usage errors,
 * and otherwise whatever RunBoardForeground returns.
 */
#include "board/line/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "board/chip/sample_material.h"
#include "board/virtual_board.h"
#include "hostdeck_version.h"

namespace hostdeck::board {
namespace {

// Printed after the usage line for --help. The parser itself sets no defaults, so an option not
// given leaves ForegroundOptions as it was constructed.
const char* kOptions =
    "Runs a virtual QZ4702 evaluation board and prints the serial port to open.\n"
    "\n"
    "  --attach TTY        use this tty instead of a new pseudo-terminal\n"
    "  --listen PORT       serve the board on a TCP port instead (0: a free one), one\n"
    "                      host at a time, speaking RFC 2217: open rfc2217://HOST:PORT\n"
    "  --raw               with --listen: a plain byte stream instead (socket://HOST:PORT)\n"
    "  --bind ADDRESS      with --listen: the address to listen on (127.0.0.1; 0.0.0.0\n"
    "                      or :: for every interface: a warning says that the board\n"
    "                      then has no access control)\n"
    "  --idle-timeout S    with --listen: a new client takes the board from one that\n"
    "                      has sent nothing for S seconds (10; 0: never); otherwise it\n"
    "                      is refused while a client is served\n"
    "  --realtime          audio plays and speech lasts for their real duration\n"
    "  --time-scale X      scale the chip's timings (1 = real time, 0 = instant)\n"
    "  --line-rate         pace bytes at 11 bits each (the port's rate, or --baud)\n"
    "  --baud N            line rate for --line-rate\n"
    "  --latency-ms N      hold replies shorter than 62 bytes N ms (USB adapter timer)\n"
    "  --starve-ms N       quiet time before the decoder reports it ran dry (100)\n"
    "  --audio-out OUT     where the board's sound goes: an ALSA device ('default'),\n"
    "                      a file ending in .wav, or 'none' (the default: silent)\n"
    "  --control SOCKET    accept control commands on a unix socket ('-': standard input);\n"
    "                      a socket file already there is replaced, any other file is\n"
    "                      refused and kept\n"
    "  --make-samples DIR  write sample scripts, texts, speaker files and audio files\n"
    "                      (short chimes: tagged MP3, AAC, MP4) into DIR and exit\n"
    "  --version           print the version and exit\n"
    "  --help              show this text\n"
    "\n"
    "Runs until interrupted (SIGINT or SIGTERM). With --listen the first line is the\n"
    "port's URL; a host that asks for a rate over RFC 2217 sets the line's rate. One\n"
    "client is served at a time; one that has closed its connection is let go when the\n"
    "next connects, and keepalive probes (after 10 s of quiet, every 5 s, 3 of them)\n"
    "find one whose machine has vanished. Per client the board holds at most 64 KiB of\n"
    "input the chip has not taken (it stops reading the socket meanwhile) and 256 KiB\n"
    "of answers not yet sent; a client that takes none of them for 5 s is dropped.\n"
    "Whatever a client sends, the board's memory stays within its idle size plus\n"
    "48 MiB (mostly the record of messages, 16 MiB each way).\n";

// Takes only a decimal number that fills the whole text. It refuses empty text (end stays at the
// start), trailing characters such as "10s", and overflow reported through errno. A leading '-' is
// refused because strtoul would wrap "-1" to a huge value. The limit of 100000000 keeps the cast
// to unsigned from truncating.
std::optional<unsigned> ParseUnsigned(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-' || v > 100000000ul) return std::nullopt;
    return static_cast<unsigned>(v);
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, const std::string& usedAs, std::ostream& out,
                   std::ostream& err) {
    // Run as a subcommand ("hostdeck-cli board"), errors take the front end's form
    // ("hostdeck-cli: board: ..."); the usage line keeps the name as typed.
    const std::string program = usedAs.find(' ') == std::string::npos
                                    ? usedAs
                                    : usedAs.substr(0, usedAs.find(' ')) + ":" + usedAs.substr(usedAs.find(' '));
    ForegroundOptions options;
    // These only record that --raw, --bind or --idle-timeout was seen, so the check after the loop
    // can refuse them without --listen; raw reaches the options only at the end.
    bool raw = false, bind = false, idle = false;
    const std::string usage = "usage: " + usedAs + " [options]\n" + kOptions;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Computed before any ++i, so an option given as the last argument reports a missing value
        // instead of reading past the end of args.
        const bool hasValue = i + 1 < args.size();
        auto missing = [&]() {
            err << program << ": " << arg << " needs a value\n";
            return 2;
        };
        // On success it moves i past the value, so the loop skips it. For example, "--baud 115200"
        // stores 115200 and advances i by two in all, while "--baud fast" prints the error and the
        // caller returns 2.
        auto number = [&](unsigned& into) {
            const auto v = hasValue ? ParseUnsigned(args[i + 1]) : std::nullopt;
            if (!v) {
                err << program << ": " << arg << " needs a whole number\n";
                return false;
            }
            into = *v;
            ++i;
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            out << usage;
            return 0;
        } else if (arg == "--version") {
            out << "qz4702-board " << kVersion << "\n";
            return 0;
        } else if (arg == "--attach") {
            if (!hasValue) return missing();
            options.board.transport.attach_path = args[++i];
        } else if (arg == "--listen") {
            // ParseUnsigned allows values up to 100000000, so "--listen 70000" gets past it and is
            // refused only by the range check below. A port of 0 is kept as 0.
            if (!number(options.board.transport.network.port)) return 2;
            if (options.board.transport.network.port > 65535) {
                err << program << ": --listen needs a TCP port (0 to 65535)\n";
                return 2;
            }
            options.board.transport.listen = true;
        } else if (arg == "--bind") {
            if (!hasValue) return missing();
            options.board.transport.network.bind_address = args[++i];
            bind = true;
        } else if (arg == "--raw") {
            raw = true;
        } else if (arg == "--idle-timeout") {
            if (!number(options.board.transport.network.idle_timeout_s)) return 2;
            idle = true;
        } else if (arg == "--realtime") {
            // --realtime and --time-scale write the same field, so whichever comes later on the
            // command line wins.
            options.board.time_scale = 1.0;
        } else if (arg == "--time-scale") {
            if (!hasValue) return missing();
            const std::string& text = args[++i];
            char* end = nullptr;
            const double scale = std::strtod(text.c_str(), &end);
            // The range test is written negated so that it also refuses NaN, because every
            // comparison with NaN is false; "inf" fails the upper bound.
            if (end == text.c_str() || *end != '\0' || !(scale >= 0.0 && scale <= 100.0)) {
                err << program << ": --time-scale needs a number from 0 to 100\n";
                return 2;
            }
            options.board.time_scale = scale;
        } else if (arg == "--line-rate") {
            options.board.transport.line_rate = true;
        } else if (arg == "--baud") {
            if (!number(options.board.transport.baud)) return 2;
        } else if (arg == "--latency-ms") {
            if (!number(options.board.transport.latency_ms)) return 2;
        } else if (arg == "--starve-ms") {
            if (!number(options.board.starve_ms)) return 2;
        } else if (arg == "--audio-out") {
            if (!hasValue) return missing();
            options.board.audio_out = args[++i];
        } else if (arg == "--control") {
            if (!hasValue) return missing();
            options.control_socket = args[++i];
        } else if (arg == "--make-samples") {
            if (!hasValue) return missing();
            std::string error;
            SampleWriteReport report;
            if (!WriteSampleMaterial(args[++i], error, &report)) {
                err << program << ": " << error << "\n";
                return 1;
            }
            // A file kept because it differs from the sample still counts as success, and the run
            // exits 0.
            for (const std::string& path : report.written) out << "wrote " << path << "\n";
            for (const std::string& path : report.unchanged) out << "already there " << path << "\n";
            for (const std::string& path : report.kept)
                out << "kept " << path << ": it differs from the sample (remove it to have the sample again)\n";
            return 0;
        } else {
            // Any argument that matches no option, including a plain word, stops parsing here.
            err << program << ": unknown option " << arg << " (" << usedAs << " --help lists them)\n";
            return 2;
        }
    }
    const TransportOptions& transport = options.board.transport;
    // When several of these options come without --listen, the message names --raw first, then
    // --bind, then --idle-timeout.
    if ((raw || bind || idle) && !transport.listen) {
        err << program << ": " << (raw ? "--raw" : bind ? "--bind" : "--idle-timeout") << " goes with --listen\n";
        return 2;
    }
    // This check also runs after the loop, so it holds whichever of --listen and --attach was
    // given first.
    if (transport.listen && !transport.attach_path.empty()) {
        err << program << ": --listen and --attach are two different lines: give one\n";
        return 2;
    }
    // Copied only here, after the pairing checks, so --raw never reaches the options without
    // --listen.
    options.board.transport.network.raw = raw;
    return RunBoardForeground(options, out, err);
}

}  // namespace hostdeck::board
