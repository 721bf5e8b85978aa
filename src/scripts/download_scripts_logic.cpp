/*
 * Connects the dialog's buttons, timer and "message arrived" notices to three workers: the script
 * player, the host message sequencer and the link. The player sends through forwarder_ and reports
 * back through the ScriptView hooks, and the sequencer runs the reboot and configure step lists.
 * OnMessageArrived sends each arrival to the running step list, to a playing script or to the
 * trace. A reflash chains Reboot, StepListStopped, the timer, DownloadFirmware and finally
 * AfterScript, all linked through reflash_. Initialise must come before Shown, and Shown binds the
 * sequencer before any step list runs.
 */
#include "scripts/download_scripts_logic.h"

#include <filesystem>
#include <system_error>

#include "chip/audio_settings.h"
#include "chip/request_builder.h"
#include "link/trace.h"
#include "platform/user_notifier.h"
#include "protocol/message_ids.h"

namespace hostdeck {
namespace {

// Buttons that Shown enables before it disables some of them again; StopScript, ResumeScript and
// Cancel are not in this list.
constexpr DownloadControl kButtons[] = {
    DownloadControl::DownloadFirmware, DownloadControl::Reflash, DownloadControl::Configure,
    DownloadControl::UpdateListing,    DownloadControl::Listing, DownloadControl::Reset,
    DownloadControl::Reboot,           DownloadControl::Ok,
};

}  // namespace

// The builder's flag is shared, so only the first caller sees 0 and gets true; every later call
// returns false, because nothing here clears the flag.
bool ClaimFirstDemoActivation(RequestBuilder& builder) {
    if (builder.evaluation_flag != 0) return false;
    builder.evaluation_flag = 1;
    return true;
}

// forwarder_ is declared before player_, so it is already built when the player keeps its address.
DownloadScriptsLogic::DownloadScriptsLogic() : player_(&forwarder_, this) {}

DownloadScriptsLogic::~DownloadScriptsLogic() = default;

// Without a builder, mode_ keeps its default of 1.
void DownloadScriptsLogic::Initialise(const PageShared& shared) {
    shared_ = shared;
    forwarder_.target = shared.link;
    if (shared_.builder != nullptr) mode_ = shared_.builder->GetMode();
}

std::string DownloadScriptsLogic::Pattern() const {
    return mode_ == ModeReflash ? kReflashScriptPattern : kDownloadScriptPattern;
}

// A control that was never set counts as enabled.
bool DownloadScriptsLogic::IsEnabled(DownloadControl control) const {
    const auto it = enabled_.find(control);
    return it == enabled_.end() || it->second;
}

// The state is recorded even while no view is shown, so IsEnabled stays correct between showings.
void DownloadScriptsLogic::SetEnabled(DownloadControl control, bool enabled) {
    enabled_[control] = enabled;
    if (view_ != nullptr) view_->SetControlEnabled(control, enabled);
}

// Stores the text in the shared log first, so the next Shown reloads it from there.
void DownloadScriptsLogic::Refresh() {
    if (shared_.log != nullptr) shared_.log->Store(message_text_);
    if (view_ != nullptr) view_->ShowMessageText(message_text_);
}

void DownloadScriptsLogic::Shown(DownloadScriptsView* view) {
    view_ = view;
    // A freshly shown dialog starts with every button enabled except Cancel.
    for (DownloadControl c : kButtons) SetEnabled(c, true);
    SetEnabled(DownloadControl::Cancel, false);
    SetEnabled(DownloadControl::Configure, false);
    SetEnabled(DownloadControl::Reset, false);
    SetEnabled(DownloadControl::Reboot, false);
    // In Reflash mode only Reflash stays usable, and in any other mode only DownloadFirmware does.
    if (mode_ == ModeReflash)
        SetEnabled(DownloadControl::DownloadFirmware, false);
    else
        SetEnabled(DownloadControl::Reflash, false);

    // Reloads the shared log, so trace lines written elsewhere while the dialog was closed appear
    // here.
    message_text_ = shared_.log != nullptr ? shared_.log->Text() : std::string();
    Refresh();
    if (view_ != nullptr) view_->ShowProgress(false, 0, 0);

    // Must run before any step list: the sequencer writes its trace into message_text_ and uses
    // sequencer_buffer_ as its work area.
    BindSequencerIo(shared_.link, &message_text_, shared_.builder);
    sequencer_.InitSequencer(sequencer_buffer_.data());
    UpdateListing();
}

// script_log_ and the listing are kept, but a reflash half done is dropped: with reflash_ cleared,
// a late step list end or timer does nothing.
void DownloadScriptsLogic::Closed() {
    if (player_.IsRunning()) {
        player_.Stop();
        // The next script run shows its notice again.
        player_.SetPhase(ScriptPhase::Idle);
    }
    if (timer_pending_ && view_ != nullptr) view_->KillTimer();
    timer_pending_ = false;
    reflash_ = false;
    sequencer_running_ = false;
    sequencer_.ClearSteps();
    view_ = nullptr;
}

// The first matching file becomes the selection, and an empty listing clears the selection and
// shows it as -1.
void DownloadScriptsLogic::UpdateListing() {
    listing_ = ListMatchingFiles(shared_.directory, Pattern());
    if (listing_.empty() && shared_.notifier != nullptr)
        shared_.notifier->Notify(kNoScriptsText, "Warning Message", NoticeIcon::Warning);
    selected_ = listing_.empty() ? std::string() : listing_.front();
    if (view_ != nullptr) view_->ShowListing(listing_, listing_.empty() ? -1 : 0);
}

// An index outside the listing keeps the previous selection.
void DownloadScriptsLogic::SelectionChanged(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < listing_.size()) selected_ = listing_[index];
}

