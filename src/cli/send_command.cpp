// hostdeck-cli send: one message to the board, then the trace lines of what
// comes back until its response, or for a message without one until the board has
// been quiet for the timeout (SendListening gives both their hard end).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "cli/commands.h"
#include "cli/message_wait.h"
#include "cli/production_line/options.h"
#include "cli/production_line/run.h"
#include "link/serial_link.h"
#include "link/trace.h"
#include "protocol/isc_message.h"

namespace hostdeck::cli {
namespace {

// Carriage returns are dropped, so a line ending in "\r\n" prints with "\n" alone. The caller's
// string is cleared after printing.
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
    // Quiet: what the board answers is the result; what was sent is not.
    if (sending && CurrentVerbosity() == Verbosity::Quiet) return;
    std::string line;
    FormatTraceLine(message, length, line, sending);
    // In verbose mode the line ending is trimmed first, so the hex bytes follow on the same line.
    // hex holds " xx" and its terminator; for example, byte 0x0a adds " 0a".
    if (CurrentVerbosity() == Verbosity::Verbose) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        char hex[4];
        line += "  bytes:";
        for (std::size_t i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, " %02x", message[i]);
            line += hex;
        }
        line += "\n";
    }
    PrintLines(line);
}

namespace {

// id_option is kept so RunSend can tell a missing ID from an ID of 0, which is a valid identifier.
struct SendArgs {
    LinkOptions link;
    MultiBoardOptions multi;
    CLI::Option* id_option = nullptr;
    unsigned id = 0;
    Args payload;
};

// Link options are applied and checked here only for one board; the many-board path checks them in
// SendOnBoards.
int RunSend(SendArgs& args) {
    const bool manyBoards = WantsManyBoards(args.multi);
    if (!manyBoards) ApplySingleBoard(args.multi, args.link);
    const LinkOptions& options = args.link;
    if (const auto error = manyBoards ? std::string() : CheckLinkOptions(options); !error.empty())
        return Fail(kExitUsage, "send: " + error);
    if (args.id_option->count() == 0)
        return Fail(kExitUsage, "send: give the message identifier, e.g. send --simulate 5");
    const auto payload = ParseHexBytes(args.payload);
    if (!payload) return Fail(kExitUsage, "send: the payload must be hex bytes");
    // The framed message, header and payload together, must fit in MaxMessageBytes.
    if (payload->size() > MaxMessageBytes - IscHeaderBytes)
        return Fail(kExitUsage, "send: the payload may hold at most 4192 bytes");

    // The message is framed before the branch, so one board and many boards are sent the same
    // bytes.
    std::vector<std::uint8_t> message(IscHeaderBytes + payload->size());
    FrameMessage(static_cast<std::uint16_t>(args.id), payload->data(), payload->size(), message.data());
    if (manyBoards) return SendOnBoards(options, args.multi, static_cast<std::uint16_t>(args.id), std::move(message));

    InstallInterruptHandler();
    CliSession session;
    if (!session.Open(options)) return session.OpenExitCode();
    SerialLink& link = session.Link();
    if (!link.Send(message.data(), message.size())) return Fail(kExitFailure, "send: the link refused the message");
    PrintTrace(message.data(), message.size(), true);

    // refused records whether any answer was an error indication.
    int received = 0;
    bool refused = false;
    MessageBytes buffer{};
    // The listening limits count from just after the send.
    SendListening listening(static_cast<std::uint16_t>(args.id), options.timeout, Clock::now());
    // When Heard says the response is in, the inner loop ends; a false from the waiter also ends
    // listening.
    while (!Interrupted() && !link.HasLostPort()) {
        std::size_t length = 0;
        // Checked per message: a board that never stops talking cannot hold send.
        while (Clock::now() < listening.End() && link.Receive(buffer, length)) {
            PrintTrace(buffer.data(), length, false);
            ++received;
            refused = refused || SaysNo(buffer.data(), length);
            if (listening.Heard(buffer.data(), length, Clock::now())) break;
        }
        if (listening.Answered() || !session.Waiter().WaitUntil(listening.End())) break;
    }
    // The checks run in order: lost port, silence, a response that never came (unless
    // interrupted), an error answer, then success. For example, with a 2000 ms timeout and two
    // messages but no response, the error reads "2 messages from the board, but no response within
    // 2000 ms".
    if (link.HasLostPort()) return Fail(kExitFailure, "send: the link lost its port");
    if (received == 0) return Fail(kExitFailure, "send: no answer from the board");
    if (listening.HasResponse() && !listening.Answered() && !Interrupted())
        return Fail(kExitFailure, "send: " + std::to_string(received) + (received == 1 ? " message" : " messages") +
                                      " from the board, but no response within " +
                                      std::to_string(options.timeout.count()) + " ms");
    // The trace line above says why, in the board's words.
    if (refused) return Fail(kExitFailure, "send: the board answered with an error");
    return kExitOk;
}

}  // namespace

Command AddSendCommand(CLI::App& cli) {
    auto* command = cli.add_subcommand("send", "send one message, print the answers");
    command->footer(
        "Sends one message and prints the trace lines of what the board sends back, until\n"
        "the request's response (or an error indication) has come, at most --timeout after\n"
        "the send; for a message with no response, until the board has been quiet for the\n"
        "timeout, at most ten times the timeout after the send.");
    // args is shared so the storage the options write into outlives this function, through the
    // callback that captures it.
    auto args = std::make_shared<SendArgs>();
    AddLinkOptions(*command, args->link);
    AddMultiBoardOptions(*command, args->multi, false);
    args->id_option = ShownAsRequired(
        command->add_option("ID", args->id, "message identifier, 0 to 65535 (decimal or 0x-prefixed hex)")
            ->type_name("")
            ->transform(DecimalOrHex())
            ->check(Checked(CLI::Range(0u, 0xFFFFu), [](const std::string& value) {
                return "'" + value + "' is not a message identifier (0..65535 or 0x0..0xffff)";
            })));
    // The payload is optional and is parsed later by ParseHexBytes, so a bad byte is reported as a
    // usage error.
    command->add_option("HEX", args->payload, "the payload as hex bytes (0a 0b, 0a0b)")->type_name("");
    return {command, [args] { return RunSend(*args); }};
}

}  // namespace hostdeck::cli
