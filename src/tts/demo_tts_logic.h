// Everything the multi-lingual TTS page of the Demo and Reflash modes does, without
// widgets: five languages, four voices, a text typed or loaded from a sample file,
// Speak as one step list (configuration, then the text) through the page's own
// sequencer, TTS Stop and Pause sent directly, and the firmware download dialog,
// which the page opens on its first activation after Run and on "System
// Reconfiguration", handing it every arriving message while it is open.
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
#include "scripts/download_scripts_logic.h"

namespace hostdeck {

class ReceiveOwner;
class TtsSettings;

inline constexpr const char* kDemoTtsCaption = "MULTI-LINGUAL TEXT-TO-SPEECH (TTS)";
inline constexpr std::size_t kDemoMaxSpeakChars = 999;
inline constexpr const char* kDemoSpeakLimitText =
    "You have exceeded the recommended limit of 1000 chars. Please reduce the text and try again";
inline constexpr const char* kNoSampleTextsText = "No .txt sample text files found in same directory as executable";
inline constexpr const char* kNoSampleSelectedText = "No sample text file is selected.";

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
    virtual void ShowText(const std::string& text) = 0;
    // The sorted sample text list; selected is an index or -1.
    virtual void ShowSampleTexts(const std::vector<std::string>& names, int selected) = 0;
    virtual void SetOpenFileEnabled(bool enabled) = 0;
    // -1 shows no selection.
    virtual void SelectVoice(int position) = 0;
    virtual void SelectLanguage(int position) = 0;
    // Runs the download dialog modally; returns when it has been closed.
    virtual void RunDownloadDialog() = 0;
};

struct DemoTtsShared {
    // Link, log, builder, settings and buffers, also handed on to the download dialog.
    DownloadScriptsShared common;
    TtsSettings* tts = nullptr;
};

class DemoTtsLogic {
public:
    explicit DemoTtsLogic(DownloadScriptsLogic& downloads) : downloads_(downloads) {}

    // Page set-up: hands the shared objects on to the download dialog, fills the
    // sample list from "playlist/*.txt", and sets the TTS and DAC defaults.
    void Initialise(const DemoTtsShared& shared, DemoTtsView* view);
    // The page became the active tab. True when this is the first demo page to
    // become active after Run (the builder's evaluation flag was clear; it is set
    // now): the page then opens the download dialog by itself, once the page is on
    // screen, with SystemReconfiguration().
    bool Activate(ReceiveOwner* owner);
    void SystemReconfiguration();

    // The user edited the text (Windows-1252 bytes).
    void SetText(const std::string& text) { text_ = text; }
    void Speak();
    void TtsStop();
    void Pause();
    void ClearText();
    void Insert(const std::string& entry);
    void LanguageSelected(int position);
    void VoiceSelected(int position);
    void SampleSelected(int position);
    void OpenFile();
    // One "message arrived" notice; false when no message was left to take.
    bool OnMessageArrived();

    const std::string& Text() const { return text_; }
    const std::string& MessageText() const { return message_text_; }
    bool Forwarding() const { return forwarding_; }
    bool SequencerRunning() const { return sequencer_running_; }
    bool Paused() const { return paused_; }
    int WordRate() const { return word_rate_; }
    int VoicePosition() const { return voice_position_; }
    int LanguagePosition() const { return language_position_; }
    const std::vector<std::string>& SampleTexts() const { return samples_; }
    int SelectedSample() const { return selected_sample_; }

private:
    void Refresh();
    void Bind();
    void SendDirect(std::uint8_t* message);
    void ShowVoice(int position);

    DownloadScriptsLogic& downloads_;
    DemoTtsShared shared_;
    DemoTtsView* view_ = nullptr;
    HostMessageSequencer sequencer_;
    bool sequencer_running_ = false;
    bool forwarding_ = false;
    bool paused_ = false;
    std::string text_;
    std::string message_text_;
    int word_rate_ = 200;
    int voice_position_ = 0;
    int language_position_ = 0;
    std::vector<std::string> samples_;
    int selected_sample_ = -1;
    std::array<std::uint8_t, MaxMessageBytes> sequencer_buffer_{};
    std::array<std::uint8_t, MaxMessageBytes> config_request_{};
    std::array<std::uint8_t, MaxMessageBytes> speak_request_{};
    std::array<std::uint8_t, kMaxPayloadBytes> response_{};
};

}  // namespace hostdeck
