#include "audio/stream_engine.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "audio/album_art.h"
#include "audio/mp4_probe.h"
#include "audio/playback_log.h"
#include "chip/audio_settings.h"
#include "chip/request_builder.h"
#include "platform/user_notifier.h"
#include "protocol/request_layouts.h"
#include "tts/text_directives.h"

namespace hostdeck {
namespace {

std::uint64_t FileLength(std::FILE* f) {
    const off_t here = ftello(f);
    if (fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(f);
    fseeko(f, here, SEEK_SET);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

}  // namespace

StreamEngine::StreamEngine(StreamView& view, UserNotifier& notifier, DacSettings* dac)
    : view_(view),
      notices_(notifier),
      dac_(dac),
      procedure_(std::make_unique<PlaybackProcedure>()),
      message_buffer_(std::make_unique<std::uint8_t[]>(MaxMessageBytes)) {
    sequencer_.SetReceiveScreen(&late_answers_);
}

StreamEngine::~StreamEngine() {
    if (file_ != nullptr) std::fclose(file_);
}

std::string StreamEngine::WorkPath(const char* name) const {
    if (options_.work_dir.empty()) return name;
    std::string dir = options_.work_dir;
    if (dir.back() != '/') dir += '/';
    return dir + name;
}

std::chrono::steady_clock::time_point StreamEngine::Now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

void StreamEngine::Log(const std::string& text) { AppendPlaybackLog(text, &notices_, WorkPath(kPlaybackLogFileName)); }

std::uint16_t StreamEngine::DecoderFlags() const {
    return static_cast<std::uint16_t>((options_.descramble ? 1u << 3 : 0u) |
                                      (options_.combo1128_enabled ? 1u << 5 : 0u) |
                                      (options_.combo1088_enabled ? 1u << 6 : 0u));
}

void StreamEngine::Setup() {
    if (options_.evaluation) {
        view_.EnableResume(false);
        view_.EnablePauseMemory(false);
    }
    view_.EnableVolumeSlider(false);
    view_.SetTrackRange(100, 1);
    if (dac_ != nullptr) {
        const auto range = dac_->gain_range();
        volume_position_ = static_cast<std::uint32_t>(std::max(0, range.max_gain - dac_->gain()));
        view_.SetVolumeRange(static_cast<std::uint32_t>(std::max(0, range.max_gain - range.min_gain)),
                             volume_position_);
    }
    selection_changed_ = true;
    samples_ = largest_pads_ = 0;
    ClearTrackInformation();
}

void StreamEngine::Activate(MessageChannel* link, std::string* trace, RequestBuilder* builder) {
    BindSequencerIo(link, trace, builder);
    sequencer_.InitSequencer(message_buffer_.get());
}

void StreamEngine::ClearTrackInformation() {
    track_info_.Clear();
    view_.ClearAlbumArt();
    view_.ShowTrackLines(track_info_);
}

// ---- starting a stream --------------------------------------------------------------

void StreamEngine::CloseHostFile() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    Log(FileCloseLogLine(current_item_.path, samples_, track_info_.Copy().SampleRateHz()));
}

void StreamEngine::StreamEnded() {
    // Nothing is left to pause or to stop, whatever ended the stream (a board event
    // may end it while it is paused).
    playing_ = false;
    paused_ = false;
    stop_requested_ = false;
    ++streams_ended_;
}

bool StreamEngine::Start(const PlayTarget& target, std::uint32_t position, const std::uint8_t* savedConfig) {
    // A new stream starts unpaused, with no stop asked of it.
    paused_ = false;
    stop_requested_ = false;
    view_.EnableLocationCombo(false);
    chunk_size_ = BaseChunkSize;
    CloseHostFile();
    current_item_ = target;

    file_ = std::fopen(target.path.c_str(), "rb");
    struct stat st {};
    if (file_ != nullptr && (::fstat(::fileno(file_), &st) != 0 || S_ISDIR(st.st_mode))) {
        // A folder opens like a file here but has no bytes to stream.
        std::fclose(file_);
        file_ = nullptr;
        errno = EISDIR;
    }
    if (file_ == nullptr) {
        notices_.Notify(OpenFailureText(target.path, errno), kOpenFailureCaption, NoticeIcon::Error);
        return false;
    }
    Log(FileOpenLogLine(target.path));
    samples_ = largest_pads_ = 0;

    std::uint8_t head[4] = {};
    const std::size_t headLength = std::fread(head, 1, sizeof head, file_);
    std::fseek(file_, 0, SEEK_SET);
    const auto play = ClassifyForPlay(target.item.name, head, headLength);
    if (!play) {
        CloseHostFile();
        return false;
    }
    stream_type_ = play->type;
    track_type_text_ = play->text;
    chunk_size_ = play->chunk_size;
    seekable_ = play->seekable;
    byte_progress_ = play->byte_progress;

    if (info_timer_) {
        view_.StopInfoTimer();
        info_timer_ = false;
    }
    if (savedConfig == nullptr) data_offset_ = 0;
    if (!StreamStart(savedConfig)) {
        CloseHostFile();
        return false;
    }

    if (position > total_length_) position = static_cast<std::uint32_t>(total_length_);
    start_position_ = position;  // a later stop offset counts from here
    view_.SetTrackRange(static_cast<std::uint32_t>(total_length_), static_cast<std::uint32_t>(total_length_ / 100));
    remaining_ = total_length_ - position;
    fseeko(file_, static_cast<off_t>(position) + data_offset_, SEEK_SET);
    last_slider_position_ = byte_progress_ ? position : 0;
    view_.SetTrackPosition(last_slider_position_);
    view_.EnableTrackSlider(seekable_);
    track_info_.SetTrackType(track_type_text_);
    view_.ShowTrackLines(track_info_);

    playing_ = true;
    return true;
}

bool StreamEngine::StreamStart(const std::uint8_t* savedConfig) {
    const std::uint64_t fileLength = FileLength(file_);
    switch (stream_type_) {
        case TtsText: {
            // The configuration is the default one changed by the file's "%" lines;
            // the text after them is what is streamed.
            std::ifstream in(current_item_.path, std::ios::binary);
            const TextDirectives d = ReadTextDirectives(in);
            const std::streamoff textStart = in.tellg();
            data_offset_ = textStart > 0 ? static_cast<std::uint32_t>(textStart) : 0;
            TtsConfigFields fields;
            fields.voice = d.voice;
            fields.parser = d.parser;
            fields.language = d.language;
            fields.word_rate = d.word_rate;
            static_assert(sizeof stream_config_ == layout::tts_config::kPayloadBytes);
            LayOutTtsConfig(fields, stream_config_);
            total_length_ = fileLength > data_offset_ ? fileLength - data_offset_ : 0;
            return playback_open_stream(*procedure_, sequencer_, TtsText, stream_config_, sizeof stream_config_);
        }
        case AdpcmPcm: {
            std::uint8_t config[32] = {};
            config[0] = 1;  // host stream
            config[1] = 1;  // playback
            WriteU32(config + 24, 2);
            total_length_ = fileLength;
            return playback_open_stream(*procedure_, sequencer_, AdpcmPcm, config, sizeof config);
        }
        default: break;
    }
    std::uint8_t config[32] = {};
    const std::uint8_t descramble = options_.descramble ? 1 << 3 : 0;
    if (stream_type_ == Mpeg4) {
        StdioSource source(file_);
        const Mp4ProbeReport report = ProbeMp4(source, ProbeModeMp4, nullptr);
        if (report.result != ProbeOk) {
            // Streaming without the configuration and the audio range would feed the
            // decoder the container's atoms: show why and do not start.
            notices_.Notify("Can't play file " + current_item_.path +
                                ". The MP4 file cannot be streamed: " + ProbeFailureText(report.failure) + ".",
                            "Error Message", NoticeIcon::Error);
            return false;
        }
        config[1] = 5;
        config[3] = static_cast<std::uint8_t>(report.info.channels & 0xFF);
        WriteU32(config + 4, report.info.sample_rate);
        config[9] = static_cast<std::uint8_t>(descramble | (options_.combo1128_enabled ? 1 << 4 : 0) |
                                              (options_.combo1088_enabled ? 1 << 5 : 0));
        data_offset_ = report.raw_offset;
        total_length_ = report.raw_length;
    } else {
        config[1] = stream_type_ == Mp3 ? 1 : 2;
        config[9] = static_cast<std::uint8_t>(descramble | (options_.combo1128_enabled ? 1 << 5 : 0));
        total_length_ = fileLength;
    }
    config[2] = 3;
    if (savedConfig != nullptr)
        std::memcpy(decoder_config_, savedConfig, sizeof decoder_config_);
    else
        std::memcpy(decoder_config_, config, sizeof decoder_config_);
    return playback_open_stream(*procedure_, sequencer_, stream_type_, decoder_config_, sizeof decoder_config_);
}

// ---- running ---------------------------------------------------------------------

// Runs the procedure; when the stream ends and a restart is pending, starts the
// selected item and goes on with it (a loop, not a recursion: with auto advance
// streams may end one after another within one call).
void StreamEngine::Kick() {
    while (playing_) {
        if (!ProcedureLoop()) return;
        StreamEnded();
        if (!restart_pending_) return;
        restart_pending_ = false;
        // A seek goes on with the same file and keeps what is known of it; any other
        // restart plays another item, which starts with nothing known.
        if (!restart_keeps_info_) {
            ClearTrackInformation();
            track_info_.ForgetStream();
        }
        restart_keeps_info_ = false;
        PlayTarget target;
        if (!view_.SelectedTarget(target) || !Start(target, restart_position_, nullptr)) {
            view_.ShowPlayingLook(false);
            view_.EnableVolumeSlider(false);
            return;
        }
    }
}

bool StreamEngine::ProcedureLoop() {
    // Every pass consumes file data or a response; the bound only guards the loop.
    for (long pass = 0; pass < 10000000; ++pass) {
        const int r = playback_run(*procedure_);
        switch (r) {
            case PlaybackNeedData: DataPump(); break;
            case PlaybackInfoReady:
                RefreshTrackInformation();
                if (!info_timer_) {
                    view_.StartInfoTimer();
                    info_timer_ = true;
                }
                break;
            case PlaybackInfoFailed: RefreshTrackInformation(); break;
            case PlaybackWaiting: return false;
            default: Ended(); return true;
        }
    }
    return false;
}

void StreamEngine::DataPump() {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, chunk_size_));
    const std::size_t got = (file_ != nullptr && n > 0) ? std::fread(data_, 1, n, file_) : 0;
    remaining_ -= got;
    if (got > 0) {
        playback_supply_data(*procedure_, data_, got);
        if (byte_progress_ && view_.TrackPosition() == last_slider_position_) {
            last_slider_position_ = static_cast<std::uint32_t>(total_length_ - remaining_);
            view_.SetTrackPosition(last_slider_position_);
        }
    } else if (file_ != nullptr) {
        CloseHostFile();
        if (options_.alt_close)
            playback_supply_data(*procedure_, data_, 0);
        else
            playback_end_of_data(*procedure_);
    } else {
        playback_drain(*procedure_);
    }
}

