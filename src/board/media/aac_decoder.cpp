// AAC through libavcodec. ADTS frames are found by its parser. Raw access units
// carry no lengths: a second decoder context runs ahead over the held bytes to
// learn where the complete units end (each decoded frame reports how much of the
// packet was left at its start), and only those go to the decoder that is heard.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "board/media/format_decoders.h"

namespace hostdeck::board {

namespace {

constexpr std::uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};
// Raw bytes held without a single complete unit in them are given up beyond this.
constexpr std::size_t kMaxHeldBytes = 65536;

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ParserDeleter {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

void QuietLibav() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// 5 bits object type, 4 bits rate index (15: the rate in 24 bits), 4 bits channels.
std::vector<std::uint8_t> AudioSpecificConfig(std::uint8_t object_type, std::uint32_t rate, std::uint8_t channels) {
    std::uint64_t bits = 0;
    int count = 0;
    auto put = [&](std::uint32_t v, int n) {
        bits = (bits << n) | (v & ((1u << n) - 1));
        count += n;
    };
    put(object_type ? object_type : 2, 5);
    const auto* found = std::find(std::begin(kAacRates), std::end(kAacRates), rate);
    if (found != std::end(kAacRates)) {
        put(static_cast<std::uint32_t>(found - std::begin(kAacRates)), 4);
    } else {
        put(15, 4);
        put(rate, 24);
    }
    put(channels, 4);
    put(0, 3);  // frame length 1024, no core coder, no extension
    std::vector<std::uint8_t> out;
    const int pad = (8 - count % 8) % 8;
    bits <<= pad;
    count += pad;
    for (int at = count - 8; at >= 0; at -= 8) out.push_back(static_cast<std::uint8_t>(bits >> at));
    return out;
}

CodecPtr OpenAac(const std::vector<std::uint8_t>& config) {
    QuietLibav();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec) return nullptr;
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context) return nullptr;
    if (!config.empty()) {
        context->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata) return nullptr;
        std::memcpy(context->extradata, config.data(), config.size());
        context->extradata_size = static_cast<int>(config.size());
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

// One decoded frame as interleaved 16-bit samples.
PcmBlock ToPcm(const AVFrame* frame) {
    PcmBlock block;
    const int channels = std::min(frame->ch_layout.nb_channels, 2);
    if (channels <= 0 || frame->sample_rate <= 0) return block;
    block.rate = static_cast<std::uint32_t>(frame->sample_rate);
    block.channels = static_cast<std::uint8_t>(channels);
    block.samples.resize(static_cast<std::size_t>(frame->nb_samples) * channels);
    const auto format = static_cast<AVSampleFormat>(frame->format);
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < frame->nb_samples; ++i) {
            float v = 0;
            if (format == AV_SAMPLE_FMT_FLTP) {
                v = reinterpret_cast<const float*>(frame->extended_data[c])[i];
            } else if (format == AV_SAMPLE_FMT_FLT) {
                v = reinterpret_cast<const float*>(frame->extended_data[0])[i * frame->ch_layout.nb_channels + c];
            } else if (format == AV_SAMPLE_FMT_S16P) {
                v = reinterpret_cast<const std::int16_t*>(frame->extended_data[c])[i] / 32768.0f;
            } else if (format == AV_SAMPLE_FMT_S16) {
                v = reinterpret_cast<const std::int16_t*>(
                        frame->extended_data[0])[i * frame->ch_layout.nb_channels + c] /
                    32768.0f;
            }
            block.samples[static_cast<std::size_t>(i) * channels + c] =
                static_cast<std::int16_t>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f));
        }
    }
    return block;
}

// Sends one packet and appends every frame it gives.
std::size_t DecodePacket(AVCodecContext* context, AVFrame* frame, AVPacket* packet, PcmBlock& out) {
    const std::size_t before = out.Frames();
    if (avcodec_send_packet(context, packet) < 0) return 0;
    while (avcodec_receive_frame(context, frame) >= 0) {
        AppendPcm(out, ToPcm(frame));
        av_frame_unref(frame);
    }
    return out.Frames() - before;
}

class AdtsDecoder : public PcmDecoder {
public:
    AdtsDecoder()
        : context_(OpenAac({})),
          parser_(av_parser_init(AV_CODEC_ID_AAC)),
          frame_(av_frame_alloc()),
          packet_(av_packet_alloc()) {}

