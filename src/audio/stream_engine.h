// The playback engine of the stream pages ("Playback - Stream" and "AUDIO DECODE"):
// starts the selected host file, feeds it to the chip through a PlaybackProcedure,
// reacts to the procedure's results and to the user's controls (Play, Pause, Stop,
// seek, volume, Mute, Pause Mem / Resume), refreshes the track information and
// album art, writes the playback log, and moves on to the next file.
//
// The engine holds no widget: a page implements StreamView and forwards its
// events to the engine's operations (button clicks, slider releases, the
// message-arrived event, the 500 ms timer tick).
//
// Page wiring:
//   dialog set-up        options() filled (mode, init-file options, combos), Setup()
//   page activation      link.SetReceiveOwner(page); Activate(link, trace, builder)
//   "Play" 1016          Play()              Pause 1051      PauseButton()
//   Stop 1050            StopButton()        "Mute" 1141     MuteButton()
//   "Pause Mem" 1110     PauseMemoryButton() "Resume" 1144   ResumeButton()
//   track slider 1111 released               SeekReleased()
//   volume slider 1134 released              VolumeReleased(position)
//   tree selection changed                   SelectionChanged()
//   tree double click on a playable file     ClearTrackInformation(); Play()
//   message arrived (event 1124)             OnMessage()
//   timer 1 (500 ms)                         OnTimer()
// Boxes (open failures, a failed MP4 probe, an unwritable log, a picture that
// does not load) go through notices(): those raised while an operation runs are
// shown once it has returned, so a message arriving while a box is open never runs
// the engine underneath an unfinished step. Everything else goes through StreamView.
//
// Threading: user-interface thread only. The page calls Activate when it becomes
// the active page (it must also make itself the link's receive owner).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "audio/deferred_notices.h"
#include "audio/late_answer_filter.h"
#include "audio/playback_procedure.h"
#include "audio/stream_classifier.h"
#include "audio/stream_listing.h"
#include "audio/track_info.h"
#include "chip/host_message_sequencer.h"

namespace hostdeck {

class DacSettings;
class MessageChannel;
class RequestBuilder;

// A file the view offers to play: the tree item's record, its host path, and a
// handle by which the view can select the item again (Resume).
struct PlayTarget {
    StreamItem item;
    std::string path;
    std::uintptr_t handle = 0;
};

// What the engine asks of its page.
class StreamView {
public:
    virtual ~StreamView() = default;

    // Tree (the playing tree: the listing in Evaluation mode, the playlist otherwise).
    virtual bool SelectedTarget(PlayTarget& out) = 0;  // false when nothing is selected
    virtual bool SelectFirstItem() = 0;                // false when the tree is empty
    virtual void SelectNextItem() = 0;                 // next sibling; the first after the last
    virtual void SelectTarget(const PlayTarget& target) = 0;

    // Track slider (range 0..max, tick frequency) and the other controls.
    virtual void SetTrackRange(std::uint32_t max, std::uint32_t tick) = 0;
    virtual void SetTrackPosition(std::uint32_t position) = 0;
    virtual std::uint32_t TrackPosition() const = 0;
    virtual void EnableTrackSlider(bool enabled) = 0;
    virtual void SetVolumeRange(std::uint32_t max, std::uint32_t position) = 0;
    virtual void EnableVolumeSlider(bool enabled) = 0;
    virtual void EnablePauseMemory(bool enabled) = 0;  // "Pause Mem" (Evaluation page only)
    virtual void EnableResume(bool enabled) = 0;       // "Resume" (Evaluation page only)
    virtual void EnableLocationCombo(bool enabled) = 0;
    // Playing look: Play shown pressed and the volume slider enabled; stopped look: the reverse.
    virtual void ShowPlayingLook(bool playing) = 0;

    // Track information: the four lines, the album art (load the file and draw it
    // in its frame, aspect ratio kept; a load failure is the view's to report,
    // through StreamEngine::notices()).
    virtual void ShowTrackLines(const TrackInfo& info) = 0;
    virtual void ShowAlbumArt(const std::string& path) = 0;
    virtual void ClearAlbumArt() = 0;
    virtual void RedisplayControls() {}

    // The 500 ms information timer (id 1); ticks go to StreamEngine::OnTimer.
    virtual void StartInfoTimer() = 0;
    virtual void StopInfoTimer() = 0;

    // The System Messages box: store the trace text into the shared log, show it,
    // scroll to the end.
    virtual void RefreshMessages() = 0;
};

// Settings the engine reads (from the init file and the page's combos).
struct StreamOptions {
    bool evaluation = true;   // Evaluation mode: "Pause Mem" / "Resume" exist
    bool descramble = false;  // init file: descramble
    bool alt_close = false;   // init file: end a stream with an empty data message
    bool combo1128_enabled = false;
    bool combo1088_enabled = false;
    bool auto_advance = false;  // play the next item when one finishes (Audio Decode page)
    std::string work_dir;       // where "log_file.txt" and "audio_image_file.jpg" go ("" = current)
    // True once the link has lost its port (adapter unplugged): nothing the stream
    // waits for can come, so the user's second Stop may give it up. Unset: never lost.
    std::function<bool()> link_lost;
    // The time a stop has waited is read from here. Unset: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// A stop request that has waited this long, unsent or unanswered, is given up by
// the user's next Stop: the board may never answer what holds it up.
inline constexpr std::chrono::seconds kStopGiveUpAfter{1};

// The state kept by Pause Mem for Resume.
struct PauseMemory {
    bool saved = false;
    std::uint32_t slider_position = 0;
    std::size_t chunk_size = 0;
    PlayTarget target;
    StreamType stream_type = Mp3;
    std::string track_type_text;
    bool seekable = false, byte_progress = false;
    std::uint32_t start_position = 0;
    std::uint8_t decoder_config[32] = {};
    std::uint32_t data_offset = 0;
    StreamInfoCopy info;
};

inline constexpr std::size_t kStreamDataBufferBytes = 4096;

class StreamEngine {
public:
    StreamEngine(StreamView& view, UserNotifier& notifier, DacSettings* dac = nullptr);
    ~StreamEngine();
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    StreamOptions& options() { return options_; }
    // Where the engine and its view raise boxes; held back while an operation runs.
    UserNotifier& notices() { return notices_; }

