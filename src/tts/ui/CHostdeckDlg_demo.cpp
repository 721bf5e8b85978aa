/*
 * Builds the demo TTS page (a row of pictures, the text input with special-character insertion,
 * the sample-file, language and voice lists, the transport buttons and the log) and forwards every
 * widget action to logic_. The logic answers through the DemoTtsView overrides below, which refill
 * lists, select rows and show text. Around each of those calls updating_ is set, so the row-change
 * signals they cause are not reported back to the logic as user choices. InitPage must run before
 * the logic is used: it initialises the download dialog, then the logic with this page as its
 * view. Arrived messages go to the logic, which can hand one on to the download dialog.
 */
#include "tts/ui/CHostdeckDlg_demo.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/startup_logic.h"
#include "tts/tts_page_logic.h"
#include "tts/ui/tts_text_box.h"
#include "ui_kit/widget_helpers.h"
#include "ui_kit/windows1252.h"

namespace hostdeck {
namespace {

// Returns a centred label named for lookup, showing a standard style icon of size by size pixels
// (48 in each use here).
QLabel* MakePicture(const char* name, QStyle::StandardPixmap pixmap, QStyle* style, int size) {
    auto* picture = new QLabel;
    picture->setObjectName(QString::fromLatin1(name));
    picture->setPixmap(style->standardIcon(pixmap).pixmap(size, size));
    picture->setAlignment(Qt::AlignCenter);
    return picture;
}

// Single selection, so each row change stands for exactly one choice of sample, language or voice.
QListWidget* MakeSimpleList(const char* name) {
    auto* list = new QListWidget;
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

}  // namespace

CHostdeckDlg_demo::CHostdeckDlg_demo(const PageShared& shared, QWidget* parent)
    : PageBase(QString::fromLatin1(PageCaption(PageKind::HostdeckDlgDemo)), *shared.log, shared.link, parent),
      shared_(shared),
      dialog_(new CDownload_Scripts(this)) {
    setObjectName("CHostdeckDlg_demo");
    auto* root = new QVBoxLayout(this);

    auto* pictures = new QHBoxLayout;
    pictures->addWidget(MakePicture("picture1170", QStyle::SP_ComputerIcon, style(), 48));
    pictures->addStretch();
    pictures->addWidget(MakePicture("picture1126", QStyle::SP_MediaVolume, style(), 48));
    pictures->addStretch();
    pictures->addWidget(MakePicture("picture1171", QStyle::SP_MessageBoxInformation, style(), 48));
    root->addLayout(pictures);

    auto* middle = new QHBoxLayout;
    auto* input = new QGroupBox(QStringLiteral("Text Input for TTS"));
    auto* inputLayout = new QGridLayout(input);
    inputLayout->addWidget(new QLabel(QStringLiteral("max 1000 chars.")), 0, 0, 1, 3);
    // The box reports each user edit as the whole text in Windows-1252 bytes; text shown through
    // ShowBytes is not echoed back to the logic.
    text_ = new TtsTextBox([this](const std::string& typed) { logic_.SetText(typed); });
    text_->setObjectName("ttsText");
    inputLayout->addWidget(text_, 1, 0, 1, 3);
    auto* clear = MakeButton("Clear Text", "clearText");
    special_ = MakeList("specialCharacters");
    // The list shows each table entry converted for display, while Insert passes the raw entry at
    // the same index, so list order and kSpecialCharacters order must stay the same.
    for (const char* entry : kSpecialCharacters) special_->addItem(FromWindows1252(entry));
    auto* insert = MakeButton("Insert", "insert");
    inputLayout->addWidget(clear, 2, 0);
    inputLayout->addWidget(special_, 2, 1);
    inputLayout->addWidget(insert, 2, 2);
    // Stretch 2 here against 3 for the options gives the input box two fifths of the row.
    middle->addWidget(input, 2);

    auto* options = new QGroupBox(QStringLiteral("Playback Options"));
    auto* optionsLayout = new QGridLayout(options);
    sample_texts_ = MakeSimpleList("sampleTexts");
    open_file_ = MakeButton("Open File", "openFile");
    language_ = MakeSimpleList("language");
    for (const char* item : kDemoLanguages) language_->addItem(QString::fromLatin1(item));
    voice_ = MakeSimpleList("voice");
    for (const char* item : kDemoVoices) voice_->addItem(QString::fromLatin1(item));
    optionsLayout->addWidget(new QLabel(QStringLiteral("File Listing")), 0, 0);
    optionsLayout->addWidget(sample_texts_, 1, 0);
    optionsLayout->addWidget(open_file_, 2, 0);
    optionsLayout->addWidget(new QLabel(QStringLiteral("Language")), 0, 1);
    // Language and voice span rows 1 and 2, matching the height of the sample list plus the Open
    // File button.
    optionsLayout->addWidget(language_, 1, 1, 2, 1);
    optionsLayout->addWidget(new QLabel(QStringLiteral("Voice")), 0, 2);
    optionsLayout->addWidget(voice_, 1, 2, 2, 1);
    middle->addWidget(options, 3);
    root->addLayout(middle, 2);

    auto* transport = new QHBoxLayout;
    auto* speak = MakePictureButton("Speak", "speak", QStyle::SP_MediaPlay, style());
    auto* pause = MakePictureButton("Pause", "pause", QStyle::SP_MediaPause, style());
    auto* stop = MakePictureButton("TTS Stop", "ttsStop", QStyle::SP_MediaStop, style());
    auto* reconfigure = MakeButton("System Reconfiguration", "systemReconfiguration");
    transport->addStretch();
    transport->addWidget(speak);
    transport->addWidget(pause);
    transport->addWidget(stop);
    transport->addStretch();
    transport->addWidget(reconfigure);
    root->addLayout(transport);
    // The log takes stretch 1 against 2 for the middle row.
    root->addWidget(MakeLogGroup(), 1);

    connect(speak, &QToolButton::clicked, this, [this] { logic_.Speak(); });
    connect(pause, &QToolButton::clicked, this, [this] { logic_.Pause(); });
    connect(stop, &QToolButton::clicked, this, [this] { logic_.TtsStop(); });
    connect(clear, &QPushButton::clicked, this, [this] { logic_.ClearText(); });
    connect(insert, &QPushButton::clicked, this, [this] {
        // currentIndex is -1 with nothing chosen, and the guard keeps that from indexing the
        // table.
        if (special_->currentIndex() >= 0) logic_.Insert(kSpecialCharacters[special_->currentIndex()]);
    });
    connect(open_file_, &QPushButton::clicked, this, [this] { logic_.OpenFile(); });
    connect(reconfigure, &QPushButton::clicked, this, [this] { logic_.SystemReconfiguration(); });
    connect(sample_texts_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Unlike language and voice, a row of -1 (list cleared or nothing current) is passed on
        // here.
        if (!updating_) logic_.SampleSelected(row);
    });
    connect(language_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!updating_ && row >= 0) logic_.LanguageSelected(row);
    });
    connect(voice_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!updating_ && row >= 0) logic_.VoiceSelected(row);
    });
}