    std::size_t Feed(const std::uint8_t* bytes, std::size_t count, PcmBlock& out) override {
        // No bytes would tell the parser the stream ended: it would cut the frame it holds.
        if (count == 0) return 0;
        return Parse(bytes, count, out);
    }
    std::size_t Finish(PcmBlock& out) override { return Parse(nullptr, 0, out); }

private:
    std::size_t Parse(const std::uint8_t* bytes, std::size_t count, PcmBlock& out) {
        if (!context_ || !parser_ || !frame_ || !packet_) return 0;
        // The parser reads a little past what it is given.
        std::vector<std::uint8_t> padded(count + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        if (count) std::memcpy(padded.data(), bytes, count);
        const std::uint8_t* at = padded.data();
        std::size_t left = count;
        std::size_t frames = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            std::uint8_t* data = nullptr;
            int size = 0;
            const int used = av_parser_parse2(parser_.get(), context_.get(), &data, &size, at, static_cast<int>(left),
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) break;
            at += used;
            left -= static_cast<std::size_t>(used);
            if (size > 0) {
                packet_->data = data;
                packet_->size = size;
                frames += DecodePacket(context_.get(), frame_.get(), packet_.get(), out);
            }
            if (left == 0 && (count != 0 || size == 0)) break;
        }
        return frames;
    }

    CodecPtr context_;
    std::unique_ptr<AVCodecParserContext, ParserDeleter> parser_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
};

class RawAacDecoder : public PcmDecoder {
public:
    explicit RawAacDecoder(const std::vector<std::uint8_t>& config)
        : context_(OpenAac(config)), scout_(OpenAac(config)), frame_(av_frame_alloc()), packet_(av_packet_alloc()) {}

    std::size_t Feed(const std::uint8_t* bytes, std::size_t count, PcmBlock& out) override {
        // An empty block (a data request of no bytes) completes nothing.
        if (!context_ || !scout_ || !frame_ || !packet_ || count == 0) return 0;
        held_.insert(held_.end(), bytes, bytes + count);
        const std::size_t complete = CompleteBytes();
        std::size_t frames = 0;
        if (complete > 0) {
            frames = Decode(held_.data(), complete, out);
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(complete));
        } else if (held_.size() > kMaxHeldBytes) {
            held_.clear();  // nothing decodable in it
        }
        return frames;
    }

    std::size_t Finish(PcmBlock& out) override {
        if (!context_ || held_.empty()) return 0;
        const std::size_t frames = Decode(held_.data(), held_.size(), out);
        held_.clear();
        return frames;
    }

private:
    // Bytes at the head of held_ that hold complete access units only.
    std::size_t CompleteBytes() {
        if (!Send(scout_.get(), held_.data(), held_.size())) return 0;
        std::size_t last_start = 0;
        bool any = false;
        int rc = 0;
        while ((rc = avcodec_receive_frame(scout_.get(), frame_.get())) >= 0) {
            // The packet left when this unit started.
            const auto left = static_cast<std::size_t>(std::max(frame_->pkt_size, 0));
            last_start = held_.size() - std::min(left, held_.size());
            any = true;
            av_frame_unref(frame_.get());
        }
        // All taken without a fault: the held bytes end on a unit boundary.
        if (rc == AVERROR(EAGAIN)) return held_.size();
        // A unit cut short ends it: what came before its predecessor is safe.
        return any ? last_start : 0;
    }

    bool Send(AVCodecContext* context, const std::uint8_t* bytes, std::size_t count) {
        // An empty packet would be the end of the stream, not data.
        if (count == 0 || av_new_packet(packet_.get(), static_cast<int>(count)) < 0) return false;
        std::memcpy(packet_->data, bytes, count);
        const bool sent = avcodec_send_packet(context, packet_.get()) >= 0;
        av_packet_unref(packet_.get());
        return sent;
    }

    std::size_t Decode(const std::uint8_t* bytes, std::size_t count, PcmBlock& out) {
        const std::size_t before = out.Frames();
        if (!Send(context_.get(), bytes, count)) return 0;
        while (avcodec_receive_frame(context_.get(), frame_.get()) >= 0) {
            AppendPcm(out, ToPcm(frame_.get()));
            av_frame_unref(frame_.get());
        }
        return out.Frames() - before;
    }

    CodecPtr context_;
    CodecPtr scout_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    std::vector<std::uint8_t> held_;
};

}  // namespace

std::unique_ptr<PcmDecoder> MakeAdtsDecoder() { return std::make_unique<AdtsDecoder>(); }

std::unique_ptr<PcmDecoder> MakeRawAacDecoder(std::uint8_t object_type, std::uint32_t sample_rate,
                                              std::uint8_t channels) {
    return std::make_unique<RawAacDecoder>(AudioSpecificConfig(object_type, sample_rate, channels));
}

}  // namespace hostdeck::board
