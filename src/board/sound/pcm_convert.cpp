/*
 * Converts one whole block of 16-bit interleaved samples to another rate and channel count, using
 * a one-shot libswresample context that is freed on every path.
 */
#include "board/sound/pcm_convert.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace hostdeck::board {

PcmBlock ConvertPcm(const PcmBlock& in, std::uint32_t rate, std::uint8_t channels) {
    if (in.rate == rate && in.channels == channels) return in;
    PcmBlock out;
    out.rate = rate;
    out.channels = channels;
    // Any zero rate or channel count, or an empty input, yields an empty block already carrying
    // the target format.
    if (in.rate == 0 || in.channels == 0 || rate == 0 || channels == 0 || in.samples.empty()) return out;
    AVChannelLayout in_layout, out_layout;
    av_channel_layout_default(&in_layout, in.channels);
    av_channel_layout_default(&out_layout, channels);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_S16, static_cast<int>(rate), &in_layout, AV_SAMPLE_FMT_S16,
                            static_cast<int>(in.rate), 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        return out;
    }
    const int in_frames = static_cast<int>(in.Frames());
    // The room is libswresample's own estimate plus 64 frames of slack for the flush below.
    const int room = swr_get_out_samples(swr, in_frames) + 64;
    out.samples.resize(static_cast<std::size_t>(room) * channels);
    auto* out_data = reinterpret_cast<std::uint8_t*>(out.samples.data());
    const auto* in_data = reinterpret_cast<const std::uint8_t*>(in.samples.data());
    int done = swr_convert(swr, &out_data, room, &in_data, in_frames);
    if (done >= 0) {
        // The tail the filter still holds.
        std::uint8_t* tail = out_data + static_cast<std::size_t>(done) * channels * sizeof(std::int16_t);
        // Converting with no input flushes the filter's delayed frames in after the first batch.
        const int more = swr_convert(swr, &tail, room - done, nullptr, 0);
        if (more > 0) done += more;
    }
    swr_free(&swr);
    // Trims to the frames actually written; a failed conversion leaves the block empty.
    out.samples.resize(done > 0 ? static_cast<std::size_t>(done) * channels : 0);
    return out;
}

}  // namespace hostdeck::board
