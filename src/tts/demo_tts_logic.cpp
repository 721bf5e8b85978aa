#include "tts/demo_tts_logic.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "config/audio_settings.h"
#include "link/host_files.h"
#include "link/message_channel.h"
#include "link/message_ids.h"
#include "link/request_builder.h"
#include "link/trace.h"
#include "link/user_notifier.h"
#include "tts/text_directives.h"
#include "tts/tts_settings.h"

namespace hostdeck {
namespace {

constexpr int kVoiceNumbers[] = {0, 1, 4, 8};

}  // namespace

int DemoVoiceFromPosition(int position) {
    return position >= 0 && position < 4 ? kVoiceNumbers[position] : -1;
}

int DemoPositionFromVoice(int voice) {
    for (int i = 0; i < 4; ++i)
        if (kVoiceNumbers[i] == voice) return i;
    return -1;
}

void DemoTtsLogic::Initialise(const DemoTtsShared& shared, DemoTtsView* view) {
    shared_ = shared;
    view_ = view;
    downloads_.Initialise(shared_.common);

    paused_ = false;
    const std::string dir = shared_.common.directory.empty() ? "playlist" : shared_.common.directory + "/playlist";
    samples_ = ListMatchingFiles(dir, "*.txt");
    if (samples_.empty()) {
        if (shared_.common.notifier != nullptr)
            shared_.common.notifier->Notify(kNoSampleTextsText, "Warning Message", NoticeIcon::Warning);
        if (view_ != nullptr) view_->SetOpenFileEnabled(false);
    }
    // The second sample text is preselected; with a single one, that one.
    selected_sample_ = samples_.empty() ? -1 : (samples_.size() > 1 ? 1 : 0);
    if (view_ != nullptr) view_->ShowSampleTexts(samples_, selected_sample_);
    text_.clear();
    if (view_ != nullptr) view_->ShowText(text_);

    ShowVoice(0);
    language_position_ = 0;
    if (view_ != nullptr) view_->SelectLanguage(0);
    word_rate_ = 200;
    if (shared_.tts != nullptr) {
        shared_.tts->SetVoice(0);
        shared_.tts->SetLanguage(0);
        shared_.tts->SetSampleRateSelection(0);
        if (shared_.common.notifier != nullptr) shared_.tts->SetWordRate(200, *shared_.common.notifier);
        shared_.tts->SetParser(1);
    }
    if (DacSettings* dac = shared_.common.dac) {
        dac->set_gain(0);
        dac->set_clock_source(0);
        dac->set_sample_rate(9);
        dac->set_routing(0);
        dac->set_amplifier_from_selection(1);  // line out
    }
}

void DemoTtsLogic::ShowVoice(int position) {
    voice_position_ = position;
    if (view_ != nullptr) view_->SelectVoice(position);
}

void DemoTtsLogic::Refresh() {
    if (shared_.common.log != nullptr) shared_.common.log->Store(message_text_);
    if (view_ != nullptr) view_->ShowMessageText(message_text_);
}

void DemoTtsLogic::Bind() {
    BindSequencerIo(shared_.common.link, &message_text_, shared_.common.builder);
}

bool DemoTtsLogic::Activate(ReceiveOwner* owner) {
    if (shared_.common.link != nullptr) shared_.common.link->SetReceiveOwner(owner);
    Bind();
    sequencer_.InitSequencer(sequencer_buffer_.data());
    message_text_ = shared_.common.log != nullptr ? shared_.common.log->Text() : std::string();
    Refresh();
    RequestBuilder* builder = shared_.common.builder;
    return builder != nullptr && ClaimFirstDemoActivation(*builder);
}

void DemoTtsLogic::SystemReconfiguration() {
    forwarding_ = true;
    if (view_ != nullptr) view_->RunDownloadDialog();
    forwarding_ = false;
    // The dialog bound the sequencer to its own text and wrote the shared log:
    // take both back so this page's traces and box carry on from there.
    Bind();
    message_text_ = shared_.common.log != nullptr ? shared_.common.log->Text() : std::string();
    Refresh();
}

void DemoTtsLogic::Speak() {
    sequencer_.ClearSteps();
    if (text_.size() > kDemoMaxSpeakChars) {
        if (shared_.common.notifier != nullptr)
            shared_.common.notifier->Notify(kDemoSpeakLimitText, kApplicationTitle, NoticeIcon::Warning);
        return;
    }
    RequestBuilder* builder = shared_.common.builder;
    if (builder == nullptr || shared_.tts == nullptr) return;
    paused_ = false;
    builder->BuildTtsConfig(*shared_.tts, config_request_.data());
    if (!builder->BuildTtsSpeak(text_, speak_request_.data())) return;
    sequencer_.AddStep(SendStep, ISC_TTS_CONFIG_REQ, config_request_.data() + IscHeaderBytes);
    sequencer_.AddStep(ExpectStep, ISC_TTS_CONFIG_RESP, response_.data());
    sequencer_.AddStep(SendStep, ISC_TTS_SPEAK_REQ, speak_request_.data() + IscHeaderBytes);
    sequencer_.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, response_.data());
    // A list that could not even send its first request is over at once.
    sequencer_running_ = sequencer_.Pump() != PumpStopped;
    Refresh();
}

