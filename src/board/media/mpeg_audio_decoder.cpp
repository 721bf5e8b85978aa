/*
 * Holds AppendPcm, which every decoder uses to add samples to a block, and the MPEG audio decoder
 * built on libmpg123. The decoder opens a handle in feed mode that only produces signed 16-bit
 * output. Feed pushes the new bytes, then pulls decoded frames until libmpg123 needs more input,
 * tracking the stream's format from NEW_FORMAT results and appending each frame through AppendPcm.
 */
#include <mpg123.h>

#include <mutex>

#include "board/media/format_decoders.h"
#include "board/sound/pcm_convert.h"

namespace hostdeck::board {

void AppendPcm(PcmBlock& out, const PcmBlock& more) {
    // An empty block leaves out unchanged, including a format it has not yet set.
    if (more.samples.empty()) return;
    if (out.rate == 0) {
        out.rate = more.rate;
        out.channels = more.channels;
    }
    if (more.rate == out.rate && more.channels == out.channels) {
        out.samples.insert(out.samples.end(), more.samples.begin(), more.samples.end());
        return;
    }
    // Converts to the format out took from its first samples.
    const PcmBlock converted = ConvertPcm(more, out.rate, out.channels);
    out.samples.insert(out.samples.end(), converted.samples.begin(), converted.samples.end());
}

namespace {

class MpegAudioDecoder : public PcmDecoder {
public:
    MpegAudioDecoder() {
        static std::once_flag once;
        // Global library setup runs once per process, even when decoders are built on several
        // threads.
        std::call_once(once, [] { mpg123_init(); });
        int err = 0;
        handle_ = mpg123_new(nullptr, &err);
        // With no handle, Feed always returns 0.
        if (!handle_) return;
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Every frame is played, as the chip's sample counts say: no gapless trimming.
        mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
        // Clears every format and then allows each supported rate in mono or stereo, but only as
        // signed 16-bit, which the cast in Feed relies on.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open_feed(handle_) != MPG123_OK) {
            mpg123_delete(handle_);
            handle_ = nullptr;
        }
    }
    ~MpegAudioDecoder() override {
        if (handle_) mpg123_delete(handle_);
    }

    std::size_t Feed(const std::uint8_t* bytes, std::size_t count, PcmBlock& out) override {
        if (!handle_ || mpg123_feed(handle_, bytes, count) != MPG123_OK) return 0;
        const std::size_t before = out.Frames();
        // The guard bounds the loop if libmpg123 keeps returning codes that are skipped.
        for (int guard = 0; guard < 100000; ++guard) {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            std::size_t size = 0;
            const int rc = mpg123_decode_frame(handle_, &frame, &audio, &size);
            if (rc == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(handle_, &rate, &channels, &encoding);
                rate_ = static_cast<std::uint32_t>(rate);
                channels_ = static_cast<std::uint8_t>(channels);
                continue;
            }
            if (rc == MPG123_NEED_MORE || rc == MPG123_DONE || rc == MPG123_ERR) break;
            // Frames decoded before any format is reported are dropped, because their rate is
            // unknown.
            if (rc != MPG123_OK || size == 0 || rate_ == 0) continue;
            PcmBlock decoded{rate_, channels_, {}};
            const auto* samples = reinterpret_cast<const std::int16_t*>(audio);
            // size is in bytes; each int16 is one interleaved sample.
            decoded.samples.assign(samples, samples + size / 2);
            AppendPcm(out, decoded);
        }
        return out.Frames() - before;
    }

private:
    mpg123_handle* handle_ = nullptr;
    std::uint32_t rate_ = 0;
    std::uint8_t channels_ = 0;
};

}  // namespace

std::unique_ptr<PcmDecoder> MakeMpegAudioDecoder() { return std::make_unique<MpegAudioDecoder>(); }

}  // namespace hostdeck::board
