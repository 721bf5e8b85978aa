// The Demo and Reflash pages and their Download Scripts dialog, driven through
// their widgets against the virtual board over the real serial link.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "audio/ui/Streamed_demo.h"
#include "board/chip/sample_material.h"
#include "board/virtual_board.h"
#include "chip/audio_settings.h"
#include "chip/request_builder.h"
#include "chip/tts_settings.h"
#include "link/serial_link.h"
#include "link/trace.h"
#include "protocol/message_ids.h"
#include "scripts/ui/CDownload_Scripts.h"
#include "shell/ui/initialwindow.h"
#include "support/scratch_dir.h"
#include "support/test_media.h"
#include "tts/ui/CHostdeckDlg_demo.h"
#include "ui_kit/qt_user_notifier.h"
#include "ui_test_support.h"

namespace hostdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the message id from bytes 2 and 3, after the two-byte length (a version request reads 0x04
// 0x00 0x05 0x00). A message shorter than four bytes has no id and gives 0xFFFF.
std::uint16_t IdOf(const Bytes& m) { return m.size() >= 4 ? ReadU16(m.data() + 2) : 0xFFFF; }

// Builds the demo pages by hand, without the startup dialog. The fixture owns the link, the
// settings records and the buffers, and hands every page pointers to them through PageShared, so
// each of these outlives the sheet and its pages.
class DemoPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept so that TearDown can go back to it. The tests read and write relative paths
        // (playlist/, log_file.txt, the MP3 copies), so they all work inside the scratch
        // directory.
        old_dir_ = std::filesystem::current_path();
        ASSERT_TRUE(scratch_.Valid());
        std::string error;
        ASSERT_TRUE(board::WriteSampleMaterial(dir_.string(), error)) << error;
        std::filesystem::current_path(dir_);
        // The board has to be running before the link below opens its pseudo-terminal path.
        ASSERT_TRUE(board_.Start(&error)) << error;
        notifier_.SetRecording(true);
        // 461000 is the rate the reflash test expects the link to be back at once both rate
        // changes are done.
        link_ = std::make_unique<SerialLink>(nullptr, board_.PortPath(), 461000, notifier_);
        builder_.SetTarget(kTargetQz4702);
        dac_.set_gain_range(kDacMinGainDb, kDacMaxGainDb);
    }
    void TearDown() override {
        // Pages are deleted with the sheet before the link stops, and the link stops before the
        // board on the other end of the terminal. If no Run happened, sheet_ is still null and the
        // delete does nothing.
        delete sheet_;  // pages hand the link back (to nobody) as they go
        link_->Stop();
        board_.Stop();
        std::filesystem::current_path(old_dir_);
    }

    // A Run in the given mode with its pages: 'T' multi-lingual TTS, 'A' audio decode
    // (the evaluation flag as Run sets it).
    void RunDemo(int mode, const std::string& kinds = "T") {
        // The mode chooses what the first activation's dialog offers: the download script in Demo,
        // the bridge script in Reflash.
        builder_.SetMode(mode);
        builder_.evaluation_flag = 0;
        PageShared shared;
        shared.log = &log_;
        shared.tts = &tts_;
        shared.dac = &dac_;
        shared.builder = &builder_;
        shared.receive_buffer = &rx_;
        shared.transmit_buffer = &tx_;
        shared.link = link_.get();
        shared.adc = &adc_;
        shared.power = &power_;
        shared.notifier = &notifier_;
        // The sheet has to exist before its tab control can go into shared, and every page is
        // built with that pointer.
        sheet_ = new initialwindow;
        shared.tabs = &sheet_->TabCtrl();
        // Each character adds one page in order, so pages_[i] is tab i. 'A' gives an audio decode
        // page and any other character a TTS page.
        for (char kind : kinds) {
            PageBase* page = kind == 'A' ? static_cast<PageBase*>(new Streamed_demo(shared))
                                         : static_cast<PageBase*>(new CHostdeckDlg_demo(shared));
            pages_.push_back(page);
            sheet_->AddPage(page);
        }
        // Showing the sheet activates the first page, which opens the modal Download Scripts
        // dialog. WhenDialogOpens therefore has to be armed before this call.
        sheet_->ShowSheet();
    }

    // Runs fn inside the dialog's own event loop once it is open, then presses OK.
    void WhenDialogOpens(std::function<void(CDownload_Scripts*)> fn) {
        // The timer is on the heap and polls every 5 ms until a Download Scripts dialog is the
        // active modal widget. Then it deletes itself, so each call handles exactly one opening.
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [this, poll, fn] {
            // The cast gives null both when no modal is open and when another kind of modal is
            // open, so polling goes on in either case.
            auto* dialog = qobject_cast<CDownload_Scripts*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            // The timer is stopped before fn runs. fn waits by running events, and a timer still
            // running would fire again and find the same dialog a second time.
            poll->stop();
            poll->deleteLater();
            ++dialogs_seen_;
            fn(dialog);
            // OK is pressed only after fn returns. This closes the dialog and ends its event loop,
            // which lets the call that opened it return.
            Click(dialog, "ok");
        });
        poll->start();
    }
    // This Click also asserts that the button is enabled, so a click on a disabled button fails
    // the test instead of quietly doing nothing.
    static void Click(QWidget* w, const char* name) {
        auto* button = w->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    // A button that does not exist counts as disabled.
    static bool Enabled(QWidget* w, const char* name) {
        auto* button = w->findChild<QAbstractButton*>(QString::fromLatin1(name));
        return button != nullptr && button->isEnabled();
    }
    // Gives the first-column text of each top-level script entry, in the order the tree shows
    // them.
    static QStringList Listing(CDownload_Scripts* dialog) {
        QStringList names;
        auto* tree = dialog->findChild<QTreeWidget*>("scriptListing");
        for (int i = 0; i < tree->topLevelItemCount(); ++i) names << tree->topLevelItem(i)->text(0);
        return names;
    }
    static QString BoxText(QWidget* w) { return w->findChild<QPlainTextEdit*>("systemMessages")->toPlainText(); }
    // The condition never holds, so this runs Qt events for the full 100 ms. It gives a stray
    // message or dialog the time to appear before a test asserts that none did.
    static void Settle() {
        test::WaitUntil([] { return false; }, 100);
    }
    // Gives the position of the first received message with this id, or -1 if none has one. The
    // tests use >= 0 to mean "sent" and >= 1 to mean "sent, but not first".
    long Find(std::uint16_t id) const {
        const auto all = board_.ReceivedMessages();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (IdOf(all[i]) == id) return static_cast<long>(i);
        return -1;
    }

    std::filesystem::path old_dir_;
    test::ScratchDir scratch_{"ui-demo"};
    // This has to be declared after scratch_, so that the scratch directory is made before its
    // path is read.
    const std::filesystem::path dir_ = scratch_.Path();
    board::VirtualBoard board_;
    QtUserNotifier notifier_;
    std::unique_ptr<SerialLink> link_;
    SharedMessageLog log_;
    TtsSettings tts_;
    DacSettings dac_;
    AdcSettings adc_;
    PowerSettings power_;
    RequestBuilder builder_;
    // Receive and transmit buffers shared by every page, value-initialised to zeros.
    MessageBytes rx_{};
    MessageBytes tx_{};
    // Owned here and deleted in TearDown. The pages belong to it.
    initialwindow* sheet_ = nullptr;
    // Pointers the sheet does not give up, kept in tab order for casting back to the page types.
    std::vector<PageBase*> pages_;
    // How many Download Scripts dialogs the armed polls have found.
    int dialogs_seen_ = 0;
};

