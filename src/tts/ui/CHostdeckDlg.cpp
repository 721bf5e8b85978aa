#include "tts/ui/CHostdeckDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "link/host_files.h"
#include "link/request_builder.h"
#include "link/user_notifier.h"
#include "shell/ui/disable_tab_ctrl.h"
#include "shell/ui/windows1252.h"
#include "tts/speaker_definition_file.h"
#include "tts/text_directives.h"
#include "tts/tts_page_logic.h"
#include "tts/tts_settings.h"
#include "shell/startup_logic.h"
#include "shell/ui/widget_helpers.h"

namespace hostdeck {
CHostdeckDlg::CHostdeckDlg(const PageShared& shared, QWidget* parent)
    : PageBase(QString::fromLatin1(PageCaption(PageKind::HostdeckDlg)), *shared.log, shared.link, parent), shared_(shared) {
    setObjectName("CHostdeckDlg");
    auto* root = new QVBoxLayout(this);

    auto* settings = new QGridLayout;
    language_ = MakeList("language");
    for (const char* item : {"U.S. English", "Castillian Spanish", "French", "German", "Latin Spanish"})
        language_->addItem(QString::fromLatin1(item));
    voice_ = MakeList("voice");
    for (const char* item : {"Paul", "Harry", "Betty", "Ursula", "Dennis", "Kit", "Frank", "Rita", "Wendy", "CUSTOM"})
        voice_->addItem(QString::fromLatin1(item));
    parser_ = MakeList("parser");
    parser_->addItem(QStringLiteral("DECtalk(R)"));
    parser_->addItem(QStringLiteral("KORVA"));
    sample_rate_ = MakeList("sampleRate");
    sample_rate_->addItem(QStringLiteral("8kHz"));
    sample_rate_->addItem(QStringLiteral("11kHz"));
    sample_rate_->model()->sort(0);
    word_rate_ = new QLineEdit;
    word_rate_->setObjectName("wordRate");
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
    text_ = new QPlainTextEdit;
    text_->setObjectName("ttsText");
    inputLayout->addWidget(text_, 1, 0, 1, 4);
    sample_texts_ = MakeList("sampleTexts");
    open_file_ = MakeButton("Open File", "openFile");
    auto* clear = MakeButton("Clear Text", "clearText");
    special_ = MakeList("specialCharacters");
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

    connect(speak_, &QToolButton::clicked, this, &CHostdeckDlg::OnSpeak);
    connect(stop_, &QToolButton::clicked, this, &CHostdeckDlg::OnStop);
    connect(pause_, &QToolButton::clicked, this, &CHostdeckDlg::OnPause);
    connect(ttsReset, &QPushButton::clicked, this, &CHostdeckDlg::OnReset);
    connect(ttsConfig, &QPushButton::clicked, this, &CHostdeckDlg::OnTtsConfig);
    connect(language_, &QComboBox::activated, this, [this](int p) { shared_.tts->SetLanguage(p); });
    connect(voice_, &QComboBox::activated, this, [this](int p) { shared_.tts->SetVoice(p); });
    connect(parser_, &QComboBox::activated, this, [this](int p) {
        if (p == 0 || p == 1) shared_.tts->SetParser(static_cast<std::uint8_t>(p));
    });
    connect(sample_rate_, &QComboBox::activated, this, [this](int p) { shared_.tts->SetSampleRateSelection(p); });
    connect(word_rate_, &QLineEdit::editingFinished, this, &CHostdeckDlg::OnWordRateEdited);
    connect(clear, &QPushButton::clicked, this, [this] { text_->clear(); });
    connect(insert, &QPushButton::clicked, this, &CHostdeckDlg::OnInsert);
    connect(open_file_, &QPushButton::clicked, this, &CHostdeckDlg::OnOpenFile);
    connect(select_custom_voice_, &QPushButton::clicked, this, &CHostdeckDlg::OnSelectCustomVoice);
}

void CHostdeckDlg::InitPage() {
    paused_ = false;
    sample_texts_->clear();
    // Listed in name order ignoring case; the model's own sort would put capitals first.
    for (const std::string& name : ListSampleTextFiles()) sample_texts_->addItem(QString::fromStdString(name));
    if (sample_texts_->count() == 0) {
        shared_.notifier->Notify("No .txt sample text files found in same directory as executable",
                                 "Warning Message", NoticeIcon::Warning);
        open_file_->setEnabled(false);
    }
    sample_texts_->setCurrentIndex(0);
    special_->setCurrentIndex(0);
    text_->clear();

    custom_voice_->clear();
    for (const std::string& name : ListSpeakerDefinitionFiles()) custom_voice_->addItem(QString::fromStdString(name));
    if (custom_voice_->count() == 0) {
        custom_voice_->setEnabled(false);
        select_custom_voice_->setEnabled(false);
    }
    custom_voice_->setCurrentIndex(0);
    if (sample_texts_->count() > 1) sample_texts_->setCurrentIndex(1);

    voice_->setCurrentIndex(0);
    shared_.tts->SetVoice(0);
    language_->setCurrentIndex(0);
    shared_.tts->SetLanguage(0);
    sample_rate_->setCurrentIndex(0);
    word_rate_->setText(QStringLiteral("200"));
    shared_.tts->SetWordRate(200, *shared_.notifier);
    shared_.tts->SetParser(1);
    parser_->setCurrentIndex(1);
    shared_.tts->SetSampleRateSelection(0);
    sample_rate_->setEnabled(false);
}

void CHostdeckDlg::SendBuilt() { SendAndTrace(shared_.transmit_buffer); }

void CHostdeckDlg::SetTabsLocked(bool locked) {
    if (!shared_.tabs) return;
    for (int index : kTabsLockedWhileSpeaking) {
        if (index < shared_.tabs->count()) shared_.tabs->EnableTab(index, !locked);
    }
}

std::string CHostdeckDlg::TextBytes() const {
    QString text = text_->toPlainText();
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return ToWindows1252(text);
}

void CHostdeckDlg::ShowText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text_->setPlainText(shown);
}

