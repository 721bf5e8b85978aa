// hostdeck-cli decode HEX...: the trace line of one message given as hex bytes.
// hostdeck-cli decode --trace-file PATH: the trace lines of a recorded trace file.
// --fields adds every named field of each message; --pcapng PATH turns a trace
// file into a capture for Wireshark.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/analyzer/field_decode.h"
#include "cli/analyzer/pcapng_writer.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "link/terminal_text.h"
#include "link/trace.h"
#include "link/trace_file_format.h"
#include "protocol/isc_message.h"

namespace hostdeck::cli {
namespace {

// CLI11 fills these fields from the command line, and the run closure reads them. A non-empty
// traceFile picks the trace-file path over the hex path.
struct DecodeOptions {
    Args hex;
    std::string traceFile;
    std::string pcapng;
    bool fields = false;
    bool json = false;
};

// Prints each field DecodeFields yields as "name: value" after the indent. The trace-file path
// passes two spaces so that fields sit under their message's line.
void PrintFields(const std::uint8_t* bytes, std::size_t length, const char* indent) {
    for (const auto& field : analyzer::DecodeFields(bytes, length))
        std::printf("%s%s: %s\n", indent, field.name.c_str(), field.value.c_str());
}

// Writes lowercase two-digit hex separated by single spaces: {0x06, 0x00, 0x15} gives "06 00 15".
// The buffer pair needs at most a space, two digits and the terminator, so 4 bytes suffice.
std::string HexText(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%s%02x", i ? " " : "", bytes[i]);
        text += pair;
    }
    return text;
}

// One message as one JSON line: its trace line, its bytes and, with --fields, every
// named field as the text form names it.
void PrintJson(nlohmann::ordered_json object, const std::string& line, const std::uint8_t* bytes, std::size_t length,
               bool fields) {
    // The object is taken by value with the caller's keys (time, direction) already in it;
    // ordered_json keeps insertion order, so line, bytes and fields follow them.
    object["line"] = line;
    // A note with no bytes gets neither "bytes" nor "fields".
    if (length > 0) object["bytes"] = HexText(bytes, length);
    if (fields && length > 0) {
        nlohmann::ordered_json named = nlohmann::ordered_json::object();
        for (const auto& field : analyzer::DecodeFields(bytes, length)) named[field.name] = field.value;
        object["fields"] = named;
    }
    // With the replace handler, invalid UTF-8 in a line or field is replaced instead of making
    // dump throw, so one bad entry cannot stop the output.
    std::printf("%s\n", object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

int RunDecode(const DecodeOptions& options) {
    const Args& hex = options.hex;
    // The checks run in order (empty, not hex, too short, too long), and each failure is a usage
    // error.
    if (hex.empty()) return Fail(kExitUsage, "decode: give the message as hex bytes, e.g. decode 06 00 15 00 00 00");
    const auto bytes = ParseHexBytes(hex);
    if (!bytes) return Fail(kExitUsage, "decode: not a list of hex bytes");
    if (bytes->size() < IscHeaderBytes)
        return Fail(kExitUsage, "decode: a message has at least 4 bytes (length, identifier)");
    if (bytes->size() > MaxMessageBytes) return Fail(kExitUsage, "decode: a message has at most 4196 bytes");
    // A length field that disagrees with the byte count only draws a warning; the line is still
    // formatted from every byte given.
    const std::uint16_t declared = MessageLength(bytes->data());
    if (declared != bytes->size()) {
        std::fprintf(stderr, "hostdeck-cli: decode: warning: length field says %u, %zu bytes given\n",
                     static_cast<unsigned>(declared), bytes->size());
    }
    std::string line;
    FormatTraceLine(bytes->data(), bytes->size(), line, false);
    // The trailing CR LF is stripped so that neither printf's own newline nor the JSON "line"
    // value carries it.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.resize(line.size() - 2);
    // --json takes precedence: with --fields too, the fields go inside the JSON object. --fields
    // alone prints only the fields, not the trace line.
    if (options.json) {
        PrintJson(nlohmann::ordered_json::object(), line, bytes->data(), bytes->size(), options.fields);
        return kExitOk;
    }
    if (options.fields) {
        PrintFields(bytes->data(), bytes->size(), "");
        return kExitOk;
    }
    std::printf("%s\n", line.c_str());
    return kExitOk;
}

// Prints the text of every entry (and its fields), or writes every message into a
// capture; says which lines it could not read, by number.
int RunDecodeTraceFile(const DecodeOptions& options) {
    const std::string& path = options.traceFile;
    // capture stays null without --pcapng. When it is set, the per-line callback writes packets
    // instead of printing.
    std::unique_ptr<analyzer::PcapngWriter> capture;
    if (!options.pcapng.empty()) {
        std::string error;
        capture = analyzer::PcapngWriter::Open(options.pcapng, error);
        if (!capture) return Fail(kExitFailure, "decode: " + error);
    }
    // unreadable counts invalid lines and unreadable times. Decoding goes on past them, but any
    // one makes the exit code a failure.
    std::size_t unreadable = 0;
    std::size_t captured = 0;
    // complain returns void, so the callback's "return complain(...)" both reports the line and
    // leaves.
    auto complain = [&](std::size_t number, const std::string& error) {
        ++unreadable;
        std::fprintf(stderr, "hostdeck-cli: decode: %s:%zu: %s\n", EscapeControls(path).c_str(), number,
                     EscapeControls(error).c_str());
    };
    // Called for each line the reader parses, in file order. Lines that are neither Invalid nor
    // Entry are skipped.
    TraceFileReader reader([&](const TraceFileLine& line) {
        if (line.kind == TraceLineKind::Invalid) return complain(line.number, line.error);
        if (line.kind != TraceLineKind::Entry) return;
        const TraceFileEntry& entry = line.entry;
        if (capture) {
            // Notes are left out of the capture. Sent entries become host-to-chip packets, and all
            // others become chip-to-host packets.
            if (entry.direction == TraceDirection::Note) return;
            std::chrono::system_clock::time_point when;
            if (!ParseTraceTime(entry.time, when)) return complain(line.number, "unreadable time " + entry.time);
            const auto direction = entry.direction == TraceDirection::Sent ? analyzer::Direction::HostToChip
                                                                           : analyzer::Direction::ChipToHost;
            // Only packets that Write accepts are counted in the closing summary.
            if (capture->Write(direction, when, entry.bytes.data(), entry.bytes.size())) ++captured;
            return;
        }
        if (options.json) {
            const char* direction = entry.direction == TraceDirection::Sent       ? "sent"
                                    : entry.direction == TraceDirection::Received ? "received"
                                                                                  : "note";
            return PrintJson({{"time", entry.time}, {"direction", direction}}, entry.text, entry.bytes.data(),
                             entry.bytes.size(), options.fields);
        }
        // A note is any text the file holds; a message's line is checked against its bytes.
        std::printf("%s\n", EscapeControls(entry.text).c_str());
        if (options.fields && !entry.bytes.empty()) PrintFields(entry.bytes.data(), entry.bytes.size(), "  ");
    });
    // The file is read with no size limit, and each piece goes straight to the reader, so the
    // trace file is never held whole.
    const InputOutcome read = ReadInputPieces(
        path, kNoInputLimit, [&reader](const char* data, std::size_t length) { reader.Feed(data, length); });
    // A read failure or Ctrl-C returns the read's own exit code (130 after Ctrl-C, else 1), and
    // Finish is not called.
    if (!read.Ok()) return Fail(read.ExitCode(), "decode: " + read.Text());
    reader.Finish();
    if (capture) {
        // The summary is printed only after Flush succeeds.
        if (!capture->Flush()) return Fail(kExitFailure, "decode: " + capture->Error());
        std::fprintf(stderr, "hostdeck-cli: decode: %zu messages written to %s\n", captured,
                     EscapeControls(options.pcapng).c_str());
    }
    return unreadable == 0 ? kExitOk : kExitFailure;
}

}  // namespace

Command AddDecodeCommand(CLI::App& cli) {
    auto* command = cli.add_subcommand("decode", "print the trace line of one message");
    command->footer(
        "HEX is the whole message, length field first: one byte per argument or run\n"
        "together (06 00 15 00 00 00, 0600150000 00).");
    // Held in a shared_ptr so that the options outlive this function: CLI11 writes into them
    // during the parse, and the returned closure reads them afterwards.
    auto options = std::make_shared<DecodeOptions>();
    auto* hexOption = command->add_option("HEX", options->hex, "the message's bytes in hexadecimal")->type_name("");
    auto* traceOption =
        command->add_option("--trace-file", options->traceFile, "print the trace lines of a trace file instead")
            ->type_name("PATH")
            ->excludes(hexOption);
    command->add_flag("--fields", options->fields, "print every named field of each message, one per line");
    auto* jsonFlag =
        command->add_flag("--json", options->json,
                          "one JSON object per message: line, bytes, and with --fields its fields (and, from a "
                          "trace file, time and direction)");
    command
        ->add_option("--pcapng", options->pcapng,
                     "write the trace file's messages to PATH as a pcapng capture for Wireshark instead")
        ->type_name("PATH")
        ->needs(traceOption)
        ->excludes(jsonFlag);
    // The path is chosen only by whether a trace file was named.
    return {command,
            [options] { return options->traceFile.empty() ? RunDecode(*options) : RunDecodeTraceFile(*options); }};
}

}  // namespace hostdeck::cli
