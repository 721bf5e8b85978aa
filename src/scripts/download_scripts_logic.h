// Everything the "Download Scripts" dialog does, without widgets: lists the firmware
// scripts that fit the mode, plays the chosen one, resets or reboots the chip,
// reflashes the bridge firmware at the lower line rate and then switches to Demo
// mode, and sends the board configuration sequence. The dialog window forwards its
// button clicks, selection changes, the reflash timer and every "message arrived"
// notice here, and renders what it is told through DownloadScriptsView.
//
// One object per owning demo page; it lives as long as the page, so the script log
// and the player's state survive closing and reopening the dialog.
//
// Threading: user-interface thread only (the owner's "message arrived" handler, its
// buttons and its timer all run there). The restart hook blocks that thread while
// the link's serial thread is replaced.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chip/host_message_sequencer.h"
#include "link/message_channel.h"
#include "platform/host_files.h"
#include "protocol/isc_message.h"
#include "scripts/script_player.h"
#include "shell/page_shared.h"

namespace hostdeck {

class DacSettings;
class MessageChannel;
class PowerSettings;
class RequestBuilder;
class SharedMessageLog;
class UserNotifier;

// Controls of the dialog whose state the logic sets (values are the dialog's ids).
enum class DownloadControl : int {
    DownloadFirmware = 1135,
    Reflash = 1131,
    Configure = 1020,
    UpdateListing = 1044,
    Listing = 1108,
    Reset = 1056,
    Reboot = 1019,
    StopScript = 1138,
    ResumeScript = 1112,
    Ok = 1,
    Cancel = 2,
};

inline constexpr const char* kDownloadDialogCaption = "Download Scripts";
inline constexpr const char* kConfigureButtonCaption = "Configure Board";
inline constexpr const char* kReflashScriptPattern = "*flash_bridge_QZ4702*.isc";
inline constexpr const char* kDownloadScriptPattern = "*download*QZ4702*.isc";
inline constexpr const char* kNowDownloadingText = "Now Downloading ...";
inline constexpr const char* kNoScriptsText = "No Compatible files found for streaming in same directory as executable";
inline constexpr const char* kNoScriptSelectedText =
    "No script file is selected. Select a script in the Script Listing.";
inline constexpr int kReflashBaud = 115200;
inline constexpr int kDemoBaud = 461000;
inline constexpr int kReflashTimerMs = 500;

// The first demo page to become active after Run opens the download dialog by
// itself: true (and the builder's shared evaluation flag set) only for that one.
bool ClaimFirstDemoActivation(RequestBuilder& builder);

class DownloadScriptsView {
public:
    virtual ~DownloadScriptsView() = default;
    virtual void SetControlEnabled(DownloadControl control, bool enabled) = 0;
    // Shows the text in the "System Messages" box with its last line visible.
    virtual void ShowMessageText(const std::string& text) = 0;
    // Replaces the tree's items; selected is an index into names or -1.
    virtual void ShowListing(const std::vector<std::string>& names, int selected) = 0;
    // Download progress of the running script: Transmit commands sent of total.
    virtual void ShowProgress(bool visible, int done, int total) = 0;
    // One-shot timer; when it fires the view calls OnTimer(). Starting it again
    // replaces a pending one.
    virtual void StartTimer(int milliseconds) = 0;
    virtual void KillTimer() = 0;
};

class DownloadScriptsLogic : private ScriptView {
public:
    DownloadScriptsLogic();
    ~DownloadScriptsLogic() override;
    DownloadScriptsLogic(const DownloadScriptsLogic&) = delete;
    DownloadScriptsLogic& operator=(const DownloadScriptsLogic&) = delete;

    // Stores the shared objects and takes the mode from the builder.
    void Initialise(const PageShared& shared);
    // Each time the dialog is shown: control states, message text, sequencer
    // binding, listing. The view must stay valid until Closed().
    void Shown(DownloadScriptsView* view);
    // The dialog went away (OK or cancel): a running script is stopped, the timer
    // and any step list are abandoned. Closing by OK and by cancel behave alike.
    void Closed();

    void UpdateListing();
    void SelectionChanged(int index);
    void DownloadFirmware();
    void StopScript();
    void ResumeScript();
    void Reset();
    void Reboot();
    void Reflash();
    void Configure();
    void OnTimer();
    // One "message arrived" notice. False when no message was left to take (a step
    // list's pump takes every waiting message at once).
    bool OnMessageArrived();

    // Read-only state for the dialog and tests.
    int Mode() const { return mode_; }
    bool IsShown() const { return view_ != nullptr; }
    bool ReflashInProgress() const { return reflash_; }
    bool SequencerRunning() const { return sequencer_running_; }
    bool ScriptRunning() const { return player_.IsRunning(); }
    const std::string& MessageText() const { return message_text_; }
    const std::string& ScriptLog() const { return script_log_; }
    const std::vector<std::string>& Listing() const { return listing_; }
    const std::string& SelectedName() const { return selected_; }
    bool IsEnabled(DownloadControl control) const;
    const ScriptPlayer& Player() const { return player_; }
    std::string Pattern() const;

private:
    // ScriptView hooks of the player.
    void PrintLine(const std::string& text) override;
    void ProgressChanged(int done, int total) override;
    void ScriptEnded(ScriptEnd how) override;

    void SetEnabled(DownloadControl control, bool enabled);
    void Refresh();
    void StartStepList();
    void StepListStopped();
    void AfterScript();
    std::string ScriptPath(const std::string& name) const;

    // The player sends through the link handed over at Initialise.
    class LinkForwarder : public MessageChannel {
    public:
        MessageChannel* target = nullptr;
        bool Send(const std::uint8_t* bytes, std::size_t length) override {
            return target != nullptr && target->Send(bytes, length);
        }
        bool Receive(MessageBuffer buffer, std::size_t& length) override {
            return target != nullptr && target->Receive(buffer, length);
        }
        void SetReceiveOwner(ReceiveOwner* owner) override {
            if (target != nullptr) target->SetReceiveOwner(owner);
        }
        std::size_t WaitingCount() const override { return target != nullptr ? target->WaitingCount() : 0; }
    };

    PageShared shared_;
    DownloadScriptsView* view_ = nullptr;
    LinkForwarder forwarder_;
    ScriptPlayer player_;
    HostMessageSequencer sequencer_;
    int mode_ = 1;
    bool reflash_ = false;
    bool sequencer_running_ = false;
    bool timer_pending_ = false;
    std::string message_text_;
    std::string script_log_;
    std::vector<std::string> listing_;
    std::string selected_;
    std::map<DownloadControl, bool> enabled_;
    std::array<std::uint8_t, MaxMessageBytes> sequencer_buffer_{};
    std::array<std::uint8_t, MaxMessageBytes> reboot_request_{};
    std::array<std::uint8_t, MaxMessageBytes> audio_request_{};
    std::array<std::uint8_t, MaxMessageBytes> power_request_{};
    std::array<std::uint8_t, MaxMessageBytes> postfilter_request_{};
    std::array<std::uint8_t, kMaxPayloadBytes> response_{};
};

}  // namespace hostdeck