// With no directory set, the bare name is passed on as it is.
std::string DownloadScriptsLogic::ScriptPath(const std::string& name) const {
    if (shared_.directory.empty()) return name;
    return (std::filesystem::path(shared_.directory) / name).string();
}

// Clicks are ignored while a script is playing.
void DownloadScriptsLogic::DownloadFirmware() {
    if (player_.IsRunning()) return;
    if (selected_.empty()) {
        if (shared_.notifier != nullptr)
            shared_.notifier->Notify(kNoScriptSelectedText, "Warning Message", NoticeIcon::Warning);
        return;
    }
    // Open failures and empty files are reported by the player; nothing is played then.
    player_.StartFile(ScriptPath(selected_), shared_.notifier);
}

void DownloadScriptsLogic::StopScript() { player_.Stop(); }

void DownloadScriptsLogic::ResumeScript() { player_.Resume(); }

// Each line goes to script_log_, and the phase decides what is shown. The first line after Idle
// replaces the text with the notice and moves to Started. Lines in Started are only logged. A line
// in Finished shows the whole log and returns to Idle.
void DownloadScriptsLogic::PrintLine(const std::string& text) {
    script_log_ += text;
    script_log_ += "\r\n";
    switch (player_.Phase()) {
        case ScriptPhase::Idle:
            message_text_ = std::string(kNowDownloadingText) + "\r\n";
            Refresh();
            player_.SetPhase(ScriptPhase::Started);
            break;
        case ScriptPhase::Finished:
            message_text_ = script_log_;
            Refresh();
            player_.SetPhase(ScriptPhase::Idle);
            break;
        case ScriptPhase::Started: break;
    }
}

void DownloadScriptsLogic::ProgressChanged(int done, int total) {
    if (view_ != nullptr) view_->ShowProgress(true, done, total);
}

// Hides the progress bar whatever the outcome.
void DownloadScriptsLogic::ScriptEnded(ScriptEnd how) {
    if (view_ != nullptr) view_->ShowProgress(false, 0, 0);
    // A script that ends by itself (completed, or failed on its byte counts) moves the
    // dialog on; one stopped by the user does not.
    if (how == ScriptEnd::Finished || how == ScriptEnd::Failed) AfterScript();
}

// After a reflash the chip runs at kDemoBaud in Demo mode, so the listing switches to the download
// pattern. After a plain download, only Configure is offered next.
void DownloadScriptsLogic::AfterScript() {
    if (reflash_) {
        if (shared_.builder != nullptr) shared_.builder->SetMode(ModeDemo);
        mode_ = ModeDemo;
        if (shared_.restart_link) shared_.restart_link(kDemoBaud);
        SetEnabled(DownloadControl::DownloadFirmware, true);
        SetEnabled(DownloadControl::Reflash, false);
        UpdateListing();
        reflash_ = false;
    } else {
        SetEnabled(DownloadControl::Configure, true);
        SetEnabled(DownloadControl::DownloadFirmware, false);
        SetEnabled(DownloadControl::Reset, false);
        SetEnabled(DownloadControl::Reboot, false);
    }
}

// Sends at once, outside the sequencer, using the length the builder wrote in the message's first
// two bytes.
void DownloadScriptsLogic::Reset() {
    if (shared_.builder == nullptr || shared_.transmit_buffer == nullptr) return;
    std::uint8_t* m = shared_.transmit_buffer->data();
    shared_.builder->BuildResetRequest(*shared_.transmit_buffer);
    const std::size_t length = ReadU16(m);
    if (shared_.link != nullptr) shared_.link->Send(m, length);
    shared_.builder->FormatTraceLine(m, length, message_text_, true);
    Refresh();
}

