// hostdeck-cli probe FILE: how the stream pages would classify and play a file,
// and for MP4 files what the probe finds on the way to the audio configuration.
#include <cstdio>
#include <memory>
#include <string>

#include "audio/bit_reader.h"
#include "audio/mp4_probe.h"
#include "audio/stream_classifier.h"
#include "cli/commands.h"
#include "cli/input_file.h"
#include "platform/host_files.h"

namespace hostdeck::cli {
namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int PrintMp4Probe(std::FILE* file) {
    StdioSource source(file);
    const Mp4ProbeReport r = ProbeMp4(source);
    if (r.result != ProbeOk) {
        std::printf("mp4 probe: failed: %s\n", ProbeFailureText(r.failure));
        return kExitFailure;
    }
    std::printf("mp4 probe: ok\n");
    std::printf("  moov_offset: %llu (%s)\n", static_cast<unsigned long long>(r.moov_offset),
                r.moov_by_scan ? "found by byte scan" : "found by atom walk");
    std::printf("  object_type: %u\n", r.info.object_type);
    std::printf("  sample_rate: %u\n", r.info.sample_rate);
    if (r.info.channels == ChannelsNotDerivable)
        std::printf("  channels: not derivable\n");
    else
        std::printf("  channels: %u\n", r.info.channels);
    std::printf("  frame_length_flag: %u\n", r.info.frame_length_flag);
    std::printf("  program_config: %s\n", r.has_program_config ? "yes" : "no");
    if (r.has_program_config) {
        std::printf("  pce front/side/back/lfe elements: %u/%u/%u/%u\n", r.pce.front.num_ele, r.pce.side.num_ele,
                    r.pce.back.num_ele, r.pce.lfe.num_ele);
    }
    std::printf("  raw_offset: %u\n", r.raw_offset);
    std::printf("  raw_length: %u\n", r.raw_length);
    return kExitOk;
}

int RunProbe(const std::string& path) {
    InputOutcome opened;
    const InputFile file = OpenInputFile(path, opened);
    if (!file) return Fail(opened.ExitCode(), "probe: " + opened.Text());

    std::uint8_t head[4] = {};
    const std::size_t headLength = std::fread(head, 1, sizeof head, file.get());
    const std::string name = BaseName(path);
    const auto listed = ListingImageFor(name);
    std::printf("file: %s\n", path.c_str());
    std::printf("listed: %s\n", listed ? "yes" : "no");
    const auto play = ClassifyForPlay(name, head, headLength);
    if (!play) {
        std::printf("play: not playable\n");
        return kExitFailure;
    }
    std::printf("play: %s (chunk %zu bytes, seekable %s, byte progress %s)\n", play->text, play->chunk_size,
                play->seekable ? "yes" : "no", play->byte_progress ? "yes" : "no");
    if (play->type == Mpeg4) return PrintMp4Probe(file.get());
    return kExitOk;
}

}  // namespace

Command AddProbeCommand(CLI::App& cli) {
    auto* command = cli.add_subcommand("probe", "classify a file; MP4 probe fields");
    command->footer("Prints how the stream pages classify FILE and, for MP4 files, the probe's fields.");
    auto path = std::make_shared<std::string>();
    command->add_option("FILE", *path, "the file to look at")->type_name("")->required();
    return {command, [path] { return RunProbe(*path); }};
}

}  // namespace hostdeck::cli
