/*
 * Qt page for the TTS features. It builds the settings row, the text input group, the transport
 * buttons and the log, and it implements TtsPageView so that TtsPageLogic can drive it. Button
 * clicks call into logic_, while combo box activations and word rate edits write straight to the
 * shared TTS settings record. InitPage must run before use: it lets the logic fill the lists and
 * defaults through the view callbacks, then fixes the special character and sample rate
 * selections.
 */
#include "tts/ui/CHostdeckDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "chip/tts_settings.h"
#include "platform/user_notifier.h"
#include "shell/startup_logic.h"
#include "tts/ui/tts_text_box.h"
#include "ui_kit/disable_tab_ctrl.h"
#include "ui_kit/widget_helpers.h"
#include "ui_kit/windows1252.h"

namespace hostdeck {
CHostdeckDlg::CHostdeckDlg(const PageShared& shared, QWidget* parent)
    : PageBase(QString::fromLatin1(PageCaption(PageKind::HostdeckDlg)), *shared.log, shared.link, parent),
      shared_(shared) {
    setObjectName("CHostdeckDlg");
    auto* root = new QVBoxLayout(this);

    auto* settings = new QGridLayout;
    language_ = MakeList("language");
    // The list order is the index the settings record receives; index 0 matches the default
    // language in TextDirectives.
    for (const char* item : {"U.S. English", "Castillian Spanish", "French", "German", "Latin Spanish"})
        language_->addItem(QString::fromLatin1(item));
    voice_ = MakeList("voice");
    // CUSTOM is at index 9, matching kCustomVoicePosition, which SelectCustomVoice passes to
    // ShowVoice.
    for (const char* item : {"Paul", "Harry", "Betty", "Ursula", "Dennis", "Kit", "Frank", "Rita", "Wendy", "CUSTOM"})
        voice_->addItem(QString::fromLatin1(item));
    parser_ = MakeList("parser");
    parser_->addItem(QStringLiteral("DECtalk(R)"));
    // KORVA is at index 1, matching the default parser in TextDirectives.
    parser_->addItem(QStringLiteral("KORVA"));
    sample_rate_ = MakeList("sampleRate");
    sample_rate_->addItem(QStringLiteral("8kHz"));
    sample_rate_->addItem(QStringLiteral("11kHz"));
    // Sorting by text puts "11kHz" before "8kHz", because '1' orders before '8', so selection 0 is
    // 11kHz.
    sample_rate_->model()->sort(0);
    word_rate_ = new QLineEdit;
    word_rate_->setObjectName("wordRate");
    // The validator only limits the text to integers; whether a rate is accepted is left to the
    // record.
    word_rate_->setValidator(new QIntValidator(word_rate_));
    word_rate_->setMaximumWidth(80);
    auto* ttsConfig = MakeButton("TTS Config", "ttsConfig");
    auto* ttsReset = MakeButton("TTS Reset", "ttsReset");
    custom_voice_ = MakeList("customVoice");
    select_custom_voice_ = MakeButton("Select Custom Voice", "selectCustomVoice");
    settings->addWidget(new QLabel(QStringLiteral("Language")), 0, 0);
    settings->addWidget(language_, 0, 1);
    settings->addWidget(new QLabel(QStringLiteral("Voice")), 0, 2);
    settings->addWidget(voice_, 0, 3);
    settings->addWidget(new QLabel(QStringLiteral("Parser")), 0, 4);
    settings->addWidget(parser_, 0, 5);
    settings->addWidget(new QLabel(QStringLiteral("Sample Freq.")), 1, 0);
    settings->addWidget(sample_rate_, 1, 1);
    settings->addWidget(new QLabel(QStringLiteral("Word rate")), 1, 2);
    settings->addWidget(word_rate_, 1, 3);
    settings->addWidget(ttsConfig, 1, 4);
    settings->addWidget(ttsReset, 1, 5);
    settings->addWidget(custom_voice_, 2, 0, 1, 4);
    settings->addWidget(select_custom_voice_, 2, 4, 1, 2);
    root->addLayout(settings);

    auto* input = new QGroupBox(QStringLiteral("Text Input for TTS"));
    auto* inputLayout = new QGridLayout(input);
    inputLayout->addWidget(new QLabel(QStringLiteral("max 1000 chars.")), 0, 0, 1, 4);
    // Every edit hands the whole text back to the logic as bytes, replacing any text a file
    // loaded.
    text_ = new TtsTextBox([this](const std::string& typed) { logic_.TextTyped(typed); });
    text_->setObjectName("ttsText");
    inputLayout->addWidget(text_, 1, 0, 1, 4);
    sample_texts_ = MakeList("sampleTexts");
    open_file_ = MakeButton("Open File", "openFile");
    auto* clear = MakeButton("Clear Text", "clearText");
    special_ = MakeList("specialCharacters");
    // The list shows decoded characters, while Insert appends the raw entry at the same index.
    for (const char* entry : kSpecialCharacters) special_->addItem(FromWindows1252(entry));
    auto* insert = MakeButton("Insert", "insert");
    inputLayout->addWidget(sample_texts_, 2, 0);
    inputLayout->addWidget(open_file_, 2, 1);
    inputLayout->addWidget(clear, 2, 2);
    inputLayout->addWidget(special_, 3, 0);
    inputLayout->addWidget(insert, 3, 1);
    root->addWidget(input, 2);

    auto* transport = new QHBoxLayout;
    speak_ = MakePictureButton("Speak", "speak", QStyle::SP_MediaPlay, style());
    pause_ = MakePictureButton("Pause", "pause", QStyle::SP_MediaPause, style());
    stop_ = MakePictureButton("TTS Stop", "ttsStop", QStyle::SP_MediaStop, style());
    transport->addStretch();
    transport->addWidget(speak_);
    transport->addWidget(pause_);
    transport->addWidget(stop_);
    transport->addStretch();
    root->addLayout(transport);
    root->addWidget(MakeLogGroup(), 1);

    connect(speak_, &QToolButton::clicked, this, [this] { logic_.Speak(); });
    connect(stop_, &QToolButton::clicked, this, [this] { logic_.Stop(); });
    connect(pause_, &QToolButton::clicked, this, [this] { logic_.TogglePause(); });
    connect(ttsReset, &QPushButton::clicked, this, [this] { logic_.Reset(); });
    connect(ttsConfig, &QPushButton::clicked, this, [this] { logic_.SendConfig(); });
    // activated fires only for user choices, so the indexes ShowDirectives sets do not write back
    // into the record.
    connect(language_, &QComboBox::activated, this, [this](int p) { shared_.tts->SetLanguage(p); });
    connect(voice_, &QComboBox::activated, this, [this](int p) { shared_.tts->SetVoice(p); });
    connect(parser_, &QComboBox::activated, this, [this](int p) {
        // Only the two listed parsers reach the record.
        if (p == 0 || p == 1) shared_.tts->SetParser(static_cast<std::uint8_t>(p));
    });
    connect(sample_rate_, &QComboBox::activated, this, [this](int p) { shared_.tts->SetSampleRateSelection(p); });
    connect(word_rate_, &QLineEdit::editingFinished, this, &CHostdeckDlg::OnWordRateEdited);
    connect(clear, &QPushButton::clicked, this, [this] { logic_.ClearText(); });
    connect(insert, &QPushButton::clicked, this, [this] {
        // currentIndex is -1 when nothing is selected; any other index matches kSpecialCharacters,
        // because the list was filled from it.
        if (special_->currentIndex() >= 0) logic_.Insert(kSpecialCharacters[special_->currentIndex()]);
    });
    connect(sample_texts_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // updating_ suppresses the index changes that ShowSampleTexts causes while rebuilding the
        // list, so the -1 from clear does not overwrite the logic's selection.
        if (!updating_) logic_.SampleSelected(index);
    });
    connect(open_file_, &QPushButton::clicked, this, [this] { logic_.OpenSample(); });
    connect(select_custom_voice_, &QPushButton::clicked, this,
            [this] { logic_.SelectCustomVoice(custom_voice_->currentIndex()); });
}

