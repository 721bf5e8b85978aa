// hostdeck-cli decode HEX...: the trace line of one message given as hex bytes.
#include <cstdio>
#include <string>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "protocol/isc_message.h"
#include "link/trace.h"

namespace hostdeck::cli {

int RunDecode(const Args& args) {
    if (args.empty()) return Fail(kExitUsage, "decode: give the message as hex bytes, e.g. decode 06 00 15 00 00 00");
    const auto bytes = ParseHexBytes(args, 0);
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

}  // namespace hostdeck::cli