void StreamEngine::Ended() {
    // The "File Close" line and the pause memory take the stream's information as
    // the chip last reported it: the lines are cleared only after both.
    const bool clearLines = track_info_.MetadataShown() && !restart_pending_;
    CloseHostFile();
    if (info_timer_) {
        view_.StopInfoTimer();
        info_timer_ = false;
    }
    const int result = playback_run(*procedure_);
    last_result_ = result;
    if (result == PlaybackStopped) {
        start_position_ += playback_final_offset(*procedure_);
        if (pause_memory_armed_) SavePauseMemory();
    }
    if (clearLines) ClearTrackInformation();
    if (result == PlaybackFinished && options_.auto_advance && !stop_requested_) {
        // A stream that reaches its end while a stop is asked of it does not move on:
        // the user's Stop, a seek or another selection says what comes next.
        view_.SelectNextItem();
        ClearTrackInformation();
        restart_pending_ = true;
        restart_position_ = 0;
    } else if (result != PlaybackStopped && !restart_pending_) {
        view_.ShowPlayingLook(false);
    }
    if (!restart_pending_) view_.EnableLocationCombo(false);
}

void StreamEngine::RefreshTrackInformation() {
    const TrackInfoUpdate u = track_info_.Refresh(playback_info(*procedure_), kPlaybackInfoBytes,
                                                  current_item_.item.name, total_length_, remaining_);
    if (!u.refreshed) return;
    if (u.fetch_album_art) {
        std::vector<std::uint8_t> picture;
        const std::string path = WorkPath(kAlbumArtFileName);
        std::string error;
        if (file_ != nullptr && FetchAlbumArt(file_, u.image_pointer, u.image_size, picture) &&
            WriteAlbumArt(path, picture, u.image_data_coding, &error))
            view_.ShowAlbumArt(path);
    }
    if (u.make_seekable) {
        seekable_ = true;
        view_.EnableTrackSlider(true);
    }
    view_.ShowTrackLines(track_info_);
    if (u.redisplay) view_.RedisplayControls();
}

