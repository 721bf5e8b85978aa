// The chip's compressed-audio decoders as the host sees them through their messages
// (the bytes are decoded by media/format_decoders.h): the MP3/AAC decoder
// (ISC_AUDIODEC_*) and the ADPCM speech codec (ISC_SPCODEC_*) share one model of
// a play buffer.
//
// A data request finds room when the buffer holds no more than it does when the
// ready indication is sent: one that comes while it is fuller (the host did not
// wait for the indication) is not taken until it has played down to that, so
// what is decoded ahead of playing stays within the buffer and one request.
//
// Data the host sends is decoded into the buffer at once; the buffer plays at the
// stream's sample rate (scaled by Timing). A ready indication follows each data
// request as soon as the buffer has room; after the close request the finished
// indication follows once the buffer has played; when the buffer has run dry and
// the host sends nothing more, ISC_AUDIO_PAUSE_IND says so (and says it again
// now and then, so a host that missed it is not left waiting).
//
// With a sound port the stream is decoded for real: the decoded samples drive the
// sample counts and timing, and what the buffer plays goes to the port as it
// plays. Without one the counts come from the stream's frame headers.
//
// Thread safety: owned and used by the board thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "board/chip/chip_types.h"
#include "board/media/format_decoders.h"
#include "board/media/stream_inspector.h"
#include "board/sound/sound_types.h"

namespace hostdeck::board {

struct DecoderFamily {
    std::uint16_t config, decode, stop, close, pause, ready, finished;
    bool count_prefix;  // data requests carry a u32 byte count before the bytes
};

DecoderFamily AudioDecFamily();
DecoderFamily SpeechCodecFamily();

class ChipDecoder {
public:
    ChipDecoder(DecoderFamily family, Timing timing, Clock::duration starve_after, SoundPort sound = {},
                SoundSource source = SoundSource::Decoder);
    ~ChipDecoder();

    bool Handle(std::uint16_t id, const std::uint8_t* payload, std::size_t size, Clock::time_point now,
                const Emit& emit);
    void Tick(Clock::time_point now, const Emit& emit);
    Clock::time_point NextDeadline() const;
    void Reset();

    // Whether a data request would find room in the buffer at now, as the chip
    // takes one; while it would not, the request waits on the line.
    bool TakesData(Clock::time_point now) const;
    bool Open() const { return state_ != State::Idle; }
    bool Paused() const { return paused_; }
    std::uint64_t SamplesReceived() const { return samples_received_; }
    std::uint64_t SamplesPlayed() const { return static_cast<std::uint64_t>(played_); }

private:
    enum class State { Idle, Open, Closing };
    // One per request.
    void Configure(const Request& r);
    void Decode(const Request& r);
    void Pause(const Request& r);
    void Stop(const Request& r);
    void Close(const Request& r);
    void Info(const Request& r);
    void Seek(const Request& r);

    void Advance(Clock::time_point now);
    double Rate() const;
    double Buffered() const { return static_cast<double>(samples_received_) - played_; }
    std::uint32_t PlayedBytes() const;
    Payload ReadyPayload() const;
    Payload InfoPayload() const;
    std::uint16_t Flags() const;
    void HandleData(const std::uint8_t* data, std::size_t count, Clock::time_point now);
    void StartPcm(const std::uint8_t* config, std::size_t size);
    std::uint64_t FeedPcm(const std::uint8_t* data, std::size_t count, std::uint64_t inspected);
    // Hands what has played since the last call to the sound port.
    void Release();
    void Silence();

    DecoderFamily family_;
    Timing timing_;
    Clock::duration starve_after_;
    State state_ = State::Idle;
    bool paused_ = false;
    std::unique_ptr<StreamInspector> inspector_;
    std::uint32_t adpcm_rate_ = 8000;

    SoundPort sound_;
    SoundSource source_;
    std::unique_ptr<PcmDecoder> pcm_;
    PcmBlock unplayed_;           // decoded, not yet played: frames from released_ on
    std::uint64_t released_ = 0;  // frames handed to the sound port
    bool heard_ = false;          // something went to the port since the last silence

    std::uint64_t samples_received_ = 0;
    double played_ = 0;
    std::uint64_t pads_ = 0;
    double pad_carry_ = 0;
    std::uint64_t bytes_received_ = 0;
    // (stream bytes, samples) at the end of each data request, for the stop position.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> marks_;
    Clock::time_point last_advance_{};
    bool playing_started_ = false;

    int ready_pending_ = 0;
    Clock::time_point last_data_{};
    // Running dry is reported once the host has fed the stream, and again every
    // kStarveRepeat quiet periods while it stays dry.
    static constexpr int kStarveRepeat = 10;
    bool fed_ = false;
    Clock::time_point next_starve_{};
};

}  // namespace hostdeck::board
