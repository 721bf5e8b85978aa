/*
 * Handles the speech engine's requests and keeps its timing. Handle routes each TTS request to its
 * handler, which answers through Request::Respond and updates shared state: the configuration, the
 * active, stream, closing and paused flags, the ready_ queue and speech_end_. Without a speech
 * port, Speak times each text from its length and word count. With one, Queue submits a synthesis
 * job and Schedule turns finished results into segments placed after speech_end_. The board drives
 * Tick, which schedules, releases sound, emits due ready indications and finishes; NextDeadline
 * tells the board when Tick next has work.
 */
#include "board/chip/chip_tts.h"

#include <algorithm>
#include <cstring>

#include "board/sound/espeak_synthesizer.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "protocol/status_codes.h"

namespace hostdeck::board {

namespace {
// Text analysis before the first sound, per character.
constexpr double kParseSecondsPerChar = 0.0005;
// How often spoken sound is handed on while it plays (real time).
constexpr Clock::duration kSoundStep = std::chrono::milliseconds(40);
}  // namespace

double ChipTts::SpeechSeconds(std::size_t words, std::uint16_t word_rate) {
    // A zero rate becomes 1 so the result stays finite; e.g. 5 words at 200 wpm give 5 * 60 / 200
    // = 1.5 seconds.
    if (word_rate == 0) word_rate = 1;
    return static_cast<double>(words) * 60.0 / word_rate;
}

// Counts runs of non-blank bytes, stopping at size or at the first zero byte; space, tab, CR and
// LF separate words, so "  hi  there" gives 2 and an empty or all-blank text gives 0.
std::size_t ChipTts::CountWords(const std::uint8_t* text, std::size_t size) {
    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < size && text[i] != 0; ++i) {
        const bool blank = text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n';
        if (!blank && !in_word) ++words;
        in_word = !blank;
    }
    return words;
}

// Checks the fields in a fixed order and returns the first failing status, or 0 when all pass;
// voice 9 passes only once speaker definitions have been set, and the word rate must lie within
// 40..600 inclusive.
std::uint16_t ChipTts::CheckConfig(const TtsConfig& c) const {
    if (c.language > 4) return status::kLanguageNotSupported;
    if (c.voice > 9) return status::kInvalidVoiceConfiguration;
    if (c.voice == 9 && !speaker_definitions_) return status::kInvalidSpeechDefinitionSelected;
    if (c.parser > 1) return status::kInvalidConfigurationParameter;
    if (c.sample_rate_code > 1) return status::kInvalidConfigurationParameter;
    if (c.word_rate < kMinWordRate || c.word_rate > kMaxWordRate) return status::kInvalidRateSelected;
    return 0;
}

// Unlike Stop, this also forgets the configuration and the speaker definitions; the speaker bytes
// stay in place and are only marked invalid.
void ChipTts::Reset() {
    configured_ = false;
    speaker_definitions_ = false;
    active_ = stream_ = closing_ = paused_ = false;
    ready_.clear();
    Silence();
}

// Drops every outstanding synthesis ticket and all unplayed sound; the sound port is told to drop
// speech only if something reached it since the last silence.
void ChipTts::Silence() {
    for (const Utterance& u : utterances_)
        if (u.ticket != 0) speech_->Forget(u.ticket);
    utterances_.clear();
    segments_.clear();
    if (heard_) sound_.drop(SoundSource::Speech);
    heard_ = false;
}

void ChipTts::Queue(const std::uint8_t* text, std::size_t length, Clock::time_point parsed) {
    Utterance u;
    u.parsed = parsed;
    // An utterance with no words gets no ticket and no job, but it is still queued so its ready
    // indication keeps its place in order.
    u.words = CountWords(text, length);
    if (u.words > 0) {
        SpeechJob job;
        job.text = Windows1252ToUtf8(text, length);
        job.language = config_.language;
        job.voice = config_.voice;
        job.word_rate = config_.word_rate;
        // Code 1 asks for 11025 Hz and any other code for 8000 Hz; CheckConfig admits only 0 and
        // 1.
        job.sample_rate = config_.sample_rate_code == 1 ? 11025 : 8000;
        u.ticket = speech_->Submit(std::move(job));
    }
    utterances_.push_back(u);
    Schedule(parsed);
}

