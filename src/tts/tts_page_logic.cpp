/*
 * Widget-free logic shared by the TTS pages. It keeps a copy of the PageShared pointers and an
 * optional view, and each action returns early when a pointer it needs is null. Speaking actions
 * build a request into the shared transmit buffer with the request builder, then hand that buffer
 * to the view to send. Initialise must run first, because it fills the sample and speaker lists
 * that the selections index into.
 */
#include "tts/tts_page_logic.h"

#include <algorithm>
#include <cctype>

#include "chip/request_builder.h"
#include "chip/tts_settings.h"
#include "platform/host_files.h"
#include "platform/user_notifier.h"
#include "tts/speaker_definition_file.h"

namespace hostdeck {
std::vector<std::uint16_t> PackSpeakerParameters(const std::vector<std::uint8_t>& data) {
    // Two bytes make one word, low byte first: bytes {0x01, 0x02, 0x03} give (3+1)/2 = 2 words,
    // {0x0201, 0x0003}.
    std::vector<std::uint16_t> words((data.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < data.size(); ++i)
        words[i / 2] = static_cast<std::uint16_t>(words[i / 2] | (data[i] << (8 * (i % 2))));
    return words;
}

std::vector<std::string> SortedSampleTexts(const std::string& directory) {
    // Already in name order ignoring case, as every listing is.
    return ListSampleTextFiles(directory.empty() ? "." : directory);
}

std::string TtsPageLogic::PathOf(const std::string& name) const {
    // An empty directory means names are opened relative to the working directory; otherwise the
    // directory and name are joined with "/".
    return shared_.directory.empty() ? name : shared_.directory + "/" + name;
}

void TtsPageLogic::Initialise(const PageShared& shared, TtsPageView* view) {
    shared_ = shared;
    view_ = view;
    paused_ = false;
    tabs_locked_ = false;

    samples_ = SortedSampleTexts(shared_.directory);
    if (samples_.empty()) {
        if (shared_.notifier != nullptr)
            shared_.notifier->Notify(kNoSampleTextsText, "Warning Message", NoticeIcon::Warning);
        if (view_ != nullptr) view_->SetOpenFileEnabled(false);
    }
    // Two or more samples preselect index 1, a single sample selects index 0, and none gives -1,
    // which OpenSample answers with a warning.
    selected_sample_ = samples_.empty() ? -1 : (samples_.size() > 1 ? 1 : 0);
    if (view_ != nullptr) view_->ShowSampleTexts(samples_, selected_sample_);
    // Clearing after the list is shown leaves an empty text whatever was there before.
    ClearText();

    speakers_ = ListSpeakerDefinitionFiles(shared_.directory.empty() ? "." : shared_.directory);
    if (view_ != nullptr) view_->ShowSpeakerFiles(speakers_);

    // The page's defaults are those of a file without directives.
    const TextDirectives defaults;
    if (shared_.tts != nullptr) {
        // The sample rate selection is reset here because directives carry no sample rate.
        shared_.tts->SetSampleRateSelection(0);
        // The defaults go through ApplyDirectives like a file's directives, but only when a
        // notifier exists, since a refused word rate needs one.
        if (shared_.notifier != nullptr) ApplyDirectives(defaults, *shared_.tts, *shared_.notifier);
    }
    if (view_ != nullptr) view_->ShowDirectives(defaults);
}

void TtsPageLogic::Insert(const std::string& entry) {
    text_ += entry;
    if (view_ != nullptr) view_->ShowText(text_);
}

void TtsPageLogic::ClearText() {
    text_.clear();
    if (view_ != nullptr) view_->ShowText(text_);
}

void TtsPageLogic::SampleSelected(int position) {
    // Any out-of-range index, including the -1 of an empty list, means no selection.
    selected_sample_ = position >= 0 && static_cast<std::size_t>(position) < samples_.size() ? position : -1;
}

void TtsPageLogic::OpenSample() {
    UserNotifier* notifier = shared_.notifier;
    if (notifier == nullptr) return;
    if (selected_sample_ < 0) {
        notifier->Notify(kNoSampleSelectedText, "Warning Message", NoticeIcon::Warning);
        return;
    }
    // The prefixed name serves both as the path below the directory and as the name shown in the
    // failure box.
    const std::string name = "playlist/" + samples_[static_cast<std::size_t>(selected_sample_)];
    const auto sample = OpenSampleText(PathOf(name), name, *notifier);
    if (!sample) return;
    // The view shows the file's directives before the record applies them, so a word rate the
    // record refuses still appears.
    if (view_ != nullptr) view_->ShowDirectives(sample->directives);
    if (shared_.tts != nullptr) ApplyDirectives(sample->directives, *shared_.tts, *notifier);
    // Any text typed earlier is replaced by the file's text.
    text_ = sample->text;
    if (view_ != nullptr) view_->ShowText(text_);
}

bool TtsPageLogic::CanSend() const {
    return shared_.builder != nullptr && shared_.transmit_buffer != nullptr && view_ != nullptr;
}

// This dereferences view_ and transmit_buffer without checking them, so it is called only after
// CanSend.
void TtsPageLogic::SendBuilt() { view_->SendRequest(shared_.transmit_buffer->data()); }

void TtsPageLogic::LockTabs(bool locked) {
    tabs_locked_ = locked;
    if (view_ != nullptr) view_->SetTabsLocked(locked);
}

bool TtsPageLogic::PrepareSpeak() {
    const bool within =
        shared_.notifier != nullptr ? WithinSpeakLimit(text_, *shared_.notifier) : text_.size() <= kMaxSpeakBytes;
    if (!within) return false;
    paused_ = false;
    return true;
}

void TtsPageLogic::Speak() {
    if (!CanSend() || !PrepareSpeak()) return;
    // If the build fails, nothing is sent and the tabs stay unlocked.
    if (!shared_.builder->BuildTtsSpeak(text_, *shared_.transmit_buffer)) return;
    // The tabs stay locked until MessageArrived, which any reply triggers.
    LockTabs(true);
    SendBuilt();
}

void TtsPageLogic::TogglePause() {
    if (!CanSend()) return;
    // The argument asks for the opposite of the current state, and paused_ flips only after the
    // build.
    shared_.builder->BuildTtsPause(!paused_, *shared_.transmit_buffer);
    paused_ = !paused_;
    SendBuilt();
}

void TtsPageLogic::Stop() {
    if (!CanSend()) return;
    paused_ = false;
    // Stop and Reset differ only in the argument they pass to BuildTtsStop.
    shared_.builder->BuildTtsStop(0, *shared_.transmit_buffer);
    SendBuilt();
}

void TtsPageLogic::Reset() {
    if (!CanSend()) return;
    paused_ = false;
    shared_.builder->BuildTtsStop(1, *shared_.transmit_buffer);
    SendBuilt();
}

void TtsPageLogic::SendConfig() {
    if (!CanSend() || shared_.tts == nullptr) return;
    shared_.builder->BuildTtsConfig(*shared_.tts, *shared_.transmit_buffer);
    SendBuilt();
}

void TtsPageLogic::SelectCustomVoice(int position) {
    UserNotifier* notifier = shared_.notifier;
    if (!CanSend() || notifier == nullptr || shared_.tts == nullptr) return;
    // The switch to CUSTOM, and sending the configuration, happen even when the position check
    // below then fails.
    if (shared_.tts->GetVoice() != kCustomVoicePosition) {
        shared_.tts->SetVoice(kCustomVoicePosition);
        view_->ShowVoice(kCustomVoicePosition);
        SendConfig();
        notifier->Notify(kSelectCustomVoiceText, kApplicationTitle, NoticeIcon::Information);
    }
    if (position < 0 || static_cast<std::size_t>(position) >= speakers_.size()) {
        notifier->Notify(kNoSpeakerFileSelectedText, "Warning Message", NoticeIcon::Warning);
        return;
    }
    const std::string& file_name = speakers_[static_cast<std::size_t>(position)];
    SpeakerDefinitionFile file(*notifier);
    if (!file.Open(PathOf(file_name))) {
        notifier->Notify(OpenFailureText(file_name, file.FailureReason()), kOpenFailureCaption, NoticeIcon::Error);
        return;
    }
    std::vector<std::uint8_t> data;
    if (!file.ReadData(data)) {
        notifier->Notify(OpenFailureText(file_name, "the parameter data could not be read"), kOpenFailureCaption,
                         NoticeIcon::Error);
        return;
    }
    const std::vector<std::uint16_t> words = PackSpeakerParameters(data);
    // The builder gets the byte count, not the word count, so an odd length stays exact: 3 bytes
    // are passed as 3 along with 2 words.
    if (!shared_.builder->BuildSpeakerDefinitions(words.data(), data.size(), *shared_.transmit_buffer)) {
        notifier->Notify(OpenFailureText(file_name, "the parameter data is too long for one request"),
                         kOpenFailureCaption, NoticeIcon::Error);
        return;
    }
    SendBuilt();
    // The file is closed only after the request has been sent.
    file.Close();
}

void TtsPageLogic::MessageArrived() { LockTabs(false); }

}  // namespace hostdeck
