/*
 * Implements the demo TTS page logic. Text editing, sample files, Stop and Pause go through the
 * embedded TtsPageLogic, which calls back through the private TtsPageView methods. Speak queues a
 * config-then-speak step list on the page's own HostMessageSequencer. Messages sent through
 * SendRequest or taken by OnMessageArrived are formatted into message_text_, stored in the shared
 * log and shown. Activate comes before Speak or message handling, since it registers the receive
 * owner and binds and initialises the sequencer; SystemReconfiguration diverts arriving messages
 * to the download dialog while it is open.
 */
#include "tts/demo_tts_logic.h"

#include "chip/audio_settings.h"
#include "chip/request_builder.h"
#include "link/message_channel.h"
#include "link/trace.h"
#include "platform/user_notifier.h"
#include "protocol/message_ids.h"
// The first-activation rule is shared with the download dialog's other owner pages.
#include "chip/tts_settings.h"
#include "scripts/download_scripts_logic.h"

namespace hostdeck {
namespace {

// Voice number for each list position: position 2 gives voice 4, and voice 3 has no position.
constexpr int kVoiceNumbers[] = {0, 1, 4, 8};

}  // namespace

int DemoVoiceFromPosition(int position) { return position >= 0 && position < 4 ? kVoiceNumbers[position] : -1; }

int DemoPositionFromVoice(int voice) {
    for (int i = 0; i < 4; ++i)
        if (kVoiceNumbers[i] == voice) return i;
    return -1;
}

void DemoTtsLogic::Initialise(const PageShared& shared, DemoTtsView* view) {
    shared_ = shared;
    view_ = view;
    page_.Initialise(shared_, this);

    // Written on every Initialise into the DAC record the whole program shares, so these defaults
    // replace whatever another page left there.
    if (DacSettings* dac = shared_.dac) {
        dac->set_gain(0);
        dac->set_clock_source(0);
        dac->set_sample_rate(9);
        dac->set_routing(0);
        dac->set_amplifier_from_selection(1);  // line out
    }
}

void DemoTtsLogic::ShowVoicePosition(int position) {
    voice_position_ = position;
    if (view_ != nullptr) view_->SelectVoice(position);
}

void DemoTtsLogic::Refresh() {
    if (shared_.log != nullptr) shared_.log->Store(message_text_);
    if (view_ != nullptr) view_->ShowMessageText(message_text_);
}

void DemoTtsLogic::Bind() { BindSequencerIo(shared_.link, &message_text_, shared_.builder); }

bool DemoTtsLogic::Activate(ReceiveOwner* owner) {
    // The owner is registered first, so messages arriving from now on reach this page. The
    // sequencer is then rebound and reset, and message_text_ resumes from the shared log so the
    // box continues the Run's history.
    if (shared_.link != nullptr) shared_.link->SetReceiveOwner(owner);
    Bind();
    sequencer_.InitSequencer(sequencer_buffer_.data());
    message_text_ = shared_.log != nullptr ? shared_.log->Text() : std::string();
    Refresh();
    // With no builder this is never reported as the first activation.
    return shared_.builder != nullptr && ClaimFirstDemoActivation(*shared_.builder);
}

void DemoTtsLogic::SystemReconfiguration() {
    // While true, OnMessageArrived hands each notice to the dialog. RunDownloadDialog is modal, so
    // the flag covers exactly the time the dialog is open.
    forwarding_ = true;
    if (view_ != nullptr) view_->RunDownloadDialog();
    forwarding_ = false;
    // The dialog bound the sequencer to its own text and wrote the shared log:
    // take both back so this page's traces and box carry on from there.
    Bind();
    message_text_ = shared_.log != nullptr ? shared_.log->Text() : std::string();
    Refresh();
}

void DemoTtsLogic::Speak() {
    // The previous list is dropped first, so a Speak refused by PrepareSpeak or by the builder
    // queues nothing.
    sequencer_.ClearSteps();
    if (!page_.PrepareSpeak()) return;
    RequestBuilder* builder = shared_.builder;
    if (builder == nullptr || shared_.tts == nullptr) return;
    builder->BuildTtsConfig(*shared_.tts, config_request_);
    if (!builder->BuildTtsSpeak(page_.Text(), speak_request_)) return;
    // Send steps take the payload past the header, and both expect steps write into the same
    // response_ buffer.
    sequencer_.AddStep(SendStep, ISC_TTS_CONFIG_REQ, config_request_.data() + IscHeaderBytes);
    sequencer_.AddStep(ExpectStep, ISC_TTS_CONFIG_RESP, response_.data());
    sequencer_.AddStep(SendStep, ISC_TTS_SPEAK_REQ, speak_request_.data() + IscHeaderBytes);
    sequencer_.AddStep(ExpectStep, ISC_TTS_SPEAK_RESP, response_.data());
    // A list that could not even send its first request is over at once.
    sequencer_running_ = sequencer_.Pump() != PumpStopped;
    Refresh();
}

void DemoTtsLogic::SendRequest(const std::uint8_t* message) {
    // The message's first two bytes give its total length, which both Send and the trace line use.
    const std::size_t length = ReadU16(message);
    if (shared_.link != nullptr) shared_.link->Send(message, length);
    // true marks the trace line as outgoing; OnMessageArrived passes false for received messages.
    if (shared_.builder != nullptr) shared_.builder->FormatTraceLine(message, length, message_text_, true);
    Refresh();
}

void DemoTtsLogic::ShowText(const std::string& bytes) {
    if (view_ != nullptr) view_->ShowText(bytes);
}

void DemoTtsLogic::ShowSampleTexts(const std::vector<std::string>& names, int selected) {
    if (view_ != nullptr) view_->ShowSampleTexts(names, selected);
}

void DemoTtsLogic::SetOpenFileEnabled(bool enabled) {
    if (view_ != nullptr) view_->SetOpenFileEnabled(enabled);
}

void DemoTtsLogic::ShowDirectives(const TextDirectives& directives) {
    language_position_ = directives.language;
    if (view_ != nullptr) view_->SelectLanguage(directives.language);
    // A voice the four-voice list does not hold shows no selection.
    ShowVoicePosition(DemoPositionFromVoice(directives.voice));
    word_rate_ = directives.word_rate;
}

void DemoTtsLogic::LanguageSelected(int position) {
    language_position_ = position;
    if (shared_.tts != nullptr) shared_.tts->SetLanguage(position);
}

void DemoTtsLogic::VoiceSelected(int position) {
    int voice = DemoVoiceFromPosition(position);
    // A position outside the four-voice list warns, then falls back to position 0 and voice 0, so
    // the view and the TTS record agree.
    if (voice < 0) {
        if (shared_.notifier != nullptr)
            shared_.notifier->Notify("Selected voice unsupported. Select from Paul, Harry, Dennis or Wendy",
                                     kApplicationTitle, NoticeIcon::Warning);
        position = 0;
        voice = 0;
    }
    ShowVoicePosition(position);
    if (shared_.tts != nullptr) shared_.tts->SetVoice(voice);
}

bool DemoTtsLogic::OnMessageArrived() {
    // The dialog keeps the shared log up to date itself.
    if (forwarding_) return view_ != nullptr && view_->ForwardToDownloadDialog();
    bool took = false;
    if (sequencer_running_) {
        // The pump takes every waiting message.
        if (sequencer_.Pump() == PumpStopped) sequencer_running_ = false;
    } else if (shared_.link != nullptr && shared_.receive_buffer != nullptr) {
        // With no list running, the page takes one message itself and traces it as incoming. When
        // the pump handles messages, took stays false.
        std::size_t length = 0;
        took = shared_.link->Receive(*shared_.receive_buffer, length);
        if (took && shared_.builder != nullptr)
            shared_.builder->FormatTraceLine(shared_.receive_buffer->data(), length, message_text_, false);
    }
    Refresh();
    return took;
}

}  // namespace hostdeck
