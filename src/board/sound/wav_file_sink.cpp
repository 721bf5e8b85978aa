/*
 * Records the board's sound as a 16-bit PCM WAV file. Open creates the file with a 44-byte header
 * and no data. Each Write converts a block to the format fixed by the first non-empty block,
 * appends it in little-endian order and rewrites the header with the new sizes.
 */
#include "board/sound/wav_file_sink.h"

#include <cerrno>
#include <cstring>

#include "board/sound/pcm_convert.h"

namespace hostdeck::board {

namespace {
// Little-endian, as WAV requires: 0x12345678 is stored as 78 56 34 12.
void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
// The RIFF sizes are 32 bits: the file stops growing below 4 GiB.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFF00u;
}  // namespace

WavFileSink::~WavFileSink() {
    if (file_) std::fclose(file_);
}

bool WavFileSink::Open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = "can't create " + path + ": " + std::strerror(errno);
        return false;
    }
    // Until the first block says otherwise: mono at 8 kHz, no data.
    rate_ = 0;
    channels_ = 0;
    return WriteHeader();
}

// The RIFF size is the file length less its first 8 bytes, so 1000 data bytes give 1036. At 8000
// Hz mono the byte rate is 16000 and the block align 2. Seeking back to the end makes the next
// Write append, and the flush gets the new header into the file after each block.
bool WavFileSink::WriteHeader() {
    unsigned char h[44] = {};
    const std::uint32_t rate = rate_ ? rate_ : 8000;
    const std::uint16_t channels = channels_ ? channels_ : 1;
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, static_cast<std::uint32_t>(36 + data_bytes_));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, channels);
    Put32(h + 24, rate);
    Put32(h + 28, rate * channels * 2);
    Put16(h + 32, static_cast<std::uint16_t>(channels * 2));
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, static_cast<std::uint32_t>(data_bytes_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h) return false;
    return std::fseek(file_, 0, SEEK_END) == 0 && std::fflush(file_) == 0;
}

bool WavFileSink::Write(const PcmBlock& block) {
    if (!file_) return false;
    if (block.samples.empty()) return true;
    if (rate_ == 0) {
        rate_ = block.rate;
        channels_ = block.channels;
    }
    const PcmBlock converted = ConvertPcm(block, rate_, channels_);
    std::size_t bytes = converted.samples.size() * 2;
    // Near the cap only whole samples go: with 5 bytes left, a 10-byte block writes 4; once the
    // cap is reached, blocks add nothing.
    if (data_bytes_ + bytes > kMaxDataBytes)
        bytes = static_cast<std::size_t>(kMaxDataBytes - data_bytes_) & ~std::size_t{1};
    std::vector<unsigned char> le(bytes);
    for (std::size_t i = 0; i < bytes / 2; ++i)
        Put16(le.data() + 2 * i, static_cast<std::uint16_t>(converted.samples[i]));
    if (std::fwrite(le.data(), 1, le.size(), file_) != le.size()) return false;
    data_bytes_ += bytes;
    return WriteHeader();
}

}  // namespace hostdeck::board