// ---- controls --------------------------------------------------------------------

void StreamEngine::Play() {
    DeferredNotices::Step step(notices_);
    PlayTarget target;
    if (!view_.SelectedTarget(target)) {
        if (!view_.SelectFirstItem() || !view_.SelectedTarget(target)) return;
    }
    view_.ShowPlayingLook(true);
    pause_memory_armed_ = false;
    if (paused_) {
        playback_resume_with_flags(*procedure_, DecoderFlags());
        Kick();
        paused_ = false;
    } else if (!playing_) {
        if (options_.evaluation) view_.EnablePauseMemory(true);
        start_position_ = 0;
        ClearTrackInformation();
        track_info_.ForgetStream();
        if (Start(target, 0, nullptr)) {
            Kick();
        } else {
            view_.ShowPlayingLook(false);
            view_.EnableVolumeSlider(false);
        }
    } else if (selection_changed_) {
        selection_changed_ = false;
        // Armed before the stop, which may end the stream at once.
        restart_pending_ = true;
        restart_keeps_info_ = false;
        restart_position_ = 0;
        RequestStop();
        StopLook();
        view_.ShowPlayingLook(true);
        view_.EnableVolumeSlider(true);
    }
}

void StreamEngine::PauseButton() {
    DeferredNotices::Step step(notices_);
    if (!playing_) return;
    if (!paused_) {
        playback_pause(*procedure_);
        paused_ = true;
    } else {
        playback_resume_with_flags(*procedure_, DecoderFlags());
        paused_ = false;
    }
    Kick();
}