void DemoTtsLogic::SendDirect(std::uint8_t* message) {
    const std::size_t length = ReadU16(message);
    if (shared_.common.link != nullptr) shared_.common.link->Send(message, length);
    shared_.common.builder->FormatTraceLine(message, length, message_text_, true);
    Refresh();
}

void DemoTtsLogic::TtsStop() {
    if (shared_.common.builder == nullptr || shared_.common.transmit_buffer == nullptr) return;
    paused_ = false;
    shared_.common.builder->BuildTtsStop(0, shared_.common.transmit_buffer);
    SendDirect(shared_.common.transmit_buffer);
}

void DemoTtsLogic::Pause() {
    if (shared_.common.builder == nullptr || shared_.common.transmit_buffer == nullptr) return;
    shared_.common.builder->BuildTtsPause(!paused_, shared_.common.transmit_buffer);
    paused_ = !paused_;
    SendDirect(shared_.common.transmit_buffer);
}

void DemoTtsLogic::ClearText() {
    text_.clear();
    if (view_ != nullptr) view_->ShowText(text_);
}

void DemoTtsLogic::Insert(const std::string& entry) {
    text_ += entry;
    if (view_ != nullptr) view_->ShowText(text_);
}

void DemoTtsLogic::LanguageSelected(int position) {
    language_position_ = position;
    if (shared_.tts != nullptr) shared_.tts->SetLanguage(position);
}

void DemoTtsLogic::VoiceSelected(int position) {
    int voice = DemoVoiceFromPosition(position);
    if (voice < 0) {
        if (shared_.common.notifier != nullptr)
            shared_.common.notifier->Notify("Selected voice unsupported. Select from Paul, Harry, Dennis or Wendy",
                                            kApplicationTitle, NoticeIcon::Warning);
        position = 0;
        voice = 0;
    }
    ShowVoice(position);
    if (shared_.tts != nullptr) shared_.tts->SetVoice(voice);
}

void DemoTtsLogic::SampleSelected(int position) {
    selected_sample_ = position >= 0 && static_cast<std::size_t>(position) < samples_.size() ? position : -1;
}

void DemoTtsLogic::OpenFile() {
    UserNotifier* notifier = shared_.common.notifier;
    if (selected_sample_ < 0) {
        if (notifier != nullptr) notifier->Notify(kNoSampleSelectedText, "Warning Message", NoticeIcon::Warning);
        return;
    }
    const std::string path = "playlist/" + samples_[static_cast<std::size_t>(selected_sample_)];
    const std::string fullPath = shared_.common.directory.empty() ? path : shared_.common.directory + "/" + path;
    std::ifstream file(fullPath, std::ios::binary);
    if (!file) {
        const int error = errno;
        if (notifier != nullptr)
            notifier->Notify(OpenFailureText(path, error), kOpenFailureCaption, NoticeIcon::Error);
        return;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    TextDirectives directives;
    const std::size_t textStart = ReadTextDirectives(bytes, directives);

    language_position_ = directives.language;
    if (view_ != nullptr) view_->SelectLanguage(directives.language);
    ShowVoice(DemoPositionFromVoice(directives.voice));
    word_rate_ = directives.word_rate;
    if (shared_.tts != nullptr) {
        shared_.tts->SetLanguage(directives.language);
        shared_.tts->SetVoice(directives.voice);
        shared_.tts->SetParser(directives.parser);
        if (notifier != nullptr) shared_.tts->SetWordRate(directives.word_rate, *notifier);
    }
    text_ = bytes.substr(textStart < bytes.size() ? textStart : bytes.size());
    if (view_ != nullptr) view_->ShowText(text_);
}

bool DemoTtsLogic::OnMessageArrived() {
    // The dialog keeps the shared log up to date itself.
    if (forwarding_) return downloads_.OnMessageArrived();
    bool took = false;
    if (sequencer_running_) {
        // The pump takes every waiting message.
        if (sequencer_.Pump() == PumpStopped) sequencer_running_ = false;
    } else if (shared_.common.link != nullptr && shared_.common.receive_buffer != nullptr) {
        std::size_t length = 0;
        took = shared_.common.link->Receive(shared_.common.receive_buffer, length);
        if (took && shared_.common.builder != nullptr)
            shared_.common.builder->FormatTraceLine(shared_.common.receive_buffer, length, message_text_, false);
    }
    Refresh();
    return took;
}

}  // namespace hostdeck