TEST_F(DemoPagesTest, FirstActivationDownloadsAndConfiguresOnlyOnce) {
    bool finished = false, configured = false;
    WhenDialogOpens([&](CDownload_Scripts* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Download Scripts"));
        EXPECT_EQ(Listing(dialog), QStringList{QString::fromLatin1(board::kDownloadScriptName)});
        // Before a firmware download only Download Firmware is offered: Reflash, Configure and
        // Cancel all stay disabled.
        EXPECT_FALSE(Enabled(dialog, "reflash"));
        EXPECT_FALSE(Enabled(dialog, "configure"));
        EXPECT_FALSE(Enabled(dialog, "cancel"));
        Click(dialog, "downloadFirmware");
        // The run is over only when the box ends with the script's closing line. This wait runs
        // inside the dialog's own loop.
        finished = test::WaitUntil([&] { return BoxText(dialog).endsWith(QStringLiteral("*** script finished")); });
        EXPECT_TRUE(BoxText(dialog).contains(QStringLiteral("*** Firmware download complete")));
        EXPECT_FALSE(Enabled(dialog, "downloadFirmware"));
        EXPECT_FALSE(Enabled(dialog, "reboot"));
        Click(dialog, "configure");
        configured = test::WaitUntil(
            [&] { return BoxText(dialog).contains(QStringLiteral("ISC_AUDIO_POSTFILTER_CONFIG_RESP: success")); });
    });
    RunDemo(ModeDemo, "TA");
    // Waits both for the dialog to have been found and for it to have closed again.
    ASSERT_TRUE(test::WaitUntil([&] { return dialogs_seen_ == 1 && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(configured);
    // RunDemo cleared the flag to 0, so the 1 here shows that the download and configure flow set
    // it.
    EXPECT_EQ(builder_.evaluation_flag, 1);
    EXPECT_GE(Find(ISC_PMAN_CONFIG_REQ), 0);
    // The configure sequence ends with the postfilter request, and nothing reached the board after
    // it.
    EXPECT_EQ(IdOf(board_.ReceivedMessages().back()), ISC_AUDIO_POSTFILTER_CONFIG_REQ);
    // The page carries on from the dialog's text.
    EXPECT_NE(pages_[0]->LogText().find("ISC_AUDIO_POSTFILTER_CONFIG_RESP: success"), std::string::npos);

    // The second demo page does not open the dialog by itself; it lists the directory.
    sheet_->TabCtrl().SelectTab(1);
    // Gives a dialog the chance to open. The count staying at 1 shows that the audio page did not
    // open one.
    Settle();
    EXPECT_EQ(dialogs_seen_, 1);
    auto* audio = qobject_cast<Streamed_demo*>(pages_[1]);
    ASSERT_NE(audio, nullptr);
    EXPECT_GT(audio->DirectoryTree()->topLevelItemCount(), 0);
    EXPECT_FALSE(audio->DownloadDialog().Logic().IsShown());
    // Back on the first page, the button opens it again.
    sheet_->TabCtrl().SelectTab(0);
    // Armed before the click, since the click returns only once the dialog has closed, as the
    // count checked right after shows.
    WhenDialogOpens([](CDownload_Scripts*) {});
    Click(pages_[0], "systemReconfiguration");
    EXPECT_EQ(dialogs_seen_, 2);
    // The whole flow raised no message boxes.
    EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_F(DemoPagesTest, ReflashChangesTheRateTwiceAndEndsInDemoMode) {
    WhenDialogOpens([&](CDownload_Scripts* dialog) {
        // In Reflash mode the listing offers the bridge script and not the download script.
        EXPECT_EQ(Listing(dialog), QStringList{QString::fromLatin1(board::kBridgeScriptName)});
        EXPECT_FALSE(Enabled(dialog, "downloadFirmware"));
        Click(dialog, "reflash");
        EXPECT_FALSE(Enabled(dialog, "reflash"));
        // The reboot answer, the 500 ms timer, the bridge script, the switch to Demo.
        ASSERT_TRUE(test::WaitUntil([&] { return builder_.GetMode() == ModeDemo; }));
        // Both rate changes are done, so the link is back at the rate SetUp opened it with.
        EXPECT_EQ(link_->BaudRate(), 461000);
        // After the switch to Demo the dialog lists the download script and offers Download
        // Firmware.
        EXPECT_EQ(Listing(dialog), QStringList{QString::fromLatin1(board::kDownloadScriptName)});
        EXPECT_TRUE(Enabled(dialog, "downloadFirmware"));
        EXPECT_TRUE(BoxText(dialog).contains(QStringLiteral("*** Bridge reflash complete")));
    });
    RunDemo(ModeReflash);
    ASSERT_TRUE(
        test::WaitUntil([&] { return dialogs_seen_ == 1 && QApplication::activeModalWidget() == nullptr; }, 10000));
    // The reset request comes first, and the ROM channel close comes some time after it.
    EXPECT_EQ(IdOf(board_.ReceivedMessages().front()), ISC_RESET_REQ);
    EXPECT_GE(Find(ISC_ROM_CHAN_CLOSE_REQ), 1);
}

TEST_F(DemoPagesTest, SpeakLimitVoicesAndSampleFiles) {
    WhenDialogOpens([](CDownload_Scripts*) {});  // the first activation's dialog is closed at once
    RunDemo(ModeDemo);
    ASSERT_TRUE(test::WaitUntil([&] { return dialogs_seen_ == 1 && QApplication::activeModalWidget() == nullptr; }));
    auto* page = qobject_cast<CHostdeckDlg_demo*>(pages_[0]);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(sheet_->tabText(0), QStringLiteral("MULTI-LINGUAL TEXT-TO-SPEECH (TTS)"));
    auto* text = page->findChild<QPlainTextEdit*>("ttsText");
    auto* voice = page->findChild<QListWidget*>("voice");
    auto* samples = page->findChild<QListWidget*>("sampleTexts");
    ASSERT_EQ(voice->count(), 4);
    // Clearing here makes indexes 0 and 1 below this test's own TTS config and speak requests.
    board_.ClearReceived();

    // 1000 characters is over the limit: the page shows a box and sends nothing.
    text->setPlainText(QString(1000, QChar('y')));
    Click(page, "speak");
    Settle();
    EXPECT_EQ(board_.ReceivedCount(), 0u);
    ASSERT_EQ(notifier_.Texts().size(), 1u);
    EXPECT_EQ(notifier_.Texts()[0], kDemoSpeakLimitText);

    // Voice rows map to codes that are not their row numbers: row 2 gives 4 and row 3 gives 8.
    voice->setCurrentRow(2);
    EXPECT_EQ(tts_.GetVoice(), 4);
    voice->setCurrentRow(3);
    EXPECT_EQ(tts_.GetVoice(), 8);
    // 999 characters is accepted, and a TTS config request goes out before the speak request.
    text->setPlainText(QString(999, QChar('y')));
    Click(page, "speak");
    ASSERT_TRUE(
        test::WaitUntil([&] { return page->LogText().find("ISC_TTS_SPEAK_RESP: success") != std::string::npos; }));
    const auto received = board_.ReceivedMessages();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(IdOf(received[0]), ISC_TTS_CONFIG_REQ);
    EXPECT_EQ(IdOf(received[1]), ISC_TTS_SPEAK_REQ);
    // 1005 bytes: four header bytes, one byte ahead of the text, the 999 text bytes and one byte
    // after them.
    EXPECT_EQ(received[1].size(), 4u + 1 + 999 + 1);

    const auto german = samples->findItems(QStringLiteral("sample_german.txt"), Qt::MatchExactly);
    ASSERT_EQ(german.size(), 1);
    samples->setCurrentItem(german[0]);
    // Opening the file loads its text and also selects the voice named in the file's first line.
    Click(page, "openFile");
    EXPECT_EQ(voice->currentRow(), 2);  // %Dennis
    EXPECT_EQ(tts_.GetVoice(), 4);
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("Guten Tag.")));
}

TEST_F(DemoPagesTest, LoadedTextGoesOutAsTheFilesBytesAndTypedLineBreaksAsCrLf) {
    // LF line ends, a no-break space and bytes 0x80 to 0xFF. None of them may change between the
    // file and the wire.
    const std::string lfText = "Erste Zeile\nZweite\xA0Zeile \x80 \x9F\xFF\n";
    // The first line names a voice. The check below shows that it is not part of the spoken text.
    std::ofstream("playlist/lf_high.txt", std::ios::binary) << "%German\n" << lfText;
    WhenDialogOpens([](CDownload_Scripts*) {});
    RunDemo(ModeDemo);
    ASSERT_TRUE(test::WaitUntil([&] { return dialogs_seen_ == 1 && QApplication::activeModalWidget() == nullptr; }));
    auto* page = qobject_cast<CHostdeckDlg_demo*>(pages_[0]);
    ASSERT_NE(page, nullptr);
    auto* text = page->findChild<QPlainTextEdit*>("ttsText");
    auto* samples = page->findChild<QListWidget*>("sampleTexts");
    // Clears what the board holds, presses Speak, waits for the speak request, and returns its
    // text: the bytes between the five leading bytes and the last one.
    const auto spoken = [&] {
        board_.ClearReceived();
        Click(page, "speak");
        EXPECT_TRUE(test::WaitUntil([&] { return Find(ISC_TTS_SPEAK_REQ) >= 0; }));
        const long at = Find(ISC_TTS_SPEAK_REQ);
        // If no speak request arrived this returns an empty string, so the comparison fails
        // instead of indexing at -1.
        if (at < 0) return std::string();
        const Bytes speak = board_.ReceivedMessages()[static_cast<std::size_t>(at)];
        return std::string(speak.begin() + 5, speak.end() - 1);
    };

    const auto file = samples->findItems(QStringLiteral("lf_high.txt"), Qt::MatchExactly);
    ASSERT_EQ(file.size(), 1);
    samples->setCurrentItem(file[0]);
    Click(page, "openFile");
    EXPECT_EQ(spoken(), lfText);
    // The second speak waits until the first one's sequence has finished.
    ASSERT_TRUE(test::WaitUntil([&] { return !page->Logic().SequencerRunning(); }));

    // Typed text: the LF must go out as CR LF and U+00A0 as the single byte 0xA0, as the expected
    // bytes show.
    text->setPlainText(QString::fromUtf8("eins\nzwei\u00A0drei"));
    EXPECT_EQ(spoken(),
              "eins\r\nzwei\xA0"
              "drei");
    EXPECT_TRUE(notifier_.Texts().empty());
}

// Without Qt::MatchRecursive only top-level items are searched. Children are reached through their
// parents, as the playlist test does. Gives the first match, or null.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const char* text) {
    const auto found = tree->findItems(QString::fromLatin1(text), Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
}

// Reads log_file.txt afresh on each call and returns, in order, what follows "File Open: " (11
// characters) on each line that starts with it. The list is empty while the file does not exist.
std::vector<std::string> OpenedFiles() {
    std::ifstream in("log_file.txt");
    std::vector<std::string> opened;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("File Open: ", 0) == 0) opened.push_back(line.substr(11));
    return opened;
}

// Three copies of one tagged MP3. Double-clicking them in turn fills the playlist in that order.
TEST_F(DemoPagesTest, PlaylistOfThreeTaggedFilesPlaysInOrderAndWraps) {
    const auto mp3 = test::TaggedMp3WithPicture();
    if (!mp3) GTEST_SKIP() << "ffmpeg could not make the tagged MP3";
    for (const char* name : {"a_one.mp3", "b_two.mp3", "c_three.mp3"})
        std::filesystem::copy_file(*mp3, name, std::filesystem::copy_options::overwrite_existing);
    WhenDialogOpens([](CDownload_Scripts*) {});
    RunDemo(ModeDemo, "A");
    ASSERT_TRUE(test::WaitUntil([&] { return dialogs_seen_ == 1 && QApplication::activeModalWidget() == nullptr; }));
    auto* page = qobject_cast<Streamed_demo*>(pages_[0]);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(sheet_->tabText(0), QStringLiteral("AUDIO DECODE"));
    QTreeWidget* tree = page->DirectoryTree();
    for (const char* name : {"a_one.mp3", "b_two.mp3", "c_three.mp3"}) {
        QTreeWidgetItem* item = FindItem(tree, name);
        ASSERT_NE(item, nullptr) << name;
        emit tree->itemDoubleClicked(item, 0);
    }
    ASSERT_EQ(page->PlaylistTree()->topLevelItemCount(), 3);
    // The icon comes from the picture stored in the tag.
    EXPECT_FALSE(page->PlaylistTree()->topLevelItem(0)->icon(0).isNull());

    Click(page, "play");
    // Delete All is disabled while playing and comes back after Stop.
    EXPECT_FALSE(Enabled(page, "deleteAll"));
    // A fourth open can only be the first file again, which shows that the playlist wraps. It gets
    // 20 s because all three files play through first.
    ASSERT_TRUE(test::WaitUntil([] { return OpenedFiles().size() >= 4; }, 20000));
    Click(page, "stop");
    EXPECT_TRUE(Enabled(page, "deleteAll"));
    const auto opened = OpenedFiles();
    // Only the first four opens are compared, since more may start before Stop takes effect.
    EXPECT_EQ(std::vector<std::string>(opened.begin(), opened.begin() + 4),
              (std::vector<std::string>{"a_one.mp3", "b_two.mp3", "c_three.mp3", "a_one.mp3"}));
    EXPECT_TRUE(std::filesystem::exists("audio_image_file.jpg"));
    EXPECT_NE(page->LogText().find("ISC_AUDIODEC_CONFIG_REQ"), std::string::npos);
}

// The Audio Decode page is the stream page: it keeps the user while its stream
// runs, and a picture that cannot be loaded is reported with its code and reason.
TEST_F(DemoPagesTest, AudioDecodeKeepsTheUserWhilePlayingAndReportsAPictureItCannotLoad) {
    const auto mp3 = test::TaggedMp3WithPicture();
    const auto jpeg = test::TestJpeg();
    if (!mp3 || !jpeg) GTEST_SKIP() << "ffmpeg could not make the tagged MP3";
    // The same file with its picture's bytes spoiled: the tag still points at them.
    auto bytes = test::ReadFileBytes(*mp3);
    const auto picture = test::ReadFileBytes(*jpeg);
    // Looks for the JPEG's bytes stored whole inside the MP3. If they are not there, the test
    // cannot spoil them and is skipped.
    const auto at = std::search(bytes.begin(), bytes.end(), picture.begin(), picture.end());
    if (at == bytes.end()) GTEST_SKIP() << "the picture is not stored as it is";
    // The picture bytes are overwritten with 'A'. The tag still gives their place and length, so
    // only the decoding of the image fails.
    std::fill(at, at + static_cast<long>(picture.size()), std::uint8_t{'A'});
    test::WriteFileBytes("spoiled.mp3", bytes);
    // An untouched copy goes second, so a good picture follows the spoiled one.
    std::filesystem::copy_file(*mp3, "tagged.mp3");

    WhenDialogOpens([](CDownload_Scripts*) {});
    RunDemo(ModeDemo, "TA");
    ASSERT_TRUE(test::WaitUntil([&] { return dialogs_seen_ == 1 && QApplication::activeModalWidget() == nullptr; }));
    sheet_->TabCtrl().SelectTab(1);
    auto* page = qobject_cast<Streamed_demo*>(pages_[1]);
    ASSERT_NE(page, nullptr);
    QImage shown;
    // Records the picture each time the page reports one drawn. A null image means none has been
    // drawn yet.
    QObject::connect(page, &Streamed_Base::AlbumArtShown, page, [&] { shown = page->AlbumArt()->Picture(); });
    QTreeWidget* tree = page->DirectoryTree();
    for (const char* name : {"spoiled.mp3", "tagged.mp3"}) {
        QTreeWidgetItem* item = FindItem(tree, name);
        ASSERT_NE(item, nullptr) << name;
        emit tree->itemDoubleClicked(item, 0);
    }
    notifier_.Clear();
    Click(page, "play");
    // Playing begins within the click, before any events run.
    ASSERT_TRUE(page->Engine().playing());
    // Leaving the tab while playing is refused: the sheet stays on tab 1 and a box says why.
    sheet_->TabCtrl().SelectTab(0);
    EXPECT_EQ(sheet_->currentIndex(), 1);
    ASSERT_FALSE(notifier_.Texts().empty());
    // At full speed the stream may get as far as the pictures within the click.
    EXPECT_EQ(notifier_.Texts().back(), "A stream is playing. Stop it before leaving the AUDIO DECODE page.");

    // The spoiled picture is reported; the next file's picture is drawn.
    ASSERT_TRUE(test::WaitUntil([&] { return !shown.isNull(); }, 20000));
    Click(page, "stop");
    // On a timeout the engine's state, its sequencer position and its stop flag are printed along
    // with the log.
    ASSERT_TRUE(test::WaitUntil([&] { return !page->Engine().playing(); }, 20000))
        << "state " << page->Engine().procedure().state << " seq " << page->Engine().sequencer().Current() << "/"
        << page->Engine().sequencer().Count() << " stop " << int(page->Engine().procedure().stop_request) << "\n"
        << page->LogText();
    const auto& texts = notifier_.Texts();
    const auto failed = std::find_if(texts.begin(), texts.end(),
                                     [](const std::string& t) { return t.rfind("Load image failed:\n", 0) == 0; });
    ASSERT_NE(failed, texts.end());
    // The box holds a hexadecimal code, " - " and a reason text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Load image failed:\n[0-9a-f]+ - .+$"))
                    .match(QString::fromStdString(*failed))
                    .hasMatch())
        << *failed;
    EXPECT_EQ(shown.size(), QImage(QString::fromStdString(*jpeg)).size());

    // The picture is fitted to its frame at every size.
    AlbumArtFrame* frame = page->AlbumArt();
    // A 100x50 picture in a 300x300 frame is scaled by 3 to 300x150 and centred: y = (300 - 150) /
    // 2 = 75.
    frame->SetPicture(QImage(100, 50, QImage::Format_RGB32));
    frame->resize(300, 300);
    EXPECT_EQ(frame->DrawRect(), QRect(0, 75, 300, 150));
    // In a 600x200 frame the height limits it: scaled by 4 to 400x200, with x = (600 - 400) / 2 =
    // 100.
    frame->resize(600, 200);
    EXPECT_EQ(frame->DrawRect(), QRect(100, 0, 400, 200));

    // Once the stream has stopped, leaving the page is allowed.
    sheet_->TabCtrl().SelectTab(0);
    EXPECT_EQ(sheet_->currentIndex(), 0);
}