void StreamEngine::StopButton() {
    DeferredNotices::Step step(notices_);
    const bool unanswerable = playback_stop_unanswered(*procedure_) || (options_.link_lost && options_.link_lost()) ||
                              (stop_requested_ && Now() - stop_requested_at_ >= kStopGiveUpAfter);
    if (playing_ && stop_requested_ && unanswerable) {
        // The user stops again and the chip never answered the stop it was sent, the
        // stop still waits behind an exchange the chip leaves unanswered, or the port
        // is gone (board silent, adapter unplugged): give the stream up here, so the
        // page is free again; the next Play starts the procedure afresh.
        GiveUpStream();
    } else {
        // The user's Stop ends playing: a restart a seek or another selection had
        // asked for is dropped with it.
        restart_pending_ = false;
        restart_keeps_info_ = false;
        RequestStop();
    }
    StopLook();
}

void StreamEngine::RequestStop() {
    if (!playing_) return;
    // A stop still waiting behind another exchange goes out when that one is done;
    // asking again changes nothing, and the wait counts from the first request.
    if (!stop_requested_) stop_requested_at_ = Now();
    stop_requested_ = true;
    playback_stop(*procedure_);
    Kick();
    view_.RefreshMessages();
    paused_ = false;
}

void StreamEngine::StopLook() {
    view_.EnableVolumeSlider(false);
    view_.ShowPlayingLook(false);
}

void StreamEngine::GiveUpStream() {
    StreamEnded();
    restart_pending_ = false;
    restart_keeps_info_ = false;
    // The answer the stream still waits for may come yet: it is not the next stream's.
    if (const auto awaited = sequencer_.AwaitedResponse()) late_answers_.Expect(*awaited);
    sequencer_.ClearSteps();  // the unanswered exchange
    CloseHostFile();
    if (info_timer_) {
        view_.StopInfoTimer();
        info_timer_ = false;
    }
    last_result_ = PlaybackStopped;
    view_.EnableLocationCombo(false);
}

