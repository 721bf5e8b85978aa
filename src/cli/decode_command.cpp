// hostdeck-cli decode HEX...: the trace line of one message given as hex bytes.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "protocol/isc_message.h"
#include "link/trace.h"

namespace hostdeck::cli {
namespace {

int RunDecode(const Args& hex) {
    if (hex.empty()) return Fail(kExitUsage, "decode: give the message as hex bytes, e.g. decode 06 00 15 00 00 00");
    const auto bytes = ParseHexBytes(hex);
    if (!bytes) return Fail(kExitUsage, "decode: not a list of hex bytes");
    if (bytes->size() < IscHeaderBytes) return Fail(kExitUsage, "decode: a message has at least 4 bytes (length, identifier)");
    if (bytes->size() > MaxMessageBytes) return Fail(kExitUsage, "decode: a message has at most 4196 bytes");
    const std::uint16_t declared = MessageLength(bytes->data());
    if (declared != bytes->size()) {
        std::fprintf(stderr, "hostdeck-cli: decode: warning: length field says %u, %zu bytes given\n",
                     static_cast<unsigned>(declared), bytes->size());
    }
    std::string line;
    FormatTraceLine(bytes->data(), bytes->size(), line, false);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.resize(line.size() - 2);
    std::printf("%s\n", line.c_str());
    return kExitOk;
}

}  // namespace

Command AddDecodeCommand(CLI::App& cli) {
    auto* command = cli.add_subcommand("decode", "print the trace line of one message");
    command->footer("HEX is the whole message, length field first: one byte per argument or run\n"
                    "together (06 00 15 00 00 00, 0600150000 00).");
    auto hex = std::make_shared<Args>();
    command->add_option("HEX", *hex, "the message's bytes in hexadecimal")->type_name("");
    return {command, [hex] { return RunDecode(*hex); }};
}

}  // namespace hostdeck::cli
