// hostdeck-cli send: one message to the board, then the trace lines of what
// comes back until the board has been quiet for the timeout.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "protocol/isc_message.h"
#include "link/serial_link.h"
#include "link/trace.h"

namespace hostdeck::cli {
namespace {

void PrintLines(std::string& log) {
    std::string out;
    for (char c : log) {
        if (c != '\r') out += c;
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    log.clear();
}

}  // namespace

void PrintTrace(const std::uint8_t* message, std::size_t length, bool sending) {
    std::string line;
    FormatTraceLine(message, length, line, sending);
    PrintLines(line);
}

int RunSend(const Args& input) {
    Args args = input;
    if (!args.empty() && args[0] == "--help") {
        std::printf("usage: hostdeck-cli send (--port PATH | --simulate) [--baud N] [--timeout MS] ID [HEX...]\n"
                    "Sends one message (ID decimal or 0x-prefixed hex, then the payload as hex bytes)\n"
                    "and prints the trace lines of what the board answers.\n%s", LinkOptionsHelp());
        return kExitOk;
    }
    LinkOptions options;
    if (const auto error = TakeLinkOptions(args, options); !error.empty()) return Fail(kExitUsage, "send: " + error);
    if (args.empty()) return Fail(kExitUsage, "send: give the message identifier, e.g. send --simulate 5");
    const auto id = ParseNumber(args[0], 0xFFFF);
    if (!id) return Fail(kExitUsage, "send: '" + args[0] + "' is not a message identifier (0..65535 or 0x0..0xffff)");
    const auto payload = ParseHexBytes(args, 1);
    if (!payload) return Fail(kExitUsage, "send: the payload must be hex bytes");
    if (payload->size() > MaxMessageBytes - IscHeaderBytes)
        return Fail(kExitUsage, "send: the payload may hold at most 4192 bytes");

    std::vector<std::uint8_t> message(IscHeaderBytes + payload->size());
    FrameMessage(static_cast<std::uint16_t>(*id), payload->data(), payload->size(), message.data());

    InstallInterruptHandler();
    CliSession session;
    if (!session.Open(options)) return kExitFailure;
    SerialLink& link = session.Link();
    if (!link.Send(message.data(), message.size())) return Fail(kExitFailure, "send: the link refused the message");
    PrintTrace(message.data(), message.size(), true);

    int received = 0;
    std::vector<std::uint8_t> buffer(MaxMessageBytes);
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    while (!Interrupted() && !link.HasLostPort()) {
        std::size_t length = 0;
        while (link.Receive(buffer.data(), length)) {
            PrintTrace(buffer.data(), length, false);
            ++received;
            // Keep listening while the board goes on talking (indications).
            deadline = std::chrono::steady_clock::now() + options.timeout;
        }
        if (!session.Waiter().WaitUntil(deadline)) break;
    }
    if (link.HasLostPort()) return Fail(kExitFailure, "send: the link lost its port");
    if (received == 0) return Fail(kExitFailure, "send: no answer from the board");
    return kExitOk;
}

}  // namespace hostdeck::cli
