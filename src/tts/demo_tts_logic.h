// Everything the multi-lingual TTS page of the Demo and Reflash modes does, without
// widgets: five languages, four voices, a text typed or loaded from a sample file,
// Speak as one step list (configuration, then the text) through the page's own
// sequencer, TTS Stop and Pause sent directly, and the firmware download dialog,
// which the page opens on its first activation after Run and on "System
// Reconfiguration", handing it every arriving message while it is open. The text,
// the sample list, the limit and the pause are the shared TtsPageLogic's.
//
// Texts are Windows-1252 bytes, as they go to the chip.
// Threading: user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/host_message_sequencer.h"
#include "protocol/isc_message.h"
#include "tts/tts_page_logic.h"

namespace hostdeck {

class DacSettings;
class MessageChannel;
class ReceiveOwner;
class RequestBuilder;
class SharedMessageLog;
class TtsSettings;
class UserNotifier;

inline constexpr const char* kDemoTtsCaption = "MULTI-LINGUAL TEXT-TO-SPEECH (TTS)";
inline constexpr const char* kDemoSpeakLimitText = kSpeakTooLongText;

inline constexpr const char* kDemoLanguages[] = {"U.S. English", "Castillian Spanish", "French", "German",
                                                 "Latin Spanish"};
inline constexpr const char* kDemoVoices[] = {"Paul", "Harry", "Dennis", "Wendy"};

// Voice number of a position in the four-voice list; -1 outside it.
int DemoVoiceFromPosition(int position);
// Position in the four-voice list of a voice number; -1 for a voice it does not hold.
int DemoPositionFromVoice(int voice);

class DemoTtsView {
public:
    virtual ~DemoTtsView() = default;
    // The "System Messages" box, last line visible.
    virtual void ShowMessageText(const std::string& text) = 0;
    // The text as bytes; CR LF shows as one line break.
    virtual void ShowText(const std::string& text) = 0;
    // The sorted sample text list; selected is an index or -1.
    virtual void ShowSampleTexts(const std::vector<std::string>& names, int selected) = 0;
    virtual void SetOpenFileEnabled(bool enabled) = 0;
    // -1 shows no selection.
    virtual void SelectVoice(int position) = 0;
    virtual void SelectLanguage(int position) = 0;
    // Runs the download dialog modally; returns when it has been closed.
    virtual void RunDownloadDialog() = 0;
    // One "message arrived" notice for the open download dialog; false when no
    // message was left to take.
    virtual bool ForwardToDownloadDialog() = 0;
};

struct DemoTtsShared {
    // TTS record, builder, notifier, transmit buffer and the sample texts' directory.
    TtsPageShared page;
    SharedMessageLog* log = nullptr;
    DacSettings* dac = nullptr;
    MessageBytes* receive_buffer = nullptr;
    MessageChannel* link = nullptr;
};

class DemoTtsLogic : private TtsPageView {
public:
    // Page set-up: fills the sample list from "playlist/*.txt" and sets the TTS and
    // DAC defaults. The page sets up its download dialog itself.
    void Initialise(const DemoTtsShared& shared, DemoTtsView* view);
    // The page became the active tab. True when this is the first demo page to
    // become active after Run (the builder's evaluation flag was clear; it is set
    // now): the page then opens the download dialog by itself, once the page is on
    // screen, with SystemReconfiguration().
    bool Activate(ReceiveOwner* owner);
    void SystemReconfiguration();

    // The user edited the text (Windows-1252 bytes, typed line breaks CR LF).
    void SetText(const std::string& text) { page_.TextTyped(text); }
    void Speak();
    void TtsStop() { page_.Stop(); }
    void Pause() { page_.TogglePause(); }
    void ClearText() { page_.ClearText(); }
    void Insert(const std::string& entry) { page_.Insert(entry); }
    void LanguageSelected(int position);
    void VoiceSelected(int position);
    void SampleSelected(int position) { page_.SampleSelected(position); }
    void OpenFile() { page_.OpenSample(); }
    // One "message arrived" notice; false when no message was left to take.
    bool OnMessageArrived();

    const std::string& Text() const { return page_.Text(); }
    const std::string& MessageText() const { return message_text_; }
    bool Forwarding() const { return forwarding_; }
    bool SequencerRunning() const { return sequencer_running_; }
    bool Paused() const { return page_.Paused(); }
    int WordRate() const { return word_rate_; }
    int VoicePosition() const { return voice_position_; }
    int LanguagePosition() const { return language_position_; }
    const std::vector<std::string>& SampleTexts() const { return page_.SampleTexts(); }
    int SelectedSample() const { return page_.SelectedSample(); }

private:
    // TtsPageView of the shared page logic.
    void SendRequest(const std::uint8_t* message) override;
    void ShowText(const std::string& bytes) override;
    void ShowSampleTexts(const std::vector<std::string>& names, int selected) override;
    void SetOpenFileEnabled(bool enabled) override;
    void ShowDirectives(const TextDirectives& directives) override;

    void Refresh();
    void Bind();
    void ShowVoicePosition(int position);

    TtsPageLogic page_;
    DemoTtsShared shared_;
    DemoTtsView* view_ = nullptr;
    HostMessageSequencer sequencer_;
    bool sequencer_running_ = false;
    bool forwarding_ = false;
    std::string message_text_;
    int word_rate_ = 200;
    int voice_position_ = 0;
    int language_position_ = 0;
    std::array<std::uint8_t, MaxMessageBytes> sequencer_buffer_{};
    std::array<std::uint8_t, MaxMessageBytes> config_request_{};
    std::array<std::uint8_t, MaxMessageBytes> speak_request_{};
    std::array<std::uint8_t, kMaxPayloadBytes> response_{};
};

}  // namespace hostdeck