// The sequencer is given only the payload, skipping the header, and the reply lands in response_.
void DownloadScriptsLogic::Reboot() {
    if (shared_.builder == nullptr) return;
    shared_.builder->BuildRebootRequest(reboot_request_);
    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_RESET_REQ, reboot_request_.data() + IscHeaderBytes);
    sequencer_.AddStep(ExpectStep, ISC_RESET_RESP, response_.data());
    StartStepList();
}

// reflash_ is set first, so that StepListStopped restarts the link at kReflashBaud and arms the
// timer once the reboot list ends.
void DownloadScriptsLogic::Reflash() {
    reflash_ = true;
    SetEnabled(DownloadControl::Reflash, false);
    Reboot();
}

// Fixed board settings are written into the shared DAC and power objects before the requests are
// built from them. Each request is paired with its response step.
void DownloadScriptsLogic::Configure() {
    if (shared_.builder == nullptr || shared_.dac == nullptr || shared_.power == nullptr) return;
    DacSettings& dac = *shared_.dac;
    dac.set_routing(0);
    dac.set_clock_source(0);
    dac.set_sample_rate(9);
    dac.set_amplifier_from_selection(0);  // headphones
    dac.set_gain(0);
    shared_.power->set_audio_mode(2);

    shared_.builder->BuildAudioConfig(dac, audio_request_);
    shared_.builder->BuildPowerConfig(*shared_.power, power_request_);
    shared_.builder->BuildPostFilterConfig(0, postfilter_request_);

    sequencer_.ClearSteps();
    sequencer_.AddStep(SendStep, ISC_AUDIO_CONFIG_REQ, audio_request_.data() + IscHeaderBytes);
    sequencer_.AddStep(ExpectStep, ISC_AUDIO_CONFIG_RESP, response_.data());
    sequencer_.AddStep(SendStep, ISC_PMAN_CONFIG_REQ, power_request_.data() + IscHeaderBytes);
    sequencer_.AddStep(ExpectStep, ISC_PMAN_CONFIG_RESP, response_.data());
    sequencer_.AddStep(SendStep, ISC_AUDIO_POSTFILTER_CONFIG_REQ, postfilter_request_.data() + IscHeaderBytes);
    sequencer_.AddStep(ExpectStep, ISC_AUDIO_POSTFILTER_CONFIG_RESP, response_.data());
    StartStepList();
}

// A list that ends during the first pump gets the same handling as a later end. For a reflash,
// that means the timer is still armed.
void DownloadScriptsLogic::StartStepList() {
    const int result = sequencer_.Pump();
    sequencer_running_ = true;
    // A list that stops at once, or whose request could not be sent (no answer can
    // come), is over like one that completes: a reflash still goes on.
    if (result == PumpStopped || sequencer_.PeekError() == kSequencerSendFailed) {
        sequencer_.ClearSteps();
        StepListStopped();
    }
    Refresh();
}

// Without a reflash, the end of a list only clears the running flag.
void DownloadScriptsLogic::StepListStopped() {
    sequencer_running_ = false;
    if (reflash_) {
        if (shared_.restart_link) shared_.restart_link(kReflashBaud);
        timer_pending_ = true;
        if (view_ != nullptr) view_->StartTimer(kReflashTimerMs);
    }
}

// The one-shot timer is killed whenever it fires, and a firing after Closed finds nothing pending.
void DownloadScriptsLogic::OnTimer() {
    if (view_ != nullptr) view_->KillTimer();
    if (!timer_pending_) return;
    timer_pending_ = false;
    DownloadFirmware();
}

// While a step list runs, the pump takes the waiting messages itself and false is returned.
bool DownloadScriptsLogic::OnMessageArrived() {
    if (sequencer_running_) {
        if (sequencer_.Pump() == PumpStopped) StepListStopped();
        Refresh();
        return false;
    }
    if (shared_.link == nullptr || shared_.receive_buffer == nullptr) return false;
    std::size_t length = 0;
    // The sequencer may already have taken this message with an earlier one.
    if (!shared_.link->Receive(*shared_.receive_buffer, length)) return false;
    // When no script is playing, the message is only written to the trace, using the builder's
    // formatter if there is one.
    if (!player_.IsRunning()) {
        if (shared_.builder != nullptr)
            shared_.builder->FormatTraceLine(shared_.receive_buffer->data(), length, message_text_, false);
        else
            FormatTraceLine(shared_.receive_buffer->data(), length, message_text_, false);
        Refresh();
        return true;
    }
    // An ending script moves the dialog on from ScriptEnded.
    player_.OnMessage(length, shared_.receive_buffer->data());
    return true;
}

}  // namespace hostdeck
