// The " TTS" page: type or load text, choose language, voice, parser and word
// rate, and have the chip speak it; custom voices from speaker definition files.
// Every action is one request sent straight through the link; whatever comes
// back is only traced (and unlocks the tabs locked while speaking).
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "shell/ui/page_base.h"
#include "shell/ui/page_shared.h"

namespace hostdeck {

class CHostdeckDlg : public PageBase {
    Q_OBJECT
public:
    explicit CHostdeckDlg(const PageShared& shared, QWidget* parent = nullptr);

    bool Paused() const { return paused_; }

protected:
    void InitPage() override;
    bool OnMessageArrived() override;

private:
    void SendBuilt();
    void SetTabsLocked(bool locked);
    void ShowText(const QString& text);
    std::string TextBytes() const;  // the text as sent: Windows-1252, CR LF line ends

    void OnSpeak();
    void OnStop();
    void OnReset();
    void OnPause();
    void OnTtsConfig();
    void OnWordRateEdited();
    void OnOpenFile();
    void OnInsert();
    void OnSelectCustomVoice();

    PageShared shared_;
    bool paused_ = false;

    QComboBox* language_;
    QComboBox* voice_;
    QComboBox* parser_;
    QComboBox* sample_rate_;
    QLineEdit* word_rate_;
    QComboBox* custom_voice_;
    QPushButton* select_custom_voice_;
    QPlainTextEdit* text_;
    QComboBox* sample_texts_;
    QPushButton* open_file_;
    QComboBox* special_;
    QToolButton* speak_;
    QToolButton* pause_;
    QToolButton* stop_;
};

}  // namespace hostdeck
