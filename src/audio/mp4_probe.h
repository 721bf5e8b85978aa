// The MP4 probe: walks the ISO base media atoms of an .mp4 file down to the
// MPEG-4 audio decoder configuration (ES_Descriptor, DecoderConfigDescriptor,
// AudioSpecificConfig, program_config_element) and finds the byte range of the
// raw audio data (the payload of the top-level "mdat" atom).
//
// Every read is a bounded read at a known offset (atom headers and the few
// descriptor bytes); the file is never loaded whole. Malformed input ends the
// probe with a failure: atoms of size 0, 1 (64-bit size) or below 8 end a walk
// as "not found", a child walk never leaves its parent, and nothing is read
// past the end of the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/bit_reader.h"

namespace hostdeck {

// Result of a probe; cleared to zero before every probe.
struct audio_config_info {
    std::uint32_t sample_rate = 0;  // Hz
    std::uint8_t object_type = 0;   // MPEG-4 audio object type
    std::uint16_t channels = 0;     // channel configuration, or the count from the
                                    // program configuration (1, 2, or 0xFFFF)
    std::uint8_t frame_length_flag = 0;
    std::uint8_t extension_flag = 0;  // always 0 after a successful probe
};

inline constexpr std::uint16_t ChannelsNotDerivable = 0xFFFF;

// One element list of a program_config_element.
struct pce_element_list {
    std::uint8_t num_ele = 0;
    std::uint8_t is_cpe[16] = {};  // independently-switched flag for `coupling`
    std::uint8_t tag[16] = {};
};

struct pce_mixdown {
    std::uint8_t present = 0;
    std::uint8_t element = 0;          // element number, or the matrix index
    std::uint8_t pseudo_surround = 0;  // matrix_mix only
};

// One parsed program_config_element.
struct program_config {
    std::uint8_t element_tag = 0;
    std::uint8_t profile = 0;
    std::uint8_t sampling_rate_idx = 0;
    pce_element_list front, side, back, lfe, data, coupling;
    pce_mixdown mono_mix, stereo_mix, matrix_mix;
    char comment[256] = {};  // kept NUL-terminated
};

// Probe results that a caller may print.
enum ProbeResult : int {
    ProbeOk = 0,
    ProbeMissingArgument = -1,  // no record or no file
    ProbeFailed = -3,           // not probeable (or an unknown mode)
};

// Probe modes.
inline constexpr int ProbeModeMp4 = 1;

// What went wrong, for messages and tests (the return code stays -3).
enum class ProbeFailure {
    None,
    NoMoov,         // no "moov" atom found
    NoTrack,        // moov holds no "trak" (or its chain to "stsd" is broken)
    NotMp4a,        // the first sample entry is not "mp4a"
    NoEsds,         // the sample entry's child is not "esds"
    BadDescriptor,  // ES / DecoderConfig / DecoderSpecificInfo malformed
    NoMdat,         // no top-level "mdat" atom (or its range does not fit)
    UnsupportedObjectType,
    ExtensionFlagSet,
    BadMode,
    MissingArgument,
};

// Short English text for a failure ("no moov atom", ...).
const char* ProbeFailureText(ProbeFailure failure);

// Everything one probe found (for the CLI, tests and the fuzzer).
struct Mp4ProbeReport {
    int result = ProbeFailed;
    ProbeFailure failure = ProbeFailure::None;
    audio_config_info info;
    std::uint32_t raw_offset = 0;
    std::uint32_t raw_length = 0;
    std::uint64_t moov_offset = 0;
    bool moov_by_scan = false;     // found by the byte-scan fallback
    std::uint64_t asc_offset = 0;  // first byte of the AudioSpecificConfig
    bool has_program_config = false;
    program_config pce;
};

// Probes `source` (mode ProbeModeMp4). The two diagnostic lines of unsupported
// configurations ("Not Supported Audio Object Type!!\n", "To Be Defined in
// MPEG-4 phase 2\n") go to `diagnostics` when given, else to standard output.
Mp4ProbeReport ProbeMp4(ByteSource& source, int mode = ProbeModeMp4, std::string* diagnostics = nullptr);

// The same over a buffer in memory.
Mp4ProbeReport ProbeMp4Buffer(const std::uint8_t* data, std::size_t size, std::string* diagnostics = nullptr);

// The probe as the stream pages call it: fills `info` (cleared first),
// `raw_offset` and `raw_length`. Returns 0, -1 when `info` or `file` is null,
// -3 when the file cannot be probed or the mode is not ProbeModeMp4. On success
// the file position is set back to the start of the file.
int probe_audio_file(audio_config_info* info, std::uint32_t* raw_offset, std::uint32_t* raw_length, int mode,
                     std::FILE* file);

// The AudioSpecificConfig parser alone, at `offset` of `source`: fills `info`
// and, for channel configuration 0, `pce`. Returns ProbeFailure::None on success.
ProbeFailure ParseAudioSpecificConfig(ByteSource& source, std::uint64_t offset, audio_config_info& info,
                                      program_config& pce, bool& has_pce, std::string* diagnostics);

// Channel count of a program configuration: 1, 2 or ChannelsNotDerivable.
std::uint16_t ChannelsFromProgramConfig(const program_config& pce);

}  // namespace hostdeck
