// hostdeck-cli probe FILE: how the stream pages would classify and play a file,
// and for MP4 files what the probe finds on the way to the audio configuration.
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "audio/bit_reader.h"
#include "audio/mp4_probe.h"
#include "audio/stream_classifier.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/play_refusal.h"
#include "link/terminal_text.h"
#include "platform/host_files.h"

namespace hostdeck::cli {
namespace {

// Splits only on '/': "a/b.mp4" gives "b.mp4", a backslash path stays whole, and a trailing slash
// gives an empty name.
std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The probe's findings as the text form names them; printed as "name: value" lines
// or as one JSON object.
using Findings = nlohmann::ordered_json;

// On a failed probe only "result" is recorded. On success the fields go in a fixed order, which
// ordered_json keeps in the JSON output.
void Mp4Findings(std::FILE* file, Findings& out) {
    StdioSource source(file);
    const Mp4ProbeReport r = ProbeMp4(source);
    Findings probe;
    if (r.result != ProbeOk) {
        probe["result"] = std::string("failed: ") + ProbeFailureText(r.failure);
        out["mp4 probe"] = probe;
        return;
    }
    probe["result"] = "ok";
    probe["moov_offset"] = r.moov_offset;
    probe["moov_found_by"] = r.moov_by_scan ? "byte scan" : "atom walk";
    probe["object_type"] = r.info.object_type;
    probe["sample_rate"] = r.info.sample_rate;
    // "channels" is either a number or a string, and PrintText handles both through is_string.
    if (r.info.channels == ChannelsNotDerivable)
        probe["channels"] = "not derivable";
    else
        probe["channels"] = r.info.channels;
    probe["frame_length_flag"] = r.info.frame_length_flag;
    probe["program_config"] = r.has_program_config;
    // The four-element array is written only with a program config; PrintText tests for the key
    // before reading it.
    if (r.has_program_config) {
        probe["pce front/side/back/lfe elements"] = {r.pce.front.num_ele, r.pce.side.num_ele, r.pce.back.num_ele,
                                                     r.pce.lfe.num_ele};
    }
    probe["raw_offset"] = r.raw_offset;
    probe["raw_length"] = r.raw_length;
    out["mp4 probe"] = probe;
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// Reads the keys that RunProbe and Mp4Findings wrote.
void PrintText(const Findings& found) {
    std::printf("file: %s\n", EscapeControls(found["file"].get<std::string>()).c_str());
    std::printf("listed: %s\n", YesNo(found["listed"]).c_str());
    // With no "play" key the file is unplayable. RunProbe gives the reason on stderr through Fail
    // after this text is printed.
    if (!found.contains("play")) {
        std::printf("play: not playable\n");  // why: on stderr
        return;
    }
    const Findings& play = found["play"];
    std::printf("play: %s (chunk %zu bytes, seekable %s, byte progress %s)\n", play["type"].get<std::string>().c_str(),
                play["chunk"].get<std::size_t>(), YesNo(play["seekable"]).c_str(),
                YesNo(play["byte progress"]).c_str());
    if (!found.contains("mp4 probe")) return;
    const Findings& probe = found["mp4 probe"];
    std::printf("mp4 probe: %s\n", probe["result"].get<std::string>().c_str());
    if (probe["result"] != "ok") return;
    std::printf("  moov_offset: %llu (found by %s)\n", probe["moov_offset"].get<unsigned long long>(),
                probe["moov_found_by"].get<std::string>().c_str());
    // String values are escaped, since they can come from the file; numbers are printed with dump.
    for (const char* key : {"object_type", "sample_rate", "channels", "frame_length_flag"}) {
        const Findings& value = probe[key];
        std::printf("  %s: %s\n", key,
                    value.is_string() ? EscapeControls(value.get<std::string>()).c_str() : value.dump().c_str());
    }
    std::printf("  program_config: %s\n", YesNo(probe["program_config"]).c_str());
    if (probe.contains("pce front/side/back/lfe elements")) {
        const Findings& pce = probe["pce front/side/back/lfe elements"];
        std::printf("  pce front/side/back/lfe elements: %s/%s/%s/%s\n", pce[0].dump().c_str(), pce[1].dump().c_str(),
                    pce[2].dump().c_str(), pce[3].dump().c_str());
    }
    std::printf("  raw_offset: %s\n", probe["raw_offset"].dump().c_str());
    std::printf("  raw_length: %s\n", probe["raw_length"].dump().c_str());
}

// Up to four head bytes feed the classifier. A two-byte file gives headLength 2, and an empty file
// gives 0.
int RunProbe(const std::string& path, bool json) {
    InputOutcome opened;
    const InputFile file = OpenInputFile(path, opened);
    if (!file) return Fail(opened.ExitCode(), "probe: " + opened.Text());

    std::uint8_t head[4] = {};
    const std::size_t headLength = std::fread(head, 1, sizeof head, file.get());
    const std::string name = BaseName(path);
    Findings found;
    found["file"] = path;
    found["listed"] = ListingImageFor(name).has_value();
    const auto play = ClassifyForPlay(name, head, headLength);
    if (play) {
        found["play"] = {{"type", play->text},
                         {"chunk", play->chunk_size},
                         {"seekable", play->seekable},
                         {"byte progress", play->byte_progress}};
        // The probe is given the same FILE after the four-byte read.
        if (play->type == Mpeg4) Mp4Findings(file.get(), found);
    } else {
        found["not playable"] = PlayRefusal(name);
    }
    // dump(-1, ...) prints the findings on one line. error_handler_t::replace substitutes invalid
    // UTF-8 in a path instead of throwing.
    if (json)
        std::printf("%s\n", found.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    else
        PrintText(found);
    std::fflush(stdout);
    // The findings are printed even for a refused file, and then the command exits with a failure.
    if (!play)
        return Fail(kExitFailure, "probe: " + path + ": not playable: " + found["not playable"].get<std::string>());
    // An MP4 that classifies as playable but fails the probe still exits with a failure.
    if (found.contains("mp4 probe") && found["mp4 probe"]["result"] != "ok")
        return Fail(kExitFailure, "probe: " + path + ": mp4 probe " + found["mp4 probe"]["result"].get<std::string>());
    return kExitOk;
}

}  // namespace

Command AddProbeCommand(CLI::App& cli) {
    auto* command = cli.add_subcommand("probe", "classify a file; MP4 probe fields");
    command->footer("Prints how the stream pages classify FILE and, for MP4 files, the probe's fields.");
    struct ProbeArgs {
        std::string path;
        bool json = false;
    };
    auto args = std::make_shared<ProbeArgs>();
    // The file is positional and required; an empty type_name hides the placeholder in help.
    command->add_option("FILE", args->path, "the file to look at")->type_name("")->required();
    command->add_flag("--json", args->json, "print the findings as one JSON object, named as the text form names them");
    return {command, [args] { return RunProbe(args->path, args->json); }};
}

}  // namespace hostdeck::cli
