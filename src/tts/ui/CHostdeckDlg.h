// The " TTS" page: type or load text, choose language, voice, parser and word
// rate, and have the chip speak it; custom voices from speaker definition files.
// Every action is one request sent straight through the link; whatever comes
// back is only traced (and unlocks the tabs locked while speaking). The behaviour
// lives in TtsPageLogic; this class builds the widgets and renders it.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "shell/page_shared.h"
#include "tts/tts_page_logic.h"
#include "ui_kit/page_base.h"

namespace hostdeck {

class TtsTextBox;

class CHostdeckDlg : public PageBase, private TtsPageView {
    Q_OBJECT
public:
    explicit CHostdeckDlg(const PageShared& shared, QWidget* parent = nullptr);

    bool Paused() const { return logic_.Paused(); }
    const TtsPageLogic& Logic() const { return logic_; }

protected:
    void InitPage() override;
    bool OnMessageArrived() override;

private:
    // TtsPageView
    void SendRequest(const std::uint8_t* message) override { SendAndTrace(message); }
    void ShowText(const std::string& bytes) override;
    void ShowSampleTexts(const std::vector<std::string>& names, int selected) override;
    void SetOpenFileEnabled(bool enabled) override { open_file_->setEnabled(enabled); }
    void ShowDirectives(const TextDirectives& directives) override;
    void SetTabsLocked(bool locked) override;
    void ShowSpeakerFiles(const std::vector<std::string>& names) override;
    void ShowVoice(int voice) override { voice_->setCurrentIndex(voice); }

    void OnWordRateEdited();

    PageShared shared_;
    TtsPageLogic logic_;
    bool updating_ = false;

    QComboBox* language_;
    QComboBox* voice_;
    QComboBox* parser_;
    QComboBox* sample_rate_;
    QLineEdit* word_rate_;
    QComboBox* custom_voice_;
    QPushButton* select_custom_voice_;
    TtsTextBox* text_;
    QComboBox* sample_texts_;
    QPushButton* open_file_;
    QComboBox* special_;
    QToolButton* speak_;
    QToolButton* pause_;
    QToolButton* stop_;
};

}  // namespace hostdeck
