// What both TTS pages do, without widgets: the sample text list and "Open File"
// with its "%" directives, the text that Speak sends, the speak limit, Pause as a
// toggle, TTS Stop and Reset, the TTS configuration, and a custom voice from a
// speaker definition file. The " TTS" page uses it directly; the multi-lingual
// page (DemoTtsLogic) wraps it with its own sequencer and voice list.
//
// The text is kept as the bytes that go out: a loaded file's bytes after its
// directives, unchanged (line ends and every 0x80-0xFF byte as in the file), until
// the user edits the text; then the page hands over the edited text, its typed line
// breaks CR LF. Insert appends to those bytes.
//
// Threading: user-interface thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/isc_message.h"
#include "shell/page_shared.h"
#include "tts/speak_text.h"

namespace hostdeck {

class RequestBuilder;
class TtsSettings;
class UserNotifier;

// While the chip speaks the user stays on the TTS page: these tabs are locked.
inline constexpr std::array<int, 6> kTabsLockedWhileSpeaking = {0, 2, 3, 4, 5, 6};
inline constexpr int kCustomVoicePosition = 9;
inline constexpr const char* kNoSampleTextsText = "No .txt sample text files found in same directory as executable";
inline constexpr const char* kNoSampleSelectedText = "No sample text file is selected.";
inline constexpr const char* kNoSpeakerFileSelectedText = "No speaker definition file is selected.";
inline constexpr const char* kSelectCustomVoiceText = "Please ensure that CUSTOM is selected on the Voice Menu";

// Special characters of the Insert list, as Windows-1252 bytes, in list order.
inline constexpr std::array<const char*, 54> kSpecialCharacters = {
    "\xE1", "\xE2",  "\xE0", "\xE4", "\xE7", "\xE9", "\xE8", "\xEA", "\xEB", "\xED", "\xEE",  "\xEF", "\xF1", "\xF3",
    "\xF4", "\xF6 ", "\xDF", "\xFA", "\xFC", "\xF9", "\xFB", "\xBF", "\xA1", "\xC1", "\xC2",  "\xC0", "\xC4", "\xC7",
    "\xC9", "\xC8",  "\xCA", "\xCB", "\xCD", "\xCE", "\xCF", "\xD1", "\xD3", "\xD4", "\xD6",  "\xDA", "\xDC", "\xD9",
    "\xDB", "\\/",   "/\\",  "<<",   ">>",   "__",   "##",   "..",   ";-)",  ":o)",  "@@:-)", "~:-)"};

// Speaker parameters as the request carries them: little-endian 16-bit words, an
// odd last byte in the low half of a last word.
std::vector<std::uint16_t> PackSpeakerParameters(const std::vector<std::uint8_t>& data);

// Sample text names sorted by name, ignoring letter case (then byte order), so the
// list does not depend on the file system's enumeration order.
std::vector<std::string> SortedSampleTexts(const std::string& directory);

class TtsPageView {
public:
    virtual ~TtsPageView() = default;
    // Sends one whole message (its length from its length field) and traces it.
    virtual void SendRequest(const std::uint8_t* message) = 0;
    // The text as bytes; the page shows CR LF as one line break.
    virtual void ShowText(const std::string& bytes) = 0;
    // selected is an index into names or -1.
    virtual void ShowSampleTexts(const std::vector<std::string>& names, int selected) = 0;
    virtual void SetOpenFileEnabled(bool enabled) = 0;
    // Language, voice, parser and word rate as a file chose them (or the page's
    // defaults); the word rate is shown even when the record refused it.
    virtual void ShowDirectives(const TextDirectives& directives) = 0;
    // Only the " TTS" page locks tabs, lists speaker definition files and has the
    // CUSTOM voice.
    virtual void SetTabsLocked(bool /*locked*/) {}
    virtual void ShowSpeakerFiles(const std::vector<std::string>& /*names*/) {}
    virtual void ShowVoice(int /*voice*/) {}
};

class TtsPageLogic {
public:
    // Page set-up: lists the sample texts (the second one selected, with a single
    // one that one; none: a warning and "Open File" disabled) and the speaker
    // definition files, clears the text and pause, and sets the TTS defaults.
    void Initialise(const PageShared& shared, TtsPageView* view);

    // The user edited the text: bytes is the whole edited text.
    void TextTyped(const std::string& bytes) { text_ = bytes; }
    void Insert(const std::string& entry);
    void ClearText();
    void SampleSelected(int position);
    // Opens the selected sample text, applies its directives and shows its text.
    void OpenSample();

    // The speak request may go out: the text is within the limit (else the box).
    // Clears the pause.
    bool PrepareSpeak();
    // PrepareSpeak, then the speak request alone; the tabs stay locked until the
    // chip answers (MessageArrived).
    void Speak();
    // Pause and resume alternate; Speak, Stop and Reset start over with pause.
    void TogglePause();
    void Stop();
    void Reset();
    void SendConfig();
    // Selects the CUSTOM voice (sending the configuration and reminding the user
    // once) unless it is selected, then sends the speaker definitions of the file at
    // `position` in the listed files. The listed name is opened as it was read from
    // the directory, so a name that is not UTF-8 opens too.
    void SelectCustomVoice(int position);
    // Whatever the chip answers ends the wait that locked the tabs.
    void MessageArrived();

    const std::string& Text() const { return text_; }
    bool Paused() const { return paused_; }
    bool TabsLocked() const { return tabs_locked_; }
    const std::vector<std::string>& SampleTexts() const { return samples_; }
    const std::vector<std::string>& SpeakerFiles() const { return speakers_; }
    int SelectedSample() const { return selected_sample_; }

private:
    bool CanSend() const;
    void SendBuilt();
    void LockTabs(bool locked);
    std::string PathOf(const std::string& name) const;

    PageShared shared_;
    TtsPageView* view_ = nullptr;
    std::string text_;
    bool paused_ = false;
    bool tabs_locked_ = false;
    std::vector<std::string> samples_;
    int selected_sample_ = -1;
    std::vector<std::string> speakers_;
};

}  // namespace hostdeck
