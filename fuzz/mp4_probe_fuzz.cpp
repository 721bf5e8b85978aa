// MP4 files through the probe: the atom walk, the ES and decoder descriptors, the
// AudioSpecificConfig and its program_config_element.
//
// The input is the file. It is probed from memory and, through probe_audio_file, from
// an open stdio file; both must agree. A successful probe names a raw data range inside
// the file and a configuration the decoder can take; the input is also parsed as a bare
// AudioSpecificConfig.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/bit_reader.h"
#include "audio/mp4_probe.h"
#include "fuzz_check.h"

namespace {

using namespace hostdeck;

void CheckDiagnostics(const std::string& diagnostics) {
    FUZZ_CHECK(diagnostics.empty() || diagnostics == "Not Supported Audio Object Type!!\n" ||
               diagnostics == "To Be Defined in MPEG-4 phase 2\n");
}

void CheckConfig(const audio_config_info& info, const program_config& pce, bool hasPce) {
    FUZZ_CHECK(info.extension_flag == 0);
    const unsigned object = info.object_type;
    FUZZ_CHECK(object == 1 || object == 2 || object == 3 || object == 4 || object == 6 || object == 7);
    FUZZ_CHECK(info.channels != 0);
    FUZZ_CHECK(info.channels <= 15 || info.channels == ChannelsNotDerivable);
    FUZZ_CHECK(info.sample_rate <= 0xFFFFFF);
    FUZZ_CHECK(info.frame_length_flag <= 1);
    if (hasPce) {
        FUZZ_CHECK(std::memchr(pce.comment, 0, sizeof pce.comment) != nullptr);
        for (const pce_element_list* list : {&pce.front, &pce.side, &pce.back, &pce.lfe, &pce.data, &pce.coupling})
            FUZZ_CHECK(list->num_ele <= 16);
        FUZZ_CHECK(info.channels == ChannelsFromProgramConfig(pce));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string diagnostics;
    const Mp4ProbeReport report = ProbeMp4Buffer(data, size, &diagnostics);
    CheckDiagnostics(diagnostics);
    FUZZ_CHECK(report.result == ProbeOk || report.result == ProbeFailed);
    FUZZ_CHECK((report.result == ProbeOk) == (report.failure == ProbeFailure::None));
    if (report.result == ProbeOk) {
        FUZZ_CHECK(report.raw_offset >= 8);
        FUZZ_CHECK(static_cast<std::uint64_t>(report.raw_offset) + report.raw_length <= size);
        FUZZ_CHECK(report.asc_offset < size);
        FUZZ_CHECK(report.moov_offset + 8 <= size);
        CheckConfig(report.info, report.pce, report.has_program_config);
    }

    // The page's entry point over an open file: the same answer, the file rewound.
    if (size > 0) {
        std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
        FUZZ_CHECK(file != nullptr);
        std::fseek(file, static_cast<long>(size / 2), SEEK_SET);
        audio_config_info info;
        std::uint32_t rawOffset = 0xDEADBEEF, rawLength = 0xDEADBEEF;
        const int result = probe_audio_file(&info, &rawOffset, &rawLength, ProbeModeMp4, file);
        FUZZ_CHECK(result == report.result);
        if (result == ProbeOk) {
            FUZZ_CHECK(rawOffset == report.raw_offset && rawLength == report.raw_length);
            FUZZ_CHECK(info.sample_rate == report.info.sample_rate && info.channels == report.info.channels &&
                       info.object_type == report.info.object_type);
            FUZZ_CHECK(std::ftell(file) == 0);
        }
        FUZZ_CHECK(probe_audio_file(&info, &rawOffset, &rawLength, 2, file) == ProbeFailed);
        FUZZ_CHECK(probe_audio_file(nullptr, &rawOffset, &rawLength, ProbeModeMp4, file) == ProbeMissingArgument);
        std::fclose(file);
    }

    // The same bytes as a bare AudioSpecificConfig, from a few starting points.
    MemorySource source(data, size);
    for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1}, static_cast<std::uint64_t>(size)}) {
        audio_config_info info;
        program_config pce;
        bool hasPce = false;
        diagnostics.clear();
        const ProbeFailure failure = ParseAudioSpecificConfig(source, offset, info, pce, hasPce, &diagnostics);
        CheckDiagnostics(diagnostics);
        if (failure == ProbeFailure::None) CheckConfig(info, pce, hasPce);
    }
    return 0;
}
