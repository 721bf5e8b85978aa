// What the chip's engines hear and say: blocks of decoded samples and the ports
// through which they reach the board's loudspeaker (a sound device or a WAV file)
// and its speech synthesiser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hostdeck::board {

// Signed 16-bit samples, channels interleaved.
struct PcmBlock {
    std::uint32_t rate = 0;
    std::uint8_t channels = 1;
    std::vector<std::int16_t> samples;
    std::size_t Frames() const { return channels ? samples.size() / channels : 0; }
    double Seconds() const { return rate ? static_cast<double>(Frames()) / rate : 0.0; }
};

// The chip's sound producers; stopping one discards only its own sound.
enum class SoundSource { Speech, Decoder, SpeechCodec };

// The way from the chip to the loudspeaker. play takes audio the chip has just
// played (in chip time); drop discards what of a source has not been heard yet.
// Both empty: the board is silent.
struct SoundPort {
    std::function<void(SoundSource, PcmBlock)> play;
    std::function<void(SoundSource)> drop;
    bool Audible() const { return static_cast<bool>(play); }
};

// One text for the speech synthesiser, in UTF-8.
struct SpeechJob {
    std::string text;
    std::uint8_t language = 0;  // language table index
    std::uint8_t voice = 0;     // voice table index (9: the custom voice)
    std::uint16_t word_rate = 200;
    std::uint32_t sample_rate = 8000;
};

struct SpeechResult {
    bool ok = false;  // false: the synthesiser could not speak it
    PcmBlock pcm;
};

// Synthesis runs away from the board thread; the board is woken when a result
// is ready and picks it up by ticket.
class SpeechPort {
public:
    virtual ~SpeechPort() = default;
    virtual std::uint64_t Submit(SpeechJob job) = 0;
    // The result once ready; nullopt while it is being made.
    virtual std::optional<SpeechResult> Take(std::uint64_t ticket) = 0;
    // The result will not be wanted.
    virtual void Forget(std::uint64_t ticket) = 0;
};

}  // namespace hostdeck::board