// Works strictly front to back and returns at the first utterance whose synthesis is not done, so
// a later result waits even when it is ready and speech stays in order.
void ChipTts::Schedule(Clock::time_point now) {
    while (!utterances_.empty()) {
        Utterance& u = utterances_.front();
        if (!u.scheduled) {
            // Starts after its own parse and never before the previous utterance ends; its ready
            // time is fixed here, once.
            u.start = std::max(u.parsed, speech_end_);
            ready_.push_back(u.start);
            u.scheduled = true;
        }
        std::optional<SpeechResult> result;
        if (u.ticket == 0) {
            // Ticket 0 counts as a finished, successful synthesis without samples, so it adds no
            // segment.
            result = SpeechResult{true, {}};
        } else {
            result = speech_->Take(u.ticket);
        }
        if (!result) return;
        // Sound is heard from when it exists: a synthesis that took longer than the
        // parse (the first in a process, a loaded machine) delays the speech instead
        // of arriving as one burst of the time already gone.
        if (result->ok && !result->pcm.samples.empty()) u.start = std::max(u.start, paused_ ? paused_at_ : now);
        // Text the synthesiser could not speak still takes its time, in silence.
        const double seconds = result->ok ? result->pcm.Seconds() : SpeechSeconds(u.words, config_.word_rate);
        // The end becomes the earliest start of the next utterance; e.g. at scale 1 a 2 s clip
        // started at t gives speech_end_ = t + 2 s.
        speech_end_ = u.start + timing_.Scaled(seconds);
        if (result->ok && !result->pcm.samples.empty()) segments_.push_back({u.start, std::move(result->pcm), 0});
        utterances_.pop_front();
    }
}

void ChipTts::Release(Clock::time_point now, bool all) {
    // Time point max marks the flush from Finish; it must not become the last release time that
    // NextDeadline steps from.
    if (now != Clock::time_point::max()) last_release_ = now;
    while (!segments_.empty()) {
        Segment& s = segments_.front();
        if (!all && s.start > now) return;
        const std::size_t total = s.pcm.Frames();
        std::size_t due = total;
        if (!all && timing_.scale > 0.0) {
            // Elapsed time divided by the scale is sound time: at scale 2, 1 s elapsed is 0.5 s of
            // sound, which is 4000 frames of an 8000 Hz segment. Only frames beyond released are
            // sent.
            const double seconds = std::chrono::duration<double>(now - s.start).count() / timing_.scale;
            due = std::min(total, static_cast<std::size_t>(seconds * s.pcm.rate));
        }
        if (due > s.released) {
            const auto from = s.pcm.samples.begin() + static_cast<std::ptrdiff_t>(s.released * s.pcm.channels);
            const auto to = s.pcm.samples.begin() + static_cast<std::ptrdiff_t>(due * s.pcm.channels);
            sound_.play(SoundSource::Speech, PcmBlock{s.pcm.rate, s.pcm.channels, {from, to}});
            heard_ = true;
            s.released = due;
        }
        // A segment not yet fully released stops the loop, so later segments never play before it.
        if (s.released < total) return;
        segments_.pop_front();
    }
}

void ChipTts::Finish(const Emit& emit) {
    // Any sound still held is flushed before the state is cleared and finished is reported.
    if (speech_) Release(Clock::time_point::max(), true);
    active_ = stream_ = closing_ = paused_ = false;
    ready_.clear();
    emit(ISC_TTS_FINISHED_IND, StatusPayload(0));
}