void CHostdeckDlg::OnSpeak() {
    const std::string text = TextBytes();
    if (text.size() > kMaxSpeakChars) {
        shared_.notifier->Notify(kSpeakTooLongText, kApplicationTitle, NoticeIcon::Warning);
        return;
    }
    SetTabsLocked(true);
    paused_ = false;
    if (shared_.builder->BuildTtsSpeak(text, shared_.transmit_buffer)) SendBuilt();
}

void CHostdeckDlg::OnStop() {
    paused_ = false;
    shared_.builder->BuildTtsStop(0, shared_.transmit_buffer);
    SendBuilt();
}

void CHostdeckDlg::OnReset() {
    paused_ = false;
    shared_.builder->BuildTtsStop(1, shared_.transmit_buffer);
    SendBuilt();
}

void CHostdeckDlg::OnPause() {
    if (paused_) {
        shared_.builder->BuildTtsPause(false, shared_.transmit_buffer);
        SendBuilt();
        paused_ = false;
    } else {
        shared_.builder->BuildTtsPause(true, shared_.transmit_buffer);
        SendBuilt();
        paused_ = true;
    }
}

void CHostdeckDlg::OnTtsConfig() {
    shared_.builder->BuildTtsConfig(*shared_.tts, shared_.transmit_buffer);
    SendBuilt();
}

void CHostdeckDlg::OnWordRateEdited() {
    bool ok = false;
    const int rate = word_rate_->text().toInt(&ok);
    if (ok) shared_.tts->SetWordRate(rate, *shared_.notifier);
}

void CHostdeckDlg::OnInsert() {
    if (special_->currentIndex() < 0) return;
    text_->moveCursor(QTextCursor::End);
    text_->insertPlainText(special_->currentText());
}

void CHostdeckDlg::OnOpenFile() {
    if (sample_texts_->currentIndex() < 0) {
        shared_.notifier->Notify("No sample text file is selected.", "Warning Message", NoticeIcon::Warning);
        return;
    }
    const std::string path = "playlist/" + sample_texts_->currentText().toStdString();
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        const std::string reason = errno != 0 ? std::strerror(errno) : "unknown error";
        shared_.notifier->Notify(OpenFailureText(path, reason), kOpenFailureCaption, NoticeIcon::Error);
        return;
    }
    text_->clear();
    const TextDirectives directives = ReadTextDirectives(file);
    language_->setCurrentIndex(directives.language);
    voice_->setCurrentIndex(directives.voice);
    parser_->setCurrentIndex(directives.parser);
    word_rate_->setText(QString::number(directives.word_rate));
    shared_.tts->SetLanguage(directives.language);
    shared_.tts->SetVoice(directives.voice);
    shared_.tts->SetParser(directives.parser);
    shared_.tts->SetWordRate(directives.word_rate, *shared_.notifier);
    file.clear();
    const std::string rest((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ShowText(FromWindows1252(rest));
}

void CHostdeckDlg::OnSelectCustomVoice() {
    if (voice_->currentIndex() != kCustomVoicePosition) {
        voice_->setCurrentIndex(kCustomVoicePosition);
        shared_.tts->SetVoice(kCustomVoicePosition);
        OnTtsConfig();
        shared_.notifier->Notify("Please ensure that CUSTOM is selected on the Voice Menu", kApplicationTitle,
                                 NoticeIcon::Information);
    }
    const std::string name = custom_voice_->currentText().toStdString();
    SpeakerDefinitionFile file(*shared_.notifier);
    if (!file.Open(name)) {
        shared_.notifier->Notify(OpenFailureText(name, file.FailureReason()), kOpenFailureCaption, NoticeIcon::Error);
        return;
    }
    std::vector<std::uint8_t> data;
    if (!file.ReadData(data)) {
        shared_.notifier->Notify(OpenFailureText(name, "the parameter data could not be read"), kOpenFailureCaption,
                                 NoticeIcon::Error);
        return;
    }
    // The parameters are little-endian 16-bit words; an odd last byte travels as a half word.
    std::vector<std::uint16_t> words((data.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < data.size(); ++i)
        words[i / 2] = static_cast<std::uint16_t>(words[i / 2] | (data[i] << (8 * (i % 2))));
    if (!shared_.builder->BuildSpeakerDefinitions(words.data(), data.size(), shared_.transmit_buffer)) {
        shared_.notifier->Notify(OpenFailureText(name, "the parameter data is too long for one request"),
                                 kOpenFailureCaption, NoticeIcon::Error);
        return;
    }
    SendBuilt();
    file.Close();
}

bool CHostdeckDlg::OnMessageArrived() {
    if (!ReceiveAndTrace(shared_.receive_buffer)) return false;
    // Whatever the chip answers ends the wait that locked the tabs.
    SetTabsLocked(false);
    return true;
}

}  // namespace hostdeck
