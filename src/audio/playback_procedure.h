// Plays one host file on the chip from start to end: a resumable procedure that
// drives the page's HostMessageSequencer. It stops any speech, configures the
// decoder of the stream's family, asks the page for one chunk after another and
// sends each in a decode request, watches the chip's indications and the board's
// GPIO events, carries out the user's requests between exchanges (pause, resume,
// stop, volume, post-filter volume, mute, information) and finally stops and
// closes the decoder.
//
// Use:
//   playback_open_stream(proc, sequencer, type, config, configLength);
//   for (;;) switch (playback_run(proc)) {
//       case PlaybackNeedData:  read a chunk; playback_supply_data(...) or
//                               playback_end_of_data(...) or playback_drain(...); continue;
//       case PlaybackInfoReady: case PlaybackInfoFailed: refresh the track lines; continue;
//       case PlaybackWaiting:   return;  // call playback_run again on the next message
//       default:                ended: the result is PlaybackResult 4..8
//   }
// playback_run is also called after every request (pause, stop, volume ...).
// Once ended, every further run returns the same result.
//
// Threading: user-interface thread only, like the sequencer it drives; the
// sequencer must be initialised (InitSequencer) and its I/O bound by the page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/stream_classifier.h"
#include "chip/host_message_sequencer.h"

namespace hostdeck {

// Values playback_run returns.
enum PlaybackRunResult : int {
    PlaybackWaiting = 0,     // waiting for the chip
    PlaybackNeedData = 1,    // give the procedure the next chunk
    PlaybackInfoReady = 2,   // a new information response is available (playback_info)
    PlaybackInfoFailed = 3,  // an information request was answered with a non-zero status
    // Terminal results (the procedure has ended):
    PlaybackGpioEvent1Modifier = 4,  // GPIO event 1 with the summary bit set
    PlaybackGpioEvent1 = 5,          // GPIO event 1 without it
    PlaybackGpioEvent0 = 6,
    PlaybackStopped = 7,   // stop request, or GPIO event 2 while paused
    PlaybackFinished = 8,  // the chip finished the stream
};

inline bool PlaybackEnded(int runResult) { return runResult >= PlaybackGpioEvent1Modifier; }

// Request/response identifiers of one codec family.
struct PlaybackFamily {
    std::uint16_t configure_req, configure_resp;
    std::uint16_t decode_req, decode_resp;
    std::uint16_t stop_req, stop_resp;
    std::uint16_t close_req, close_resp;
    std::uint16_t pause_req, pause_resp;
};

// AUDIODEC for Mp3, Aac and Mpeg4; TTS for TtsText; SPCODEC for AdpcmPcm.
const PlaybackFamily& PlaybackFamilyFor(StreamType type);

inline constexpr std::size_t kPlaybackConfigBytes = 1156;
inline constexpr std::size_t kPlaybackTextBytes = 1038;  // longest text chunk; longer ones are cut
inline constexpr std::size_t kPlaybackInfoBytes = 316;   // ISC_AUDIODEC_INFO_RESP payload
// Longest data chunk: the decode request (u32 count, data, pad byte) must fit one message.
inline constexpr std::size_t kPlaybackMaxChunk = MaxMessageBytes - IscHeaderBytes - 4 - 4;

struct PlaybackProcedure {
    std::uint32_t state = 0;  // 0 to 13
    HostMessageSequencer* sequencer = nullptr;
    const PlaybackFamily* family = nullptr;
    StreamType type = Mp3;
    const std::uint8_t* data = nullptr;  // the chunk to send next (copied when sent)
    std::uint32_t data_length = 0;
    std::uint8_t data_ready = 0;
    std::uint16_t resume_flags = 0;
    std::uint8_t config[kPlaybackConfigBytes] = {};
    std::uint8_t exchange[kPlaybackTextBytes + 2] = {};       // text chunk: flag byte, text, NUL
    std::uint8_t decode_payload[kPlaybackMaxChunk + 8] = {};  // u32 count, data, pad byte
    std::uint8_t pause_payload[4] = {};
    std::uint8_t stop_payload[16] = {};
    std::uint8_t close_payload[2] = {};
    std::uint8_t info_request_payload[2] = {};
    std::uint8_t volume_payload[2] = {};
    std::uint16_t postfilter_volume = 0, volume = 0, mute = 0;
    std::uint8_t stop_request = 0;  // 0, 1 = stop, 2 = drain
    std::uint8_t pause_request = 0, resume_request = 0, end_of_data = 0, end_of_data_sent = 0;
    std::uint8_t postfilter_pending = 0, volume_pending = 0, mute_pending = 0, info_request = 0;
    std::uint16_t info_valid = 0;
    std::uint8_t info[kPlaybackInfoBytes] = {};  // last information response with status 0
    std::uint8_t stop_response[16] = {};         // last ISC_AUDIODEC_STOP_RESP payload
    std::uint32_t final_offset = 0;
    std::uint32_t result = 0;
    // Every response lands here first: the sequencer copies a whole payload, whatever
    // its length, so the buffer is sized for the largest one.
    std::uint8_t response[kMaxPayloadBytes] = {};
};

// Opens a stream: resets every request flag, the result, info_valid, final_offset,
// data_ready and the state; chooses the family by type; copies the configuration
// payload (at most kPlaybackConfigBytes bytes; the rest of `config` is zero).
// False, with the procedure not opened, when the configuration is longer than
// that, or when an ISC_AUDIODEC_CONFIG_REQ payload's name length (bytes 10-11)
// runs past kPlaybackConfigBytes.
bool playback_open_stream(PlaybackProcedure& p, HostMessageSequencer& sequencer, StreamType type,
                          const std::uint8_t* config, std::size_t configLength);

// One step of the procedure; see PlaybackRunResult.
int playback_run(PlaybackProcedure& p);

// The next chunk (copied when it is sent, so `data` must stay valid until the next
// run). A length of 0 makes the next decode request carry no data. Text chunks are
// cut to kPlaybackTextBytes. False, with nothing taken, when length exceeds
// kPlaybackMaxChunk.
bool playback_supply_data(PlaybackProcedure& p, const std::uint8_t* data, std::size_t length);
// The host has no more data: the decoder is closed once and the stream ends on the
// chip's finished (or pause) indication.
void playback_end_of_data(PlaybackProcedure& p);
// End the stream when the chip reports a pause (its buffer ran dry).
void playback_drain(PlaybackProcedure& p);
void playback_pause(PlaybackProcedure& p);
void playback_resume(PlaybackProcedure& p);
void playback_resume_with_flags(PlaybackProcedure& p, std::uint16_t flags);
void playback_stop(PlaybackProcedure& p);
void playback_set_postfilter_volume(PlaybackProcedure& p, std::uint16_t value);
void playback_set_volume(PlaybackProcedure& p, std::uint16_t value);
void playback_set_mute(PlaybackProcedure& p, std::uint16_t value);
void playback_request_info(PlaybackProcedure& p);
// The last information response (kPlaybackInfoBytes) when one with status 0 has
// arrived, else nullptr.
const std::uint8_t* playback_info(const PlaybackProcedure& p);
// True while the family's stop request has been sent and its response has not
// arrived (a stop still queued behind another exchange has not been sent).
bool playback_stop_unanswered(const PlaybackProcedure& p);
// Stream position reported by the last successful ISC_AUDIODEC_STOP_RESP.
std::uint32_t playback_final_offset(const PlaybackProcedure& p);

}  // namespace hostdeck