bool ChipTts::Handle(std::uint16_t id, const std::uint8_t* payload, std::size_t size, Clock::time_point now,
                     const Emit& emit) {
    const Request request{id, payload, size, now, emit};
    switch (id) {
        case ISC_TTS_CONFIG_REQ: Configure(request); return true;
        case ISC_TTS_SPEAK_REQ: Speak(request); return true;
        case ISC_TTS_PAUSE_REQ: Pause(request); return true;
        case ISC_TTS_STOP_REQ: Stop(request); return true;
        case ISC_TTS_CLOSE_REQ: Close(request); return true;
        case ISC_TTS_SET_SPDEFS_REQ: SetSpeakerDefinitions(request); return true;
        case ISC_TTS_GET_SPDEFS_REQ: GetSpeakerDefinitions(request); return true;
        default: return false;
    }
}

void ChipTts::Configure(const Request& r) {
    const FieldReader f(r.payload, r.size);
    // Only the word-rate read is checked; the byte reads below are dereferenced on the strength of
    // it. A rejected configuration leaves the previous one and configured_ unchanged.
    const std::optional<std::uint16_t> word_rate = f.U16(4);
    if (!word_rate) {
        r.Respond(status::kInvalidMessage);
        return;
    }
    if (active_) {
        r.Respond(status::kTtsConfigurationOutOfSequence);
        return;
    }
    TtsConfig c;
    c.sample_rate_code = *f.U8(0);
    c.voice = *f.U8(1);
    c.parser = *f.U8(2);
    c.language = *f.U8(3);
    c.word_rate = *word_rate;
    const std::uint16_t status = CheckConfig(c);
    if (status == 0) {
        config_ = c;
        configured_ = true;
    }
    r.Respond(status);
}

void ChipTts::Speak(const Request& r) {
    if (r.size < 1) {
        r.Respond(status::kInvalidMessage);
        return;
    }
    // Flag 0 appends to a stream and any other value starts a new utterance; the text ends at the
    // first zero byte or at the payload's end.
    const bool append = r.payload[0] == 0;
    const std::uint8_t* text = r.payload + 1;
    const std::size_t text_size = r.size - 1;
    std::size_t length = 0;
    while (length < text_size && text[length] != 0) ++length;
    if (!configured_) {
        r.Respond(status::kTtsRequiresConfiguration);
        return;
    }
    // An append to a running stream skips these checks; a new utterance, or an append with no
    // stream running, is refused while paused or active.
    if (!append || !stream_) {
        if (paused_) {
            r.Respond(status::kCannotSpeakWhenPaused);
            return;
        }
        if (active_) {
            r.Respond(status::kTtsCurrentlyActive);
            return;
        }
        // Only a new utterance must carry text; an empty append is accepted.
        if (!append && length == 0) {
            r.Respond(status::kNoTtsTextData);
            return;
        }
    }
    // The first request decides whether this is a stream, and speech_end_ resets so the first text
    // starts after its own parse.
    if (!active_) {
        active_ = true;
        stream_ = append;
        closing_ = false;
        speech_end_ = r.now;
    }
    r.Respond(0);
    // Parse time grows with length: 100 characters at scale 1 take 0.05 s.
    const Clock::time_point parsed = r.now + timing_.Scaled(kParseSecondsPerChar * static_cast<double>(length));
    if (speech_) {
        Queue(text, length, parsed);
        return;
    }
    // Timed path: e.g. 6 words at 180 wpm take 2 s after the later of the parse and the previous
    // end.
    const Clock::time_point start = std::max(parsed, speech_end_);
    ready_.push_back(start);
    speech_end_ = start + timing_.Scaled(SpeechSeconds(CountWords(text, length), config_.word_rate));
}

