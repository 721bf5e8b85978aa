// qz4702-board: the virtual QZ4702 evaluation board on a pseudo-terminal.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "board/board_samples.h"
#include "board/virtual_board.h"

namespace {

const char* kUsage =
    "usage: qz4702-board [options]\n"
    "Runs a virtual QZ4702 evaluation board and prints the serial port to open.\n"
    "\n"
    "  --attach TTY        use this tty instead of a new pseudo-terminal\n"
    "  --realtime          audio plays and speech lasts for their real duration\n"
    "  --time-scale X      scale the chip's timings (1 = real time, 0 = instant)\n"
    "  --line-rate         pace bytes at 11 bits each (the port's rate, or --baud)\n"
    "  --baud N            line rate for --line-rate\n"
    "  --latency-ms N      hold replies shorter than 62 bytes N ms (USB adapter timer)\n"
    "  --starve-ms N       quiet time before the decoder reports it ran dry (100)\n"
    "  --control SOCKET    accept control commands on a unix socket ('-': standard input)\n"
    "  --make-samples DIR  write sample scripts, texts and speaker files into DIR and exit\n"
    "  --help              show this text\n"
    "\n"
    "Runs until interrupted (SIGINT or SIGTERM).\n";

bool ParseUnsigned(const char* text, unsigned& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > 100000000ul) return false;
    value = static_cast<unsigned>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    hostdeck::board::ForegroundOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::cerr << "qz4702-board: " << name << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&](const char* name) {
            unsigned v = 0;
            if (!ParseUnsigned(value(name), v)) {
                std::cerr << "qz4702-board: " << name << " needs a whole number\n";
                std::exit(2);
            }
            return v;
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--attach") {
            options.board.transport.attach_path = value("--attach");
        } else if (arg == "--realtime") {
            options.board.time_scale = 1.0;
        } else if (arg == "--time-scale") {
            const char* text = value("--time-scale");
            char* end = nullptr;
            const double scale = std::strtod(text, &end);
            if (end == text || *end != '\0' || !(scale >= 0.0 && scale <= 100.0)) {
                std::cerr << "qz4702-board: --time-scale needs a number from 0 to 100\n";
                return 2;
            }
            options.board.time_scale = scale;
        } else if (arg == "--line-rate") {
            options.board.transport.line_rate = true;
        } else if (arg == "--baud") {
            options.board.transport.baud = number("--baud");
        } else if (arg == "--latency-ms") {
            options.board.transport.latency_ms = number("--latency-ms");
        } else if (arg == "--starve-ms") {
            options.board.starve_ms = number("--starve-ms");
        } else if (arg == "--control") {
            options.control_socket = value("--control");
        } else if (arg == "--make-samples") {
            std::string error;
            if (!hostdeck::board::WriteSampleMaterial(value("--make-samples"), error)) {
                std::cerr << "qz4702-board: " << error << "\n";
                return 1;
            }
            return 0;
        } else {
            std::cerr << "qz4702-board: unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }
    return hostdeck::board::RunBoardForeground(options, std::cout, std::cerr);
}