void CHostdeckDlg_demo::InitPage() {
    // The dialog is initialised with an empty directory, before the logic that may open it.
    dialog_->Initialise(shared_, std::string());
    logic_.Initialise(shared_, this);
    // Preselects the first special character so Insert works at once.
    special_->setCurrentIndex(0);
}

void CHostdeckDlg_demo::OnActivate() {
    // The first demo page after Run opens the download dialog by itself, as soon as
    // the sheet is on screen (not from inside the sheet's own show).
    if (logic_.Activate(&receive_owner_)) QTimer::singleShot(0, this, [this] { logic_.SystemReconfiguration(); });
}

bool CHostdeckDlg_demo::OnMessageArrived() { return logic_.OnMessageArrived(); }

void CHostdeckDlg_demo::ShowMessageText(const std::string& text) {
    // The logic supplies the whole log text; RefreshLog stores it as the shared log and redraws
    // the box.
    log_ = text;
    RefreshLog();
}

void CHostdeckDlg_demo::ShowText(const std::string& text) { text_->ShowBytes(text); }

void CHostdeckDlg_demo::ShowSampleTexts(const std::vector<std::string>& names, int selected) {
    // clear() and setCurrentRow both emit currentRowChanged; updating_ keeps SampleSelected from
    // seeing them.
    updating_ = true;
    sample_texts_->clear();
    for (const std::string& name : names) sample_texts_->addItem(QString::fromStdString(name));
    sample_texts_->setCurrentRow(selected);
    updating_ = false;
}

void CHostdeckDlg_demo::SetOpenFileEnabled(bool enabled) { open_file_->setEnabled(enabled); }

void CHostdeckDlg_demo::SelectVoice(int position) {
    updating_ = true;
    voice_->setCurrentRow(position);
    // A negative position also clears the highlight, so no voice looks chosen.
    if (position < 0) voice_->clearSelection();
    updating_ = false;
}

void CHostdeckDlg_demo::SelectLanguage(int position) {
    updating_ = true;
    language_->setCurrentRow(position);
    updating_ = false;
}

void CHostdeckDlg_demo::RunDownloadDialog() { dialog_->RunModal(); }

// Lets the demo logic pass an arrived message into the download dialog's own logic; the result is
// that logic's answer.
bool CHostdeckDlg_demo::ForwardToDownloadDialog() { return dialog_->Logic().OnMessageArrived(); }

}  // namespace hostdeck
