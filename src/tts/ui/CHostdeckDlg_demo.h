// The "MULTI-LINGUAL TEXT-TO-SPEECH (TTS)" page of the Demo and Reflash modes:
// five languages, four voices, a text typed or loaded from a sample file, Speak
// through the page's own sequencer, and the firmware download dialog, opened by
// the first activation after Run and by "System Reconfiguration". The behaviour
// lives in DemoTtsLogic; this class builds the widgets and renders it.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "scripts/ui/CDownload_Scripts.h"
#include "shell/page_shared.h"
#include "tts/demo_tts_logic.h"
#include "ui_kit/page_base.h"

namespace hostdeck {

class TtsTextBox;

class CHostdeckDlg_demo : public PageBase, private DemoTtsView {
    Q_OBJECT
public:
    explicit CHostdeckDlg_demo(const PageShared& shared, QWidget* parent = nullptr);

    CDownload_Scripts& DownloadDialog() { return *dialog_; }
    const DemoTtsLogic& Logic() const { return logic_; }

protected:
    void InitPage() override;
    void OnActivate() override;
    bool OnMessageArrived() override;

private:
    void ShowMessageText(const std::string& text) override;
    void ShowText(const std::string& text) override;
    void ShowSampleTexts(const std::vector<std::string>& names, int selected) override;
    void SetOpenFileEnabled(bool enabled) override;
    void SelectVoice(int position) override;
    void SelectLanguage(int position) override;
    void RunDownloadDialog() override;
    bool ForwardToDownloadDialog() override;

    PageShared shared_;
    CDownload_Scripts* dialog_;
    DemoTtsLogic logic_;
    bool updating_ = false;

    TtsTextBox* text_;
    QListWidget* sample_texts_;
    QPushButton* open_file_;
    QListWidget* language_;
    QListWidget* voice_;
    QComboBox* special_;
};

}  // namespace hostdeck