void ChipTts::Pause(const Request& r) {
    const bool pause = PauseFlag(FieldReader(r.payload, r.size));
    if (pause) {
        if (paused_) {
            r.Respond(status::kAlreadyPaused);
        } else if (!active_) {
            r.Respond(status::kUnableToPause);
        } else {
            paused_ = true;
            paused_at_ = r.now;
            r.Respond(0);
        }
        return;
    }
    // Resuming when not paused is refused.
    if (!paused_) {
        r.Respond(status::kNotPaused);
        return;
    }
    // Everything still to come moves on by the time spent paused.
    const Clock::duration held = r.now - paused_at_;
    speech_end_ += held;
    for (auto& t : ready_) t += held;
    for (auto& u : utterances_) u.start += held;
    for (auto& s : segments_) s.start += held;
    paused_ = false;
    r.Respond(0);
}

void ChipTts::Stop(const Request& r) {
    // Flag 0 stops the speech, flag 1 resets the engine's speech state; both
    // leave the configuration in place. No finished indication follows: every
    // host stream begins with a reset, and a stray finished would end that
    // stream before it started.
    active_ = stream_ = closing_ = paused_ = false;
    ready_.clear();
    Silence();
    r.Respond(0);
}

void ChipTts::Close(const Request& r) {
    // The response goes first, so an immediate finished indication follows it; while active, Close
    // only marks the stream and Tick finishes it once everything is spoken.
    r.Respond(0);
    if (!active_) {
        r.send(ISC_TTS_FINISHED_IND, StatusPayload(0));
    } else {
        closing_ = true;
    }
}

void ChipTts::SetSpeakerDefinitions(const Request& r) {
    // The payload must be exactly 158 bytes.
    if (r.size != kSpeakerDefinitionBytes) {
        r.Respond(status::kBufferLengthInvalid);
        return;
    }
    std::memcpy(speaker_data_, r.payload, kSpeakerDefinitionBytes);
    speaker_definitions_ = true;
    r.Respond(0);
}

void ChipTts::GetSpeakerDefinitions(const Request& r) {
    // The 158 bytes follow the status even when the status reports that no definitions are set.
    Payload p = StatusPayload(speaker_definitions_ ? 0 : status::kInvalidSpeechDefinitionSelected);
    p.insert(p.end(), speaker_data_, speaker_data_ + kSpeakerDefinitionBytes);
    r.send(ISC_TTS_GET_SPDEFS_RESP, std::move(p));
}

void ChipTts::Tick(Clock::time_point now, const Emit& emit) {
    if (!active_) return;
    // Schedule runs even while paused so that synthesis results are collected, but nothing is
    // released or announced until resume.
    if (speech_) Schedule(now);
    if (paused_) return;
    // At scale 0 everything is released at once.
    if (speech_) Release(now, timing_.scale <= 0.0);
    while (!ready_.empty() && ready_.front() <= now) {
        ready_.pop_front();
        emit(ISC_TTS_READY_IND, StatusPayload(0));
    }
    // Finishes once no ready indication or synthesis is pending, speech_end_ has passed, and the
    // speech is a single utterance or a closed stream.
    if (ready_.empty() && utterances_.empty() && now >= speech_end_ && (!stream_ || closing_)) Finish(emit);
}

Clock::time_point ChipTts::NextDeadline() const {
    if (!active_ || paused_) return Clock::time_point::max();
    Clock::time_point next = Clock::time_point::max();
    if (!segments_.empty()) {
        const Clock::time_point start = segments_.front().start;
        // Sound still pending wakes the board at the front segment's start, or 40 ms after the
        // last release once that start has passed.
        next = start > last_release_ ? start : last_release_ + kSoundStep;
    }
    if (!ready_.empty()) return std::min(next, ready_.front());
    // Waiting for synthesis: the synthesiser wakes the board.
    if (!utterances_.empty()) return next;
    // A stream that is still open has no end deadline.
    if (!stream_ || closing_) return std::min(next, speech_end_);
    return next;
}

}  // namespace hostdeck::board
