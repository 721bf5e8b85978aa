/*
 * Runs one playback stream on the chip as a state machine that moves on only when the sequencer
 * has finished the queued steps. playback_open_stream resets the procedure and picks a request
 * family by stream type. playback_run queues exchanges and changes state until it must wait for
 * the chip, needs a chunk, has information, or has ended. The request functions at the end only
 * store values or raise flags, which playback_run consumes on a later pass, so nothing reaches the
 * chip until the next run. Every payload passed to the sequencer is a buffer inside the procedure.
 */
#include "audio/playback_procedure.h"

#include <cstring>

#include "protocol/message_ids.h"

namespace hostdeck {
namespace {

// Each family lists its IDs in PlaybackFamily's field order: configure, decode (TTS speak, speech
// codec start), stop, close, pause.
constexpr PlaybackFamily kAudioDecoder = {ISC_AUDIODEC_CONFIG_REQ,  ISC_AUDIODEC_CONFIG_RESP, ISC_AUDIODEC_DECODE_REQ,
                                          ISC_AUDIODEC_DECODE_RESP, ISC_AUDIODEC_STOP_REQ,    ISC_AUDIODEC_STOP_RESP,
                                          ISC_AUDIODEC_CLOSE_REQ,   ISC_AUDIODEC_CLOSE_RESP,  ISC_AUDIODEC_PAUSE_REQ,
                                          ISC_AUDIODEC_PAUSE_RESP};
constexpr PlaybackFamily kTts = {ISC_TTS_CONFIG_REQ, ISC_TTS_CONFIG_RESP, ISC_TTS_SPEAK_REQ, ISC_TTS_SPEAK_RESP,
                                 ISC_TTS_STOP_REQ,   ISC_TTS_STOP_RESP,   ISC_TTS_CLOSE_REQ, ISC_TTS_CLOSE_RESP,
                                 ISC_TTS_PAUSE_REQ,  ISC_TTS_PAUSE_RESP};
constexpr PlaybackFamily kSpeechCodec = {ISC_SPCODEC_CONFIG_REQ, ISC_SPCODEC_CONFIG_RESP, ISC_SPCODEC_START_REQ,
                                         ISC_SPCODEC_START_RESP, ISC_SPCODEC_STOP_REQ,    ISC_SPCODEC_STOP_RESP,
                                         ISC_SPCODEC_CLOSE_REQ,  ISC_SPCODEC_CLOSE_RESP,  ISC_SPCODEC_PAUSE_REQ,
                                         ISC_SPCODEC_PAUSE_RESP};

// A Send state queues an exchange; the state after it runs only once the pump reports that
// exchange done. The numbering skips 9.
enum State : std::uint32_t {
    Opened = 0,
    AwaitChunk = 1,
    AwaitExchange = 2,
    ChunkExchange = 3,
    SendInfo = 4,
    InfoExchange = 5,
    Monitoring = 6,
    SendPause = 7,
    Paused = 8,
    SendStop = 10,
    StopExchange = 11,
    SendClose = 12,
    Ended = 13,
};

// Pointer identity works because p.family only ever points at one of the three constants above.
bool IsAudioDecoder(const PlaybackProcedure& p) { return p.family == &kAudioDecoder; }

// Before an exchange whose response is read: an exchange ended without a response
// (a sequencer error) then reads as a failed one, not as stale success.
void PrepareResponse(PlaybackProcedure& p) {
    std::memset(p.response, 0, kPlaybackInfoBytes);
    // The status is the first u16; InfoExchange and StopExchange treat any non-zero value as
    // failure.
    WriteU16(p.response, 0xFFFF);
}

// Queues a send step and then an expect step whose payload lands in p.response; it does not clear
// earlier steps, so Opened can queue two exchanges back to back.
void Exchange(PlaybackProcedure& p, std::uint16_t request, std::uint8_t* payload, std::uint16_t response) {
    p.sequencer->AddStep(SendStep, request, payload);
    p.sequencer->AddStep(ExpectStep, response, p.response);
}

// GPIO event 1 ends the stream with 4 when the summary bit came with it, else 5.
// The summary is read before the event is taken, because taking an event clears
// the whole GPIO record, the summary included.
bool TakeGpioEvent1(HostMessageSequencer& s, std::uint32_t& result) {
    const bool modifier = (s.GpioSummary() & 1) != 0;
    if (!s.TakeGpioEvent(1, 1)) return false;
    result = modifier ? PlaybackGpioEvent1Modifier : PlaybackGpioEvent1;
    return true;
}

// Queues one pending volume, post-filter volume or mute request; false when none.
bool QueuePendingLevel(PlaybackProcedure& p) {
    std::uint16_t id = 0, value = 0;
    // Only one request is queued per call, in this priority: post-filter volume, volume, mute.
    // Example: with volume and mute both pending, volume goes now and mute on a later pass. The
    // response ID is taken as the request ID + 1.
    if (p.postfilter_pending) {
        p.postfilter_pending = 0, id = ISC_AUDIO_POSTFILTER_VOLUME_REQ, value = p.postfilter_volume;
    } else if (p.volume_pending) {
        p.volume_pending = 0, id = ISC_AUDIO_VOLUME_REQ, value = p.volume;
    } else if (p.mute_pending) {
        p.mute_pending = 0, id = ISC_AUDIO_MUTE_REQ, value = p.mute;
    } else {
        return false;
    }
    WriteU16(p.volume_payload, value);
    p.sequencer->ClearSteps();
    Exchange(p, id, p.volume_payload, static_cast<std::uint16_t>(id + 1));
    return true;
}

// Callers pass 1 to pause and 0 to resume; bytes 2-3 carry resume_flags, which
// playback_open_stream does not reset, so flags from an earlier playback_resume_with_flags carry
// over.
void SendPauseRequest(PlaybackProcedure& p, std::uint16_t value) {
    WriteU16(p.pause_payload, value);
    WriteU16(p.pause_payload + 2, p.resume_flags);
    p.sequencer->ClearSteps();
    Exchange(p, p.family->pause_req, p.pause_payload, p.family->pause_resp);
}

void SendChunk(PlaybackProcedure& p) {
    // Cleared first so the same chunk is never sent twice; a new one must be supplied after the
    // next PlaybackNeedData.
    p.data_ready = 0;
    HostMessageSequencer& s = *p.sequencer;
    s.ClearSteps();
    if (p.type == TtsText) {
        // Example: a 2000-byte text sends its first 1038 bytes, laid out as flag byte 0, the text,
        // then a NUL, which is why `exchange` is 2 bytes longer than kPlaybackTextBytes.
        std::size_t n = p.data_length < kPlaybackTextBytes ? p.data_length : kPlaybackTextBytes;
        p.exchange[0] = 0;
        if (n > 0) std::memcpy(p.exchange + 1, p.data, n);
        p.exchange[1 + n] = 0;
        Exchange(p, p.family->decode_req, p.exchange, p.family->decode_resp);
        return;
    }
    // Decode request: the sequencer writes the u32 count and the pad byte itself.
    // The speech codec's start request carries the bytes alone.
    const std::size_t n = p.data_length;
    std::uint8_t* payload = p.decode_payload;
    // decode_payload holds kPlaybackMaxChunk + 8 bytes, so a chunk accepted by
    // playback_supply_data fits after the 4-byte count.
    if (IsAudioDecoder(p)) {
        if (n > 0) std::memcpy(payload + 4, p.data, n);
    } else if (n > 0) {
        std::memcpy(payload, p.data, n);
    }
    // The count is the data byte count alone, for both families.
    s.SetStreamData(static_cast<std::uint32_t>(n), 0);
    Exchange(p, p.family->decode_req, payload, p.family->decode_resp);
}

}  // namespace

const PlaybackFamily& PlaybackFamilyFor(StreamType type) {
    switch (type) {
        case TtsText: return kTts;
        case AdpcmPcm: return kSpeechCodec;
        // Mp3, Aac, Mpeg4 and any other type use the audio decoder.
        default: return kAudioDecoder;
    }
}

bool playback_open_stream(PlaybackProcedure& p, HostMessageSequencer& sequencer, StreamType type,
                          const std::uint8_t* config, std::size_t configLength) {
    // Refused before any field of `p` changes, so a refused open leaves an earlier stream's state
    // intact.
    if (configLength > kPlaybackConfigBytes || (configLength > 0 && config == nullptr)) return false;
    const PlaybackFamily& family = PlaybackFamilyFor(type);
    // Example: name length 1144 needs 12 + 1144 + 0 = 1156 bytes and is accepted; 1145 needs 12 +
    // 1145 + 1 = 1158 and is refused. Shorter audio configurations and other families are not
    // checked.
    if (&family == &kAudioDecoder && configLength >= 12) {
        // The configuration request carries 12 bytes and a name of the length at
        // bytes 10-11, padded to even: all of it must lie inside `config`.
        const std::size_t nameLength = ReadU16(config + 10);
        if (12 + nameLength + (nameLength & 1) > kPlaybackConfigBytes) return false;
    }
    p.sequencer = &sequencer;
    p.family = &family;
    p.type = type;
    p.state = Opened;
    p.data = nullptr;
    p.data_length = 0;
    p.data_ready = 0;
    // Zeroed first so every byte past configLength is 0.
    std::memset(p.config, 0, sizeof p.config);
    if (configLength > 0) std::memcpy(p.config, config, configLength);
    // Volume, post-filter volume, mute values, resume_flags and the info buffer are not reset
    // here; only the flags and status fields are.
    p.stop_request = p.pause_request = p.resume_request = p.end_of_data = p.end_of_data_sent = 0;
    p.postfilter_pending = p.volume_pending = p.mute_pending = p.info_request = 0;
    p.info_valid = 0;
    p.final_offset = 0;
    p.result = 0;
    std::memset(p.stop_payload, 0, sizeof p.stop_payload);
    std::memset(p.close_payload, 0, sizeof p.close_payload);
    std::memset(p.info_request_payload, 0, sizeof p.info_request_payload);
    return true;
}

int playback_run(PlaybackProcedure& p) {
    // A procedure never opened only reports waiting.
    if (p.sequencer == nullptr || p.family == nullptr) return PlaybackWaiting;
    HostMessageSequencer& s = *p.sequencer;
    int ret = PlaybackWaiting;
    // Every pass either returns or moves to another state after consuming a request
    // or an indication; the bound is a guard, never reached in practice.
    for (int pass = 0; pass < 64; ++pass) {
        // While the queued exchange is still running, the state is left as it is and `ret` is
        // returned: PlaybackWaiting, or PlaybackNeedData if this run already set it.
        if (s.Pump() == PumpWaiting) return ret;
        switch (p.state) {
            case Opened:
                // Indications left over from an earlier stream are discarded so they cannot
                // advance or end this one.
                s.TakeReady();
                s.TakePaused();
                s.TakeFinished();
                s.TakeDecodeInfoComplete();
                p.info_valid = 0;
                if (p.type == TtsText) p.exchange[0] = p.exchange[1] = 0;
                s.ClearSteps();
                // Every stream begins by stopping any speech.
                WriteU16(p.stop_payload, 1);
                Exchange(p, ISC_TTS_STOP_REQ, p.stop_payload, ISC_TTS_STOP_RESP);
                Exchange(p, p.family->configure_req, p.config, p.family->configure_resp);
                p.state = AwaitChunk;
                // The caller is asked for the first chunk while the stop and configure exchanges
                // run; it is sent only after both complete.
                ret = PlaybackNeedData;
                break;

            case AwaitChunk:
                // Stop (1) goes straight to the stop exchange; drain (2) goes to Monitoring to
                // wait for the chip's pause or finished indication, which then overrides this
                // result.
                if (p.stop_request == 1) {
                    p.result = PlaybackStopped;
                    p.state = SendStop;
                } else if (p.stop_request == 2) {
                    p.result = PlaybackStopped;
                    p.state = Monitoring;
                } else if (p.end_of_data) {
                    p.state = SendClose;
                } else if (p.data_ready) {
                    SendChunk(p);
                    p.state = ChunkExchange;
                } else {
                    // The state stays AwaitChunk; the next run after playback_supply_data
                    // continues here.
                    return PlaybackNeedData;
                }
                break;

            // Reached after a close, level or resume exchange completes.
            case AwaitExchange: p.state = Monitoring; break;

            case ChunkExchange:
                // The next chunk is requested while the chip decodes, but it is sent only after
                // Monitoring takes a ready indication and returns to AwaitChunk.
                p.state = Monitoring;
                ret = PlaybackNeedData;
                break;

            case SendInfo:
                s.ClearSteps();
                PrepareResponse(p);
                Exchange(p, ISC_AUDIODEC_INFO_REQ, p.info_request_payload, ISC_AUDIODEC_INFO_RESP);
                p.state = InfoExchange;
                break;

            case InfoExchange:
                // Cleared whatever the status; a failed response, such as the 0xFFFF
                // PrepareResponse leaves when no response came, keeps the earlier info and
                // info_valid.
                p.info_request = 0;
                p.state = AwaitChunk;
                if (ReadU16(p.response) != 0) return PlaybackInfoFailed;
                std::memcpy(p.info, p.response, kPlaybackInfoBytes);
                p.info_valid = 1;
                return PlaybackInfoReady;

            // Only the first matching case acts per pass, so lower-priority events stay pending
            // for later passes.
            case Monitoring: {
                std::uint32_t gpioResult = 0;
                if (s.TakeGpioEvent(0, 1)) {
                    p.result = PlaybackGpioEvent0;
                    p.state = SendStop;
                } else if (TakeGpioEvent1(s, gpioResult)) {
                    p.result = gpioResult;
                    p.state = SendStop;
                } else if (s.TakeGpioEvent(2, 1) || p.pause_request) {
                    p.state = SendPause;
                } else if (p.stop_request == 1) {
                    p.result = PlaybackStopped;
                    p.state = SendStop;
                } else if (QueuePendingLevel(p)) {
                    p.state = AwaitExchange;
                } else if (p.end_of_data && !p.end_of_data_sent) {
                    p.state = SendClose;
                } else if (!p.end_of_data_sent && s.TakeReady()) {
                    const bool infoAvailable = s.TakeDecodeInfoComplete() != 0;
                    // Information is fetched when the chip reports decode info complete and none
                    // is held yet, or when the caller asked; the complete flag is consumed either
                    // way.
                    p.state = (infoAvailable && !p.info_valid) || p.info_request ? SendInfo : AwaitChunk;
                } else if (s.TakeFinished()) {
                    p.result = PlaybackFinished;
                    p.state = SendStop;
                } else if (p.stop_request == 2 && s.TakePaused()) {
                    p.result = PlaybackFinished;
                    p.state = SendStop;
                } else {
                    return ret;
                }
                break;
            }

            case SendPause:
                // Cleared so the pause request is sent once.
                p.pause_request = 0;
                SendPauseRequest(p, 1);
                p.state = Paused;
                break;

            case Paused: {
                std::uint32_t gpioResult = 0;
                // While paused, GPIO event 2 stops the stream, whereas in Monitoring it pauses it.
                if (s.TakeGpioEvent(3, 1) || p.resume_request) {
                    p.resume_request = 0;
                    SendPauseRequest(p, 0);
                    p.state = AwaitExchange;
                } else if (s.TakeGpioEvent(2, 1) || p.stop_request == 1) {
                    p.result = PlaybackStopped;
                    p.state = SendStop;
                } else if (s.TakeGpioEvent(0, 1)) {
                    p.result = PlaybackGpioEvent0;
                    p.state = SendStop;
                } else if (TakeGpioEvent1(s, gpioResult)) {
                    p.result = gpioResult;
                    p.state = SendStop;
                } else if (!QueuePendingLevel(p)) {
                    return ret;  // stays paused; a queued level request is sent by the next pump
                }
                break;
            }

            case SendStop:
                s.ClearSteps();
                // Text streams send 0 and speech codec streams 1; the audio decoder keeps the
                // payload written in Opened.
                if (p.type == TtsText) WriteU16(p.stop_payload, 0);
                if (p.type == AdpcmPcm) WriteU16(p.stop_payload, 1);
                PrepareResponse(p);
                Exchange(p, p.family->stop_req, p.stop_payload, p.family->stop_resp);
                p.state = StopExchange;
                break;

            case StopExchange:
                if (IsAudioDecoder(p)) {
                    std::memcpy(p.stop_response, p.response, sizeof p.stop_response);
                    // Bytes 12-15 hold the position; on a failed or missing response final_offset
                    // stays 0 from playback_open_stream.
                    if (ReadU16(p.stop_response) == 0) p.final_offset = ReadU32(p.stop_response + 12);
                }
                p.state = Ended;
                break;

            case SendClose:
                // Set before queueing so Monitoring never closes twice.
                p.end_of_data_sent = 1;
                s.ClearSteps();
                Exchange(p, p.family->close_req, p.close_payload, p.family->close_resp);
                p.state = AwaitExchange;
                break;

            // Every run after the end returns the same result.
            case Ended: return static_cast<int>(p.result);

            default: return ret;
        }
    }
    // Reached only if 64 passes run without returning; reports `ret`.
    return ret;
}

bool playback_supply_data(PlaybackProcedure& p, const std::uint8_t* data, std::size_t length) {
    // A new chunk replaces any chunk not yet sent.
    if (length > kPlaybackMaxChunk || (length > 0 && data == nullptr)) return false;
    p.data = data;
    p.data_length = static_cast<std::uint32_t>(length);
    p.data_ready = 1;
    return true;
}

void playback_end_of_data(PlaybackProcedure& p) { p.end_of_data = 1; }

void playback_drain(PlaybackProcedure& p) {
    p.stop_request = 2;
    // Discards a pause indication already received, so only a later pause ends the stream.
    if (p.sequencer != nullptr) p.sequencer->TakePaused();
}

void playback_pause(PlaybackProcedure& p) { p.pause_request = 1; }

void playback_resume(PlaybackProcedure& p) {
    // A pause indication received while paused is discarded, so a later drain does not take it as
    // the buffer running dry.
    if (p.sequencer != nullptr) p.sequencer->TakePaused();
    p.resume_request = 1;
}

void playback_resume_with_flags(PlaybackProcedure& p, std::uint16_t flags) {
    if (p.sequencer != nullptr) p.sequencer->TakePaused();
    p.resume_flags = flags;
    p.resume_request = 1;
}

void playback_stop(PlaybackProcedure& p) { p.stop_request = 1; }

void playback_set_postfilter_volume(PlaybackProcedure& p, std::uint16_t value) {
    // Only the latest value before the next pass is sent.
    p.postfilter_volume = value;
    p.postfilter_pending = 1;
}

void playback_set_volume(PlaybackProcedure& p, std::uint16_t value) {
    p.volume = value;
    p.volume_pending = 1;
}

void playback_set_mute(PlaybackProcedure& p, std::uint16_t value) {
    p.mute = value;
    p.mute_pending = 1;
}

void playback_request_info(PlaybackProcedure& p) { p.info_request = 1; }

// nullptr until an information response with status 0 arrives in this stream.
const std::uint8_t* playback_info(const PlaybackProcedure& p) { return p.info_valid ? p.info : nullptr; }

bool playback_stop_unanswered(const PlaybackProcedure& p) {
    // The stop exchange is queued and pumped in one run: its send step is done
    // unless that run's pump stopped the list, which moves the state on.
    return p.state == StopExchange && p.sequencer != nullptr && !p.sequencer->Done() && p.sequencer->Current() > 0;
}

// 0 until a successful audio decoder stop response; the other families never set it.
std::uint32_t playback_final_offset(const PlaybackProcedure& p) { return p.final_offset; }

}  // namespace hostdeck