    // Dialog set-up: control states, volume slider from the DAC gain range,
    // selection flag set, counters cleared, track information cleared.
    void Setup();
    // Page activation: binds the sequencer's I/O and initialises it.
    void Activate(MessageChannel* link, std::string* trace, RequestBuilder* builder);

    // Controls.
    void Play();
    void PauseButton();
    // The user's Stop. It ends the stream on the host side (gives it up) when a stop
    // asked earlier (by Stop, a seek, Play with another selection or Pause Mem) went
    // out and is still unanswered, has waited kStopGiveUpAfter however far it got, or
    // the link has lost its port. Answers still to come for a given-up stream are
    // dropped when they arrive.
    void StopButton();
    void PauseMemoryButton();
    void ResumeButton();
    void MuteButton();
    void SeekReleased();  // the track slider was released
    void VolumeReleased(std::uint32_t position);
    void SelectionChanged() { selection_changed_ = true; }
    void ClearTrackInformation();

    // The message-arrived event (WM_USER+100) and the timer tick.
    void OnMessage();
    void OnTimer();

    // State for the page and tests.
    bool playing() const { return playing_; }
    bool paused() const { return paused_; }
    bool restart_pending() const { return restart_pending_; }
    bool host_file_open() const { return file_ != nullptr; }
    StreamType stream_type() const { return stream_type_; }
    bool seekable() const { return seekable_; }
    std::uint64_t total_length() const { return total_length_; }
    std::uint64_t remaining() const { return remaining_; }
    std::uint32_t start_position() const { return start_position_; }
    std::uint32_t data_offset() const { return data_offset_; }
    const std::uint8_t* decoder_config() const { return decoder_config_; }
    const PauseMemory& pause_memory() const { return pause_memory_; }
    const TrackInfo& track_info() const { return track_info_; }
    const StreamItem& current_item() const { return current_item_.item; }
    std::uint16_t mute_state() const { return mute_state_; }
    int last_result() const { return last_result_; }
    // Streams that have ended since the page was built; each stream ends once.
    int streams_ended() const { return streams_ended_; }
    HostMessageSequencer& sequencer() { return sequencer_; }
    PlaybackProcedure& procedure() { return *procedure_; }
    // Decoder flags sent with a resume.
    std::uint16_t DecoderFlags() const;

private:
    bool Start(const PlayTarget& target, std::uint32_t position, const std::uint8_t* savedConfig);
    bool StreamStart(const std::uint8_t* savedConfig);
    // The page's Stop without the give-up: Seek, Play with a new selection and
    // Pause Mem stop through this, however often they come.
    void RequestStop();
    void StopLook();
    void GiveUpStream();
    void StreamEnded();
    void Kick();
    bool ProcedureLoop();  // true when the stream has ended
    void DataPump();
    void Ended();
    void RefreshTrackInformation();
    void CloseHostFile();
    void SavePauseMemory();
    void Log(const std::string& text);
    std::string WorkPath(const char* name) const;
    std::chrono::steady_clock::time_point Now() const;

    StreamView& view_;
    DeferredNotices notices_;
    DacSettings* dac_;
    StreamOptions options_;
    HostMessageSequencer sequencer_;
    std::unique_ptr<PlaybackProcedure> procedure_;
    std::unique_ptr<std::uint8_t[]> message_buffer_;
    std::uint8_t data_[kStreamDataBufferBytes] = {};

    PlayTarget current_item_;
    std::FILE* file_ = nullptr;
    bool playing_ = false, paused_ = false;
    bool restart_pending_ = false;
    bool restart_keeps_info_ = false;  // the pending restart is a seek in the same file
    // A stop was asked of the running stream. Once its request has gone out and
    // stays unanswered, or it has waited kStopGiveUpAfter, the user's next Stop gives
    // the stream up on the host side (the chip may never answer: adapter unplugged,
    // board silent).
    bool stop_requested_ = false;
    std::chrono::steady_clock::time_point stop_requested_at_{};  // when the first one was asked
    LateAnswerFilter late_answers_{[this] { return Now(); }};
    std::uint32_t restart_position_ = 0;
    bool selection_changed_ = false;
    StreamType stream_type_ = Mp3;
    std::string track_type_text_;
    std::size_t chunk_size_ = BaseChunkSize;
    bool seekable_ = false, byte_progress_ = false;
    std::uint64_t total_length_ = 0, remaining_ = 0;
    std::uint32_t start_position_ = 0;
    std::uint32_t data_offset_ = 0;
    std::uint8_t decoder_config_[32] = {};
    std::uint8_t stream_config_[28] = {};
    std::uint32_t last_slider_position_ = 0;
    std::uint32_t volume_position_ = 0;
    std::uint16_t mute_state_ = 0;
    bool pause_memory_armed_ = false;
    PauseMemory pause_memory_;
    bool info_timer_ = false;
    TrackInfo track_info_;
    std::uint32_t samples_ = 0, largest_pads_ = 0;
    int last_result_ = 0;
    int streams_ended_ = 0;
};

}  // namespace hostdeck