TEST_F(DemoPagesTest, PlaylistTransferDeleteAndPlayFromAnEmptyList) {
    std::filesystem::create_directories("music/pop");
    // Four bytes of a frame header are enough for the tree to list the file. The .wav written next
    // is not listed, as the check below shows.
    test::WriteFileBytes("music/pop/song.mp3", {0xFF, 0xFB, 0x90, 0x00});
    test::WriteFileBytes("notes.wav", {1, 2, 3});
    bool downloaded = false;
    WhenDialogOpens([&](CDownload_Scripts* dialog) {
        // Opened by this page's first activation; its messages reach the dialog.
        Click(dialog, "downloadFirmware");
        // The dialog comes from this page's first activation, and the script's messages appear in
        // its box.
        downloaded = test::WaitUntil([&] { return BoxText(dialog).endsWith(QStringLiteral("*** script finished")); });
    });
    RunDemo(ModeDemo, "A");
    ASSERT_TRUE(test::WaitUntil([&] { return dialogs_seen_ == 1 && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(downloaded);
    auto* page = qobject_cast<Streamed_demo*>(pages_[0]);
    ASSERT_NE(page, nullptr);
    QTreeWidget* tree = page->DirectoryTree();
    EXPECT_EQ(FindItem(tree, "notes.wav"), nullptr);
    QTreeWidgetItem* music = FindItem(tree, "music");
    ASSERT_NE(music, nullptr);
    // Double-clicking a folder lists its entries as children. Each level of the tree is opened
    // this way.
    emit tree->itemDoubleClicked(music, 0);  // lists the folder under it
    ASSERT_EQ(music->childCount(), 1);
    QTreeWidgetItem* pop = music->child(0);
    emit tree->itemDoubleClicked(pop, 0);
    ASSERT_EQ(pop->childCount(), 1);
    QTreeWidgetItem* song = pop->child(0);
    emit tree->itemDoubleClicked(song, 0);
    // A second double-click on the same file adds it again: the playlist keeps duplicates.
    emit tree->itemDoubleClicked(song, 0);  // the same file twice
    ASSERT_EQ(page->Playlist().Size(), 2);
    // The directory is stored relative to the working directory, with a trailing slash.
    EXPECT_EQ(page->Playlist().Entries()[0].directory, "music/pop/");
    emit tree->itemDoubleClicked(music, 0);  // an opened folder collapses and forgets its children
    EXPECT_EQ(music->childCount(), 0);

    // Row 1 is the duplicate. Delete removes the selected row, and Delete All empties both the
    // playlist and its tree.
    page->PlaylistTree()->setCurrentItem(page->PlaylistTree()->topLevelItem(1));
    Click(page, "delete");
    EXPECT_EQ(page->Playlist().Size(), 1);
    Click(page, "deleteAll");
    EXPECT_EQ(page->Playlist().Size(), 0);
    EXPECT_EQ(page->PlaylistTree()->topLevelItemCount(), 0);

    // Play with an empty playlist takes the directory tree's selection first.
    QTreeWidgetItem* text = FindItem(tree, "playlist");
    ASSERT_NE(text, nullptr);
    emit tree->itemDoubleClicked(text, 0);
    QTreeWidgetItem* sample = nullptr;
    for (int i = 0; i < text->childCount(); ++i)
        if (text->child(i)->text(0) == QStringLiteral("sample_plain.txt")) sample = text->child(i);
    ASSERT_NE(sample, nullptr);
    // With the playlist empty, Play first adds the tree's selected file and then plays it.
    tree->setCurrentItem(sample);
    Click(page, "play");
    ASSERT_EQ(page->Playlist().Size(), 1);
    EXPECT_EQ(page->Playlist().Entries()[0].name, "sample_plain.txt");
    // Stop is pressed only after the board has received something, so it interrupts a stream that
    // had already started.
    ASSERT_TRUE(test::WaitUntil([&] { return board_.ReceivedCount() > 0; }));
    Click(page, "stop");
    EXPECT_TRUE(notifier_.Texts().empty());
}

}  // namespace
}  // namespace hostdeck
