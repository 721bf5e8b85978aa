/*
 * Models the chip's compressed-audio decoders through their messages. One class serves both the
 * MP3/AAC decoder and the ADPCM speech codec, chosen by the DecoderFamily of message ids it is
 * built with. Handle routes each request to Configure, Decode, Pause, Stop, Close, Info or Seek.
 * The play buffer is the gap between samples_received_, raised by each data request, and played_,
 * which Advance moves on with elapsed time scaled by Timing. Tick must be called by the time
 * NextDeadline gives, because it sends the ready, finished and pause indications. With a sound
 * port, pcm_ decodes the bytes and Release hands the played frames on.
 */
#include "board/chip/chip_decoder.h"

#include <algorithm>
#include <cstring>

#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "protocol/status_codes.h"

namespace hostdeck::board {

namespace {
// Buffer capacity in samples is Rate() times this: 22050 samples at 44100 Hz.
constexpr double kBufferSeconds = 0.5;  // decoded audio the chip holds before asking for more
// How often playing sound is handed on (real time).
constexpr Clock::duration kSoundStep = std::chrono::milliseconds(40);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Each text field is 64 bytes: a u16 encoding, up to 61 characters and a terminating zero (2 + 61
// + 1); this is why the fields in InfoPayload sit 64 bytes apart.
void PutText(Payload& p, std::size_t at, const std::string& text) {
    PutU16(p, at, 0);  // encoding 0: Latin-1
    const std::size_t n = std::min<std::size_t>(text.size(), 61);
    std::memcpy(p.data() + at + 2, text.data(), n);
    p[at + 2 + n] = 0;
}
}  // namespace

DecoderFamily AudioDecFamily() {
    // Fields in DecoderFamily order: config, decode, stop, close, pause, ready, finished, then
    // count_prefix.
    return {ISC_AUDIODEC_CONFIG_REQ, ISC_AUDIODEC_DECODE_REQ, ISC_AUDIODEC_STOP_REQ,     ISC_AUDIODEC_CLOSE_REQ,
            ISC_AUDIODEC_PAUSE_REQ,  ISC_AUDIODEC_READY_IND,  ISC_AUDIODEC_FINISHED_IND, true};
}

DecoderFamily SpeechCodecFamily() {
    // The speech codec's data requests carry no byte count, and it has no info or seek request.
    return {ISC_SPCODEC_CONFIG_REQ, ISC_SPCODEC_START_REQ, ISC_SPCODEC_STOP_REQ,     ISC_SPCODEC_CLOSE_REQ,
            ISC_SPCODEC_PAUSE_REQ,  ISC_SPCODEC_READY_IND, ISC_SPCODEC_FINISHED_IND, false};
}

ChipDecoder::ChipDecoder(DecoderFamily family, Timing timing, Clock::duration starve_after, SoundPort sound,
                         SoundSource source)
    : family_(family), timing_(timing), starve_after_(starve_after), sound_(std::move(sound)), source_(source) {}

ChipDecoder::~ChipDecoder() = default;

void ChipDecoder::Reset() {
    // adpcm_rate_, the timing and the sound port are kept; everything about the stream is cleared.
    state_ = State::Idle;
    paused_ = false;
    inspector_.reset();
    Silence();
    samples_received_ = 0;
    played_ = 0;
    pads_ = 0;
    pad_carry_ = 0;
    bytes_received_ = 0;
    marks_.clear();
    playing_started_ = false;
    ready_pending_ = 0;
    fed_ = false;
}

void ChipDecoder::Silence() {
    pcm_.reset();
    unplayed_ = PcmBlock{};
    released_ = 0;
    // The port is told to drop this source only when something was handed to it since the last
    // silence.
    if (heard_) sound_.drop(source_);
    heard_ = false;
}

void ChipDecoder::StartPcm(const std::uint8_t* config, std::size_t size) {
    // Without an audible port nothing is decoded, and sample counts come from the inspector or the
    // ADPCM byte count.
    if (!sound_.Audible()) return;
    if (!family_.count_prefix) {
        pcm_ = MakeImaAdpcmDecoder(adpcm_rate_);
        return;
    }
    // Byte 1 is the codec, with the same values Configure accepts; for raw AAC, bytes 8 and 3 and
    // the u32 rate at 4 go to the decoder.
    switch (config[1]) {
        case 1: pcm_ = MakeMpegAudioDecoder(); break;
        case 2: pcm_ = MakeAdtsDecoder(); break;
        case 5: pcm_ = MakeRawAacDecoder(config[8], FieldReader(config, size).U32(4).value_or(0), config[3]); break;
        default: break;
    }
}

// The decoded frames of the data, or (when the stream is of a kind not decoded
// here) the count the inspector made of it.
std::uint64_t ChipDecoder::FeedPcm(const std::uint8_t* data, std::size_t count, std::uint64_t inspected) {
    if (!pcm_) return inspected;
    // Once one of these file types is seen, the decoder is dropped, so the rest of the stream is
    // counted by the inspector alone.
    if (inspector_ && (inspector_->Info().file_type == 3 || inspector_->Info().file_type == 7)) {
        // ADIF and whole MP4 files are timed from their headers and stay silent.
        pcm_.reset();
        return inspected;
    }
    return pcm_->Feed(data, count, unplayed_);
}

void ChipDecoder::Release() {
    if (!sound_.Audible()) return;
    // played_ can run ahead of what was decoded only by rounding; it is capped at
    // samples_received_.
    const auto played = std::min(static_cast<std::uint64_t>(played_), samples_received_);
    if (played <= released_ || unplayed_.channels == 0) return;
    // Hands over only frames that have both played and been decoded. For example, with played
    // 1500, released_ 1000 and 800 frames unplayed, 500 frames go out and 300 stay. The samples
    // are interleaved, hence frames times channels.
    const std::size_t frames = std::min<std::uint64_t>(played - released_, unplayed_.Frames());
    if (frames == 0) return;
    const auto end = unplayed_.samples.begin() + static_cast<std::ptrdiff_t>(frames * unplayed_.channels);
    PcmBlock block{unplayed_.rate, unplayed_.channels, {unplayed_.samples.begin(), end}};
    unplayed_.samples.erase(unplayed_.samples.begin(), end);
    released_ += frames;
    heard_ = true;
    sound_.play(source_, std::move(block));
}

double ChipDecoder::Rate() const {
    // The decoded block's rate comes first; then the ADPCM rate for the speech codec; then the
    // inspector's rate, or 44100 before any stream is configured.
    if (unplayed_.rate != 0) return unplayed_.rate;
    if (!family_.count_prefix) return adpcm_rate_;
    return inspector_ ? inspector_->SampleRate() : 44100.0;
}

void ChipDecoder::Advance(Clock::time_point now) {
    // last_advance_ moves on even while idle or paused, so that time is never played later.
    const Clock::duration elapsed = now - last_advance_;
    last_advance_ = now;
    if (state_ == State::Idle || !playing_started_) return;
    // A scale of zero or less means instant playing: all that was received counts as played.
    if (timing_.scale <= 0.0) {
        played_ = static_cast<double>(samples_received_);
        Release();
        return;
    }
    if (paused_ || elapsed <= Clock::duration::zero()) return;
    // For example, 40 ms at scale 1 and 44100 Hz gives 1764 samples. If only 1000 are buffered,
    // 1000 play and 764 go to the padding count.
    const double can_play = Seconds(elapsed) / timing_.scale * Rate();
    const double play = std::min(can_play, std::max(0.0, Buffered()));
    played_ += play;
    Release();
    // An open stream that runs dry plays silence: the padding the host logs.
    if (state_ == State::Open && can_play > play) {
        // pad_carry_ keeps the fraction, so padding is counted without loss across many short
        // steps; a closing stream is not padded.
        pad_carry_ += can_play - play;
        const auto whole = static_cast<std::uint64_t>(pad_carry_);
        pads_ += whole;
        pad_carry_ -= static_cast<double>(whole);
    }
}

std::uint32_t ChipDecoder::PlayedBytes() const {
    if (played_ >= static_cast<double>(samples_received_)) return static_cast<std::uint32_t>(bytes_received_);
    // Interpolates the byte position between the marks around played_. With marks (1000, 2304) and
    // (2000, 4608) and played_ 3456, f is 0.5, giving 1500 bytes. Marks of equal sample count,
    // from data that gave no samples, return the earlier byte count.
    std::uint64_t prev_bytes = 0, prev_samples = 0;
    for (const auto& [bytes, samples] : marks_) {
        if (static_cast<double>(samples) >= played_) {
            if (samples == prev_samples) return static_cast<std::uint32_t>(prev_bytes);
            const double f =
                (played_ - static_cast<double>(prev_samples)) / static_cast<double>(samples - prev_samples);
            return static_cast<std::uint32_t>(static_cast<double>(prev_bytes) +
                                              f * static_cast<double>(bytes - prev_bytes));
        }
        prev_bytes = bytes;
        prev_samples = samples;
    }
    return static_cast<std::uint32_t>(bytes_received_);
}

std::uint16_t ChipDecoder::Flags() const {
    // The speech codec always reports both bits; the audio decoder sets bit 0 when metadata is
    // complete and bit 1 when file info is valid.
    if (!family_.count_prefix) return 3;
    if (!inspector_) return 0;
    std::uint16_t flags = 0;
    if (inspector_->MetadataComplete()) flags |= 1;
    if (inspector_->Info().file_info_valid) flags |= 2;
    return flags;
}

Payload ChipDecoder::ReadyPayload() const {
    Payload p(16, 0);
    // The counts are cut to 32 bits.
    PutU32(p, 0, static_cast<std::uint32_t>(played_));
    PutU32(p, 4, static_cast<std::uint32_t>(pads_));
    PutU32(p, 8, static_cast<std::uint32_t>(bytes_received_));
    p[12] = static_cast<std::uint8_t>(Flags());
    return p;
}

Payload ChipDecoder::InfoPayload() const {
    // Bytes 0 and 1 stay free for a status, which Info writes; the file-info and metadata sections
    // are filled only when the inspector has them.
    Payload p(316, 0);
    PutU32(p, 4, static_cast<std::uint32_t>(played_));
    PutU32(p, 8, static_cast<std::uint32_t>(pads_));
    PutU32(p, 12, static_cast<std::uint32_t>(bytes_received_));
    if (!inspector_) return p;
    const StreamInfo& info = inspector_->Info();
    if (info.file_info_valid) {
        p[16] = 1;
        p[17] = info.channels;
        PutU16(p, 18, info.sample_rate_index);
        p[20] = info.codec_type;
        p[21] = info.file_type;
        p[22] = info.object_type;
        p[23] = 0;
        PutU32(p, 24, info.bit_rate);
        PutU32(p, 28, info.file_length);
        PutU32(p, 32, info.duration_samples);
    }
    if (info.metadata_type != 0) {
        p[36] = info.metadata_type;
        std::memcpy(p.data() + 37, info.metadata_version, 3);
        PutU32(p, 40, info.metadata_pointer);
        PutText(p, 44, info.artist);
        PutText(p, 108, info.title);
        PutText(p, 172, info.album);
        PutText(p, 236, info.composer);
        PutU16(p, 300, info.track);
        PutU16(p, 302, info.track_count);
        PutU32(p, 304, info.image_pointer);
        PutU32(p, 308, info.image_size);
        p[312] = info.image_type;
        p[313] = info.image_codec;
        p[314] = info.image_coding;
    }
    return p;
}

void ChipDecoder::HandleData(const std::uint8_t* data, std::size_t count, Clock::time_point now) {
    std::uint64_t samples = 0;
    if (family_.count_prefix) {
        if (inspector_) samples = inspector_->Feed(data, count);
    } else {
        // Two samples per byte; the inspector is not used for this family.
        samples = static_cast<std::uint64_t>(count) * 2;  // 4-bit ADPCM
    }
    samples_received_ += FeedPcm(data, count, samples);
    bytes_received_ += count;
    marks_.emplace_back(bytes_received_, samples_received_);
    // Only the latest 4096 marks are kept; the oldest is dropped first.
    if (marks_.size() > 4096) marks_.pop_front();
    if (!playing_started_ && samples_received_ > 0) {
        playing_started_ = true;
        // The clock starts at the first sample, so time spent before any data arrived is never
        // played.
        last_advance_ = now;
    }
    Advance(now);
}

bool ChipDecoder::Handle(std::uint16_t id, const std::uint8_t* payload, std::size_t size, Clock::time_point now,
                         const Emit& emit) {
    // Brings playing up to now before the request changes the state.
    Advance(now);
    // The identifiers are the family's, not constants: an if chain, not a switch.
    const Request request{id, payload, size, now, emit};
    if (id == family_.config) {
        Configure(request);
    } else if (id == family_.decode) {
        Decode(request);
    } else if (id == family_.pause) {
        Pause(request);
    } else if (id == family_.stop) {
        Stop(request);
    } else if (id == family_.close) {
        Close(request);
    } else if (family_.count_prefix && id == ISC_AUDIODEC_INFO_REQ) {
        Info(request);
    } else if (family_.count_prefix && id == ISC_AUDIODEC_SEEK_REQ) {
        Seek(request);
    } else {
        // Not one of this family's ids: ChipModel then offers the message to the next handler.
        return false;
    }
    return true;
}

void ChipDecoder::Configure(const Request& r) {
    // The audio decoder reads fields up to byte 8, so it needs at least 12 bytes; the speech codec
    // needs 2.
    if (r.size < (family_.count_prefix ? 12u : 2u)) {
        r.Respond(status::kInvalidMessage);
        return;
    }
    if (family_.count_prefix) {
        const std::uint8_t codec = r.payload[1];
        StreamHint hint;
        if (codec == 1) {
            hint = StreamHint::Mpeg;
        } else if (codec == 2) {
            hint = StreamHint::Aac;
        } else if (codec == 5) {
            hint = StreamHint::RawMp4;
        } else {
            // An unknown codec is refused before Reset, so a stream already open is left as it is.
            r.Respond(status::kMp3AacObjectUnsupported);
            return;
        }
        Reset();
        const std::uint32_t rate = FieldReader(r.payload, r.size).U32(4).value_or(0);
        // Bytes 3 and 8 and the u32 rate at byte 4 describe the stream to the inspector.
        inspector_ = std::make_unique<StreamInspector>(hint, r.payload[3], rate, r.payload[8]);
    } else {
        Reset();
    }
    StartPcm(r.payload, r.size);
    state_ = State::Open;
    last_advance_ = r.now;
    last_data_ = r.now;
    r.Respond(0);
}

void ChipDecoder::Decode(const Request& r) {
    if (state_ == State::Idle) {
        r.Respond(status::kAudioNotConfigured);
        return;
    }
    if (state_ == State::Closing) {
        r.Respond(status::kMp3AacUnexpectedMessage);
        return;
    }
    const std::uint8_t* data = r.payload;
    std::size_t count = r.size;
    if (family_.count_prefix) {
        if (r.size < 4) {
            r.Respond(status::kInvalidMessage);
            return;
        }
        const std::uint32_t declared = FieldReader(r.payload, r.size).U32(0).value_or(0);
        // Bytes after the declared count are ignored. With a 104-byte payload, a count of 100 is
        // taken and a count of 101 is refused.
        if (declared > r.size - 4) {
            r.Respond(status::kBufferLengthInvalid);
            return;
        }
        data = r.payload + 4;
        count = declared;
    }
    HandleData(data, count, r.now);
    // The response goes at once; the ready indication for this request waits in ready_pending_
    // until Tick finds room in the buffer.
    r.Respond(0);
    ++ready_pending_;
    last_data_ = r.now;
    fed_ = true;
    // Each data request pushes the first dry report back by a full starve_after_.
    next_starve_ = r.now + starve_after_;
}

void ChipDecoder::Pause(const Request& r) {
    const bool pause = PauseFlag(FieldReader(r.payload, r.size));
    if (state_ == State::Idle) {
        r.Respond(status::kNoAudioChannelOpen);
    } else if (pause && paused_) {
        r.Respond(status::kAlreadyPaused);
    } else if (!pause && !paused_) {
        r.Respond(status::kNotPaused);
    } else {
        // Only a change is accepted: pausing twice or resuming while playing is refused with its
        // own status.
        paused_ = pause;
        if (!pause) {
            last_data_ = r.now;  // the host feeds again after a resume
            last_advance_ = r.now;
            next_starve_ = r.now + starve_after_;
        }
        r.Respond(0);
    }
}

void ChipDecoder::Stop(const Request& r) {
    // Read before Reset, which clears the marks it is computed from.
    const std::uint32_t position = PlayedBytes();
    Payload p = StatusPayload(0, family_.count_prefix ? 16 : 2);
    if (family_.count_prefix) PutU32(p, 12, position);  // after a finished stream: its end
    Reset();
    // Answered with status 0 whatever the state, including when nothing is open.
    r.send(static_cast<std::uint16_t>(r.id + 1), std::move(p));
}

void ChipDecoder::Close(const Request& r) {
    if (state_ == State::Idle) {
        r.Respond(status::kNoAudioChannelOpen);
        return;
    }
    state_ = State::Closing;
    if (pcm_) {
        // What was held back for more data is all there is.
        samples_received_ += pcm_->Finish(unplayed_);
        if (!playing_started_ && samples_received_ > 0) {
            playing_started_ = true;
            last_advance_ = r.now;
        }
        Advance(r.now);
    }
    r.Respond(0);
}

// The model keeps no place in the stream to move: a seek is only answered.
void ChipDecoder::Seek(const Request& r) { r.Respond(state_ == State::Idle ? status::kNoAudioChannelOpen : 0); }

void ChipDecoder::Info(const Request& r) {
    Payload p = InfoPayload();
    // A stream that finished keeps its inspector (Tick goes to Idle without Reset), so its info is
    // still reported.
    if (state_ == State::Idle && !inspector_) PutU16(p, 0, status::kAudioNotConfigured);
    r.send(ISC_AUDIODEC_INFO_RESP, std::move(p));
}

bool ChipDecoder::TakesData(Clock::time_point now) const {
    // With no open stream or instant timing, data is always taken.
    if (state_ != State::Open || timing_.scale <= 0.0) return true;
    double buffered = Buffered();
    if (playing_started_ && !paused_ && now > last_advance_)
        buffered -= Seconds(now - last_advance_) / timing_.scale * Rate();
    return buffered <= Rate() * kBufferSeconds;
}

void ChipDecoder::Tick(Clock::time_point now, const Emit& emit) {
    if (state_ == State::Idle) return;
    Advance(now);
    const double capacity = Rate() * kBufferSeconds;
    // One ready indication per pending data request, each only while the buffer is within
    // capacity; with instant timing all of them go at once.
    while (ready_pending_ > 0 && (timing_.scale <= 0.0 || Buffered() <= capacity || paused_)) {
        // While paused the chip still takes data into its buffer.
        if (paused_ && timing_.scale > 0.0 && Buffered() > capacity) break;
        --ready_pending_;
        emit(family_.ready, ReadyPayload());
    }
    // Closing ends once every ready has gone and less than one sample is left to play.
    if (state_ == State::Closing && ready_pending_ == 0 && !paused_ && Buffered() < 0.5) {
        if (sound_.Audible()) {
            // Anything still unplayed is forced out to the port, so the stream's end is heard.
            played_ = std::max(played_, static_cast<double>(samples_received_));
            Release();
        }
        Payload p = StatusPayload(0, 8);
        PutU32(p, 4, static_cast<std::uint32_t>(played_));
        // Idle without Reset keeps the counts and the inspector for a later info request.
        state_ = State::Idle;
        emit(family_.finished, std::move(p));
        return;
    }
    if (state_ == State::Open && fed_ && !paused_ && ready_pending_ == 0 && Buffered() < 0.5 && now >= next_starve_) {
        // For example, with starve_after_ of 2 s the first report comes 2 s after the last data,
        // and the next ones every 20 s.
        next_starve_ = now + starve_after_ * kStarveRepeat;
        emit(ISC_AUDIO_PAUSE_IND, StatusPayload(0));
    }
}

Clock::time_point ChipDecoder::NextDeadline() const {
    if (state_ == State::Idle) return Clock::time_point::max();
    const double rate = Rate();
    const double capacity = rate * kBufferSeconds;
    // The time at which the given number of further samples will have played, counted from
    // last_advance_; it is immediate for instant timing or when there is nothing to wait for.
    auto after = [&](double samples) {
        if (timing_.scale <= 0.0 || samples <= 0.0) return last_advance_;
        return last_advance_ + timing_.Scaled(samples / rate);
    };
    Clock::time_point next = Clock::time_point::max();
    // Nothing plays while paused, so no time-driven event is due.
    if (paused_) return next;
    // Sound goes out in small steps while the buffer plays.
    if (sound_.Audible() && timing_.scale > 0.0 && playing_started_ && Buffered() >= 1.0)
        next = std::min(next, last_advance_ + kSoundStep);
    // A pending ready is due when the buffer has played down to capacity.
    if (ready_pending_ > 0) next = std::min(next, after(Buffered() - capacity));
    if (state_ == State::Closing) next = std::min(next, after(Buffered()));
    // Running dry is reported no earlier than both the buffer's end and the starve time.
    if (state_ == State::Open && fed_) next = std::min(next, std::max(after(Buffered()), next_starve_));
    return next;
}

}  // namespace hostdeck::board
