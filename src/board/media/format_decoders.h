// Decoders that turn the stream the host feeds the chip into samples the board
// plays: MPEG audio (libmpg123), AAC in ADTS and raw AAC access units (FFmpeg's
// libavcodec) and the speech codec's ADPCM.
//
// The speech codec's ADPCM is taken to be IMA ADPCM, 4 bits a sample, mono, at
// 8 kHz, high nibble first, without headers (the raw form sox writes as ".ima");
// the decoder starts from predictor 0 and step index 0.
//
// Thread safety: one decoder per stream, used by the board thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "board/sound/sound_types.h"

namespace hostdeck::board {

class PcmDecoder {
public:
    virtual ~PcmDecoder() = default;
    // Decodes the next bytes of the stream and appends the whole frames they
    // complete to out (which takes the stream's rate and channels with its first
    // samples; later samples in another format are converted to it). Returns the
    // frames appended.
    virtual std::size_t Feed(const std::uint8_t* bytes, std::size_t count, PcmBlock& out) = 0;
    // The end of the stream: decodes what was held back for more data.
    virtual std::size_t Finish(PcmBlock& out) {
        (void)out;
        return 0;
    }
};

std::unique_ptr<PcmDecoder> MakeMpegAudioDecoder();
std::unique_ptr<PcmDecoder> MakeAdtsDecoder();
// Raw access units with no framing, as an MP4 file's media data holds them; the
// decoder is set up from the AudioSpecificConfig these fields make (object type
// 0 is taken as AAC LC).
std::unique_ptr<PcmDecoder> MakeRawAacDecoder(std::uint8_t object_type, std::uint32_t sample_rate,
                                              std::uint8_t channels);
std::unique_ptr<PcmDecoder> MakeImaAdpcmDecoder(std::uint32_t sample_rate);

// Appends frames of another format to out, converting them to out's format.
void AppendPcm(PcmBlock& out, const PcmBlock& more);

}  // namespace hostdeck::board