void CHostdeckDlg::InitPage() {
    logic_.Initialise(shared_, this);
    // Initialise calls back into this dialog's view methods before these selections are fixed.
    special_->setCurrentIndex(0);
    sample_rate_->setCurrentIndex(0);
    // The sample rate stays at the selection Initialise gave the record.
    sample_rate_->setEnabled(false);
}

void CHostdeckDlg::ShowText(const std::string& bytes) { text_->ShowBytes(bytes); }

void CHostdeckDlg::ShowSampleTexts(const std::vector<std::string>& names, int selected) {
    updating_ = true;
    sample_texts_->clear();
    for (const std::string& name : names) sample_texts_->addItem(QString::fromStdString(name));
    // A selected value of -1 leaves no item current.
    sample_texts_->setCurrentIndex(selected);
    updating_ = false;
}

void CHostdeckDlg::ShowSpeakerFiles(const std::vector<std::string>& names) {
    custom_voice_->clear();
    for (const std::string& name : names) custom_voice_->addItem(QString::fromStdString(name));
    custom_voice_->setEnabled(!names.empty());
    select_custom_voice_->setEnabled(!names.empty());
    // On an empty list index 0 does not exist, so the combo box stays at -1.
    custom_voice_->setCurrentIndex(0);
}

void CHostdeckDlg::ShowDirectives(const TextDirectives& directives) {
    language_->setCurrentIndex(directives.language);
    voice_->setCurrentIndex(directives.voice);
    parser_->setCurrentIndex(directives.parser);
    // The word rate is shown even when the record refused it.
    word_rate_->setText(QString::number(directives.word_rate));
}

void CHostdeckDlg::SetTabsLocked(bool locked) {
    if (!shared_.tabs) return;
    for (int index : kTabsLockedWhileSpeaking) {
        // Indexes beyond the tab count are skipped; tab 1 is not in the list and stays enabled.
        if (index < shared_.tabs->count()) shared_.tabs->EnableTab(index, !locked);
    }
}

void CHostdeckDlg::OnWordRateEdited() {
    bool ok = false;
    const int rate = word_rate_->text().toInt(&ok);
    // Empty or non-numeric text is ignored; the record may still refuse a number and show its own
    // box.
    if (ok) shared_.tts->SetWordRate(rate, *shared_.notifier);
}

bool CHostdeckDlg::OnMessageArrived() {
    // The tabs unlock only for a message that ReceiveAndTrace accepts; a false return leaves them
    // locked.
    if (!ReceiveAndTrace(*shared_.receive_buffer)) return false;
    logic_.MessageArrived();
    return true;
}

}  // namespace hostdeck