void StreamEngine::PauseMemoryButton() {
    DeferredNotices::Step step(notices_);
    view_.EnableResume(true);
    pause_memory_armed_ = true;
    RequestStop();
    StopLook();
}

void StreamEngine::SavePauseMemory() {
    PauseMemory& m = pause_memory_;
    m.saved = true;
    m.slider_position = view_.TrackPosition();
    m.chunk_size = chunk_size_;
    m.target = current_item_;
    m.stream_type = stream_type_;
    m.track_type_text = track_type_text_;
    m.seekable = seekable_;
    m.byte_progress = byte_progress_;
    m.start_position = start_position_;
    std::memcpy(m.decoder_config, decoder_config_, sizeof m.decoder_config);
    m.data_offset = data_offset_;
    m.info = track_info_.Copy();
    view_.EnableLocationCombo(false);
}

void StreamEngine::ResumeButton() {
    DeferredNotices::Step step(notices_);
    view_.EnableResume(false);
    if (!pause_memory_.saved || playing_) return;
    const PauseMemory m = pause_memory_;
    view_.SetTrackPosition(m.slider_position);
    view_.SelectTarget(m.target);
    track_info_.SetTrackType(m.track_type_text);
    track_info_.RestoreCopy(m.info);
    view_.ShowTrackLines(track_info_);
    data_offset_ = m.data_offset;
    start_position_ = m.start_position;

    // A decoder configuration for streams that cannot restart from a frame of their own.
    std::uint8_t config[32];
    const std::uint8_t* saved = nullptr;
    if (m.info.file_type == FileAdif) {
        std::memcpy(config, m.decoder_config, sizeof config);
        config[1] = 5;
        config[3] = m.info.channels;
        WriteU32(config + 4, InfoSampleRateHz(m.info.sample_rate_index));
        config[8] = m.info.object_type;
        saved = config;
    } else if (m.info.file_type == FileRawMp4) {
        std::memcpy(config, m.decoder_config, sizeof config);
        saved = config;
    }
    view_.ShowPlayingLook(true);
    if (Start(m.target, m.start_position, saved)) {
        Kick();
    } else {
        view_.ShowPlayingLook(false);
        view_.EnableVolumeSlider(false);
    }
}

void StreamEngine::MuteButton() {
    DeferredNotices::Step step(notices_);
    if (!playing_) return;
    mute_state_ = static_cast<std::uint16_t>(1 - mute_state_);
    playback_set_mute(*procedure_, mute_state_);
    Kick();
    view_.RefreshMessages();
}

void StreamEngine::SeekReleased() {
    DeferredNotices::Step step(notices_);
    if (!playing_ || paused_) return;
    // Armed before the stop, which may end the stream at once; with a restart
    // pending the end keeps the track information. A restart already pending for
    // another item does not inherit this file's information.
    restart_keeps_info_ = !restart_pending_ || restart_keeps_info_;
    restart_pending_ = true;
    restart_position_ = view_.TrackPosition();
    RequestStop();
    StopLook();
    view_.ShowPlayingLook(true);
    view_.EnableVolumeSlider(true);
}

void StreamEngine::VolumeReleased(std::uint32_t position) {
    DeferredNotices::Step step(notices_);
    const auto delta =
        static_cast<std::int16_t>(static_cast<std::int32_t>(volume_position_) - static_cast<std::int32_t>(position));
    if (dac_ != nullptr) dac_->adjust_gain(delta);
    playback_set_volume(*procedure_, static_cast<std::uint16_t>(delta));
    volume_position_ = position;
    Kick();
    view_.RefreshMessages();
}

void StreamEngine::OnMessage() {
    DeferredNotices::Step step(notices_);
    if (playing_) {
        Kick();
        std::uint32_t pads = 0;
        sequencer_.GetDecodeProgress(samples_, pads);
        if (pads > largest_pads_) {
            largest_pads_ = pads;
            Log(PaddingLogLine(pads, samples_, track_info_.Copy().SampleRateHz()));
        }
    } else {
        sequencer_.Pump();
    }
    view_.RefreshMessages();
}

void StreamEngine::OnTimer() {
    DeferredNotices::Step step(notices_);
    if (playing_) {
        RefreshTrackInformation();
        view_.RefreshMessages();
    }
}

}  // namespace hostdeck
