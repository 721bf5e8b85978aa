// hostdeck-cli decode HEX...: the trace line of one message given as hex bytes.
// hostdeck-cli decode --trace-file PATH: the trace lines of a recorded trace file.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "link/trace.h"
#include "link/trace_file_format.h"
#include "protocol/isc_message.h"

namespace hostdeck::cli {
namespace {

int RunDecode(const Args& hex) {
    if (hex.empty()) return Fail(kExitUsage, "decode: give the message as hex bytes, e.g. decode 06 00 15 00 00 00");
    const auto bytes = ParseHexBytes(hex);
    if (!bytes) return Fail(kExitUsage, "decode: not a list of hex bytes");
    if (bytes->size() < IscHeaderBytes)
        return Fail(kExitUsage, "decode: a message has at least 4 bytes (length, identifier)");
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

// Prints the text of every entry; says which lines it could not read, by number.
int RunDecodeTraceFile(const std::string& path) {
    std::size_t unreadable = 0;
    TraceFileReader reader([&](const TraceFileLine& line) {
        switch (line.kind) {
            case TraceLineKind::Entry: std::printf("%s\n", line.entry.text.c_str()); break;
            case TraceLineKind::Skip: break;
            case TraceLineKind::Invalid:
                ++unreadable;
                std::fprintf(stderr, "hostdeck-cli: decode: %s:%zu: %s\n", path.c_str(), line.number,
                             line.error.c_str());
                break;
        }
    });
    const InputOutcome read = ReadInputPieces(
        path, kNoInputLimit, [&reader](const char* data, std::size_t length) { reader.Feed(data, length); });
    if (!read.Ok()) return Fail(read.ExitCode(), "decode: " + read.Text());
    reader.Finish();
    return unreadable == 0 ? kExitOk : kExitFailure;
}

}  // namespace

Command AddDecodeCommand(CLI::App& cli) {
    auto* command = cli.add_subcommand("decode", "print the trace line of one message");
    command->footer(
        "HEX is the whole message, length field first: one byte per argument or run\n"
        "together (06 00 15 00 00 00, 0600150000 00).");
    auto hex = std::make_shared<Args>();
    auto traceFile = std::make_shared<std::string>();
    auto* hexOption = command->add_option("HEX", *hex, "the message's bytes in hexadecimal")->type_name("");
    command->add_option("--trace-file", *traceFile, "print the trace lines of a trace file instead")
        ->type_name("PATH")
        ->excludes(hexOption);
    return {command,
            [hex, traceFile] { return traceFile->empty() ? RunDecode(*hex) : RunDecodeTraceFile(*traceFile); }};
}

}  // namespace hostdeck::cli
