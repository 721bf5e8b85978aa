// The TTS page driven through its widgets against the virtual board.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>

#include "board_fixture.h"
#include "chip/tts_settings.h"
#include "protocol/message_ids.h"
#include "tts/speaker_definition_file.h"
#include "tts/tts_page_logic.h"
#include "tts/ui/CHostdeckDlg.h"

namespace hostdeck {
namespace {

// Builds a speaker definition file in memory: a zeroed header of kSpdefHeaderBytes with the marker
// at offset 0, the version at 4 and the count at 20, followed by `data` payload bytes. Callers
// pass mismatched values to produce each kind of bad file.
std::string SpdFile(std::uint32_t marker, std::uint32_t version, std::uint32_t count, std::size_t data) {
    std::string bytes(kSpdefHeaderBytes + data, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
    WriteU32(p, marker);
    WriteU32(p + 4, version);
    WriteU32(p + 20, count);
    // Each payload byte is i*7 truncated to eight bits, so a payload sent from the wrong offset
    // differs from the file's and the comparisons in the tests fail.
    for (std::size_t i = 0; i < data; ++i) p[kSpdefHeaderBytes + i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

// Loaded texts go out as the file's bytes after the directives.
const std::string kLfText = "%French\nPremi\xE8re ligne\nDeuxi\xE8me ligne\n";
// A directive line ending in CR LF, followed by bytes above 0x7F. The test expects every byte
// after the directive to reach the board unchanged.
const std::string kHighBytesText =
    "%rate 150\r\nCaf\xE9\xA0"
    "au\xA0lait \x80 \x85\x93quoted\x94 \xFF\xDF\x81 end";
// A speaker definition file whose name is not UTF-8 ("voix_é.spd" in Latin-1).
const std::string kLatin1SpdName = "voix_\xE9.spd";
// 995 bytes in five LF lines: within the limit only while its line ends stay LF.
std::string LongLfText() {
    // Each line is 198 letters plus "\n", or 199 bytes, so five lines come to exactly 995 and the
    // substr keeps all of them. With CR LF line ends the same text would be 1000 bytes, which the
    // page refuses.
    std::string text;
    for (int line = 0; line < 5; ++line) text += std::string(198, static_cast<char>('a' + line)) + "\n";
    return text.substr(0, 995);
}

// The text of a speak request as it reached the board (flag byte and zero stripped).
std::string SpokenText(const test::Bytes& speak) {
    // Four bytes come before the flag byte at offset 4, and the text ends with a zero byte, so six
    // bytes is the smallest speak request with any text. A readable sentinel makes a wrong message
    // show clearly in the failure output.
    if (speak.size() < 6 || ReadU16(speak.data() + 2) != ISC_TTS_SPEAK_REQ) return "<not a speak request>";
    // Text starts after the flag byte at offset 5 and stops before the trailing zero.
    return std::string(speak.begin() + 5, speak.end() - 1);
}

// Types text into the box as the user's keys would.
void Type(QWidget* box, const QString& text) {
    for (const QChar c : text) {
        const bool lineBreak = c == QLatin1Char('\n');
        // A line break is sent as Key_Return carrying "\r", as a keyboard produces it. Every other
        // character goes with key code 0 and only its text, so the box inserts exactly that
        // character.
        QKeyEvent press(QEvent::KeyPress, lineBreak ? Qt::Key_Return : 0, Qt::NoModifier,
                        lineBreak ? QStringLiteral("\r") : QString(c));
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, lineBreak ? Qt::Key_Return : 0, Qt::NoModifier,
                          lineBreak ? QStringLiteral("\r") : QString(c));
        QApplication::sendEvent(box, &release);
    }
}

// Each test starts on tab 1, the TTS page, after an evaluation Run, with the text box and
// word-rate box looked up by object name.
class TtsPageTest : public test::BoardFixture {
protected:
    // The playlist texts and .spd files that the page's lists offer. Each bad .spd differs from a
    // good one in a single field: version, count against payload size, a cut header, no payload,
    // or a name that is not UTF-8.
    void PrepareFiles() override {
        test::WriteFile("playlist/directives.txt",
                        "%German\r\n%Harry\r\n%DECTalk_Parser\r\n%rate 120\r\nGuten Tag, Caf\xE9.\r\nZweite Zeile");
        test::WriteFile("playlist/rate0.txt", "%rate 0\nHello\n");
        test::WriteFile("playlist/lf_only.txt", kLfText);
        test::WriteFile("playlist/high_bytes.txt", kHighBytesText);
        test::WriteFile("playlist/long_lf.txt", LongLfText());
        test::WriteFile("version2.spd", SpdFile(SPDEF_FILE_HEADER_MARKER, 2, 158, 158));
        test::WriteFile("count.spd", SpdFile(SPDEF_FILE_HEADER_MARKER, 1, 0x158, 158));
        // Cut to 20 bytes, so the file ends before the count field at offset 20 and is shorter
        // than the header.
        test::WriteFile("short.spd", SpdFile(SPDEF_FILE_HEADER_MARKER, 1, 158, 0).substr(0, 20));
        test::WriteFile("empty_data.spd", SpdFile(SPDEF_FILE_HEADER_MARKER, 1, 158, 0));
        test::WriteFile("gone.spd", SpdFile(SPDEF_FILE_HEADER_MARKER, 1, 158, 158));
        test::WriteFile(kLatin1SpdName, SpdFile(SPDEF_FILE_HEADER_MARKER, 1, 158, 158));
    }
    void SetUp() override {
        BoardFixture::SetUp();
        RunEvaluation();
        // Tab 1 is the page under test; SetUp stops here if it could not be shown.
        page = ShowPage<CHostdeckDlg>(1);
        ASSERT_NE(page, nullptr);
        text = page->findChild<QPlainTextEdit*>("ttsText");
        rate = page->findChild<QLineEdit*>("wordRate");
        // Notices raised while the fixture starts up are dropped, so each test sees only its own.
        notifier_.Clear();
    }
    // Clicks a button and waits for exactly one more message at the board. The wait uses EXPECT,
    // so after a timeout the last message received before the click is returned and the caller's
    // comparison also fails.
    test::Bytes Press(const char* button) {
        const std::size_t before = board_.ReceivedCount();
        Click(page, button);
        EXPECT_TRUE(WaitReceived(before + 1)) << button;
        return LastReceived();
    }
    // While a speak is outstanding, only the TTS tab (1) may be selected. Tabs 0 and 2 must be
    // disabled.
    bool TabsLocked() {
        return !Sheet().TabCtrl().IsTabEnabled(0) && !Sheet().TabCtrl().IsTabEnabled(2) &&
               Sheet().TabCtrl().IsTabEnabled(1);
    }
    // Every tab of the sheet must be enabled, whatever the count.
    bool TabsFree() {
        for (int i = 0; i < Sheet().count(); ++i)
            if (!Sheet().TabCtrl().IsTabEnabled(i)) return false;
        return true;
    }
    // Items are matched by their Latin-1 text. An ASSERT here ends only this helper, so the caller
    // goes on with the previous selection.
    void SelectItem(const char* list, const char* item) {
        auto* box = List(page, list);
        const int index = box->findText(QString::fromLatin1(item));
        ASSERT_GE(index, 0) << item;
        box->setCurrentIndex(index);
    }
    CHostdeckDlg* page = nullptr;
    QPlainTextEdit* text = nullptr;
    QLineEdit* rate = nullptr;
};

// Defaults right after the page is shown: the sample rate list is fixed, the word rate box and the
// stored rate agree at 200, and the second sample text is selected without being loaded.
TEST_F(TtsPageTest, InitialisationSelectsTheDefaults) {
    EXPECT_EQ(Sheet().tabText(1), QStringLiteral(" TTS"));
    EXPECT_EQ(List(page, "language")->currentText(), QStringLiteral("U.S. English"));
    EXPECT_EQ(List(page, "parser")->currentText(), QStringLiteral("KORVA"));
    EXPECT_EQ(List(page, "sampleRate")->currentText(), QStringLiteral("11kHz"));
    EXPECT_FALSE(List(page, "sampleRate")->isEnabled());
    EXPECT_EQ(List(page, "specialCharacters")->count(), 54);
    EXPECT_EQ(List(page, "specialCharacters")->itemText(15), QString::fromUtf8("\u00F6 "));
    EXPECT_EQ(List(page, "specialCharacters")->itemText(53), QStringLiteral("~:-)"));
    EXPECT_EQ(rate->text(), QStringLiteral("200"));
    EXPECT_EQ(dialog_->Tts().GetWordRate(), 200);
    EXPECT_EQ(dialog_->Tts().GetSampleRateCode(), 1);
    EXPECT_EQ(List(page, "sampleTexts")->currentIndex(), 1);
    EXPECT_TRUE(text->toPlainText().isEmpty());
}

TEST_F(TtsPageTest, SpeakLocksTheOtherTabsUntilAnAnswerArrivesAndRefusesAThousandCharacters) {
    // 999 characters is the longest text accepted. The request is 5 + 999 + 1 = 1005 bytes: four
    // leading bytes, the flag byte, the text and a closing zero.
    text->setPlainText(QString(999, QChar('a')));
    Click(page, "speak");
    // Checked straight after the click, before the board answers, so the lock is in place while
    // the request is outstanding.
    EXPECT_TRUE(TabsLocked());
    ASSERT_TRUE(WaitReceived(1));
    const test::Bytes speak = LastReceived();
    ASSERT_EQ(speak.size(), 1005u);
    EXPECT_EQ(ReadU16(speak.data() + 2), ISC_TTS_SPEAK_REQ);
    EXPECT_EQ(speak[4], 1);
    EXPECT_EQ(speak[5], 'a');
    EXPECT_EQ(speak[1004], 0);
    ASSERT_TRUE(WaitForLog(page, "ISC_TTS_SPEAK_RESP"));
    EXPECT_TRUE(TabsFree());

    // At 1000 characters the page refuses. Only the notice appears and the board's count stays at
    // the one earlier speak.
    text->setPlainText(QString(1000, QChar('a')));
    Click(page, "speak");
    Settle();
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{kSpeakTooLongText});
    EXPECT_EQ(board_.ReceivedCount(), 1u);
    EXPECT_TRUE(TabsFree());
    // Stop works whatever the length of the text.
    EXPECT_EQ(Press("ttsStop"), (test::Bytes{0x06, 0x00, 0x18, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Press("ttsReset"), (test::Bytes{0x06, 0x00, 0x18, 0x00, 0x01, 0x00}));
}

// Each press flips the pause state. A speak clears it, so the next press pauses again instead of
// resuming.
TEST_F(TtsPageTest, PauseAlternatesAndSpeakStartsOver) {
    const test::Bytes pause = {0x06, 0x00, 0x16, 0x00, 0x01, 0x00};
    const test::Bytes resume = {0x06, 0x00, 0x16, 0x00, 0x00, 0x00};
    EXPECT_EQ(Press("pause"), pause);
    EXPECT_EQ(Press("pause"), resume);
    EXPECT_EQ(Press("pause"), pause);
    text->setPlainText(QStringLiteral("Hi"));
    EXPECT_EQ(ReadU16(Press("speak").data() + 2), ISC_TTS_SPEAK_REQ);
    EXPECT_FALSE(page->Paused());
    EXPECT_EQ(Press("pause"), pause);
}

// Directive lines set the language, voice, parser and rate, then disappear from the text. The CR
// LF line ends of the file show as single line breaks in the box.
TEST_F(TtsPageTest, OpenFileAppliesDirectivesAndSpecialCharactersGoOutAsWindows1252) {
    SelectItem("sampleTexts", "directives.txt");
    Click(page, "openFile");
    EXPECT_EQ(List(page, "language")->currentText(), QStringLiteral("German"));
    EXPECT_EQ(List(page, "voice")->currentText(), QStringLiteral("Harry"));
    EXPECT_EQ(List(page, "parser")->currentText(), QStringLiteral("DECtalk(R)"));
    EXPECT_EQ(rate->text(), QStringLiteral("120"));
    EXPECT_EQ(dialog_->Tts().GetLanguage(), 3);
    EXPECT_EQ(dialog_->Tts().GetVoice(), 1);
    EXPECT_EQ(dialog_->Tts().GetParser(), 0);
    EXPECT_EQ(dialog_->Tts().GetWordRate(), 120);
    EXPECT_EQ(text->toPlainText(), QString::fromUtf8("Guten Tag, Caf\u00E9.\nZweite Zeile"));

    Choose(List(page, "specialCharacters"), 15);  // "ö "
    Click(page, "insert");
    Choose(List(page, "specialCharacters"), 50);  // ";-)"
    Click(page, "insert");
    const test::Bytes speak = Press("speak");
    const std::string sent(speak.begin() + 5, speak.end());
    // The loaded CR LF bytes go out unchanged, the inserted characters are appended as single
    // bytes, and the request ends with a zero byte.
    EXPECT_EQ(sent, std::string("Guten Tag, Caf\xE9.\r\nZweite Zeile\xF6 ;-)") + '\0');

    // A file without directives brings back every default.
    SelectItem("sampleTexts", "sample_plain.txt");
    // Opening a file without directives resets every directive setting, so nothing carries over
    // from directives.txt.
    Click(page, "openFile");
    EXPECT_EQ(List(page, "language")->currentText(), QStringLiteral("U.S. English"));
    EXPECT_EQ(List(page, "voice")->currentText(), QStringLiteral("Paul"));
    EXPECT_EQ(List(page, "parser")->currentText(), QStringLiteral("KORVA"));
    EXPECT_EQ(dialog_->Tts().GetWordRate(), 200);
    EXPECT_TRUE(notifier_.Texts().empty());
}

// A rate of 0 from a file is shown in the box but never stored. The stored rate keeps its earlier
// 120, and the rest of the file still loads.
TEST_F(TtsPageTest, RateZeroDirectiveIsRefusedButShown) {
    SelectItem("sampleTexts", "directives.txt");
    Click(page, "openFile");
    ASSERT_EQ(dialog_->Tts().GetWordRate(), 120);
    SelectItem("sampleTexts", "rate0.txt");
    Click(page, "openFile");
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{kWordRateErrorText});
    // Box and stored rate now disagree: the box shows 0 while 120 is still stored.
    EXPECT_EQ(rate->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog_->Tts().GetWordRate(), 120);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Hello\n"));

    // The word rate box is read when it loses the focus.
    notifier_.Clear();
    rate->setText(QStringLiteral("-5"));
    // Emitting editingFinished directly stands in for losing the focus; a bad value leaves the
    // stored rate as it was.
    emit rate->editingFinished();
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{kWordRateErrorText});
    EXPECT_EQ(dialog_->Tts().GetWordRate(), 120);
    rate->setText(QStringLiteral("90"));
    emit rate->editingFinished();
    EXPECT_EQ(dialog_->Tts().GetWordRate(), 90);
}

// The first selection, with a voice other than CUSTOM, sends a configuration request, then the
// definitions. These are 4 bytes followed by the file after its 24-byte header: 4 + 158 = 162.
TEST_F(TtsPageTest, CustomVoiceSendsConfigurationOnceThenTheDefinitions) {
    SelectItem("customVoice", "sample_voice.spd");
    Click(page, "selectCustomVoice");
    ASSERT_TRUE(WaitReceived(2));
    const auto received = board_.ReceivedMessages();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(ReadU16(received[0].data() + 2), ISC_TTS_CONFIG_REQ);
    EXPECT_EQ(received[0][5], 9);  // CUSTOM voice
    EXPECT_EQ(ReadU16(received[1].data() + 2), ISC_TTS_SET_SPDEFS_REQ);
    EXPECT_EQ(received[1].size(), 162u);
    const auto file = board::ValidSpeakerDefinitions();
    EXPECT_EQ(test::Bytes(received[1].begin() + 4, received[1].end()), test::Bytes(file.begin() + 24, file.end()));
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{"Please ensure that CUSTOM is selected on the Voice Menu"});
    EXPECT_EQ(List(page, "voice")->currentText(), QStringLiteral("CUSTOM"));

    // Already CUSTOM: only the definitions go out, without a reminder.
    notifier_.Clear();
    SelectItem("customVoice", "empty_data.spd");
    // A file with no payload gives a 4-byte request with nothing after the header.
    EXPECT_EQ(Press("selectCustomVoice"), (test::Bytes{0x04, 0x00, 0x1e, 0x00}));
    EXPECT_TRUE(notifier_.Texts().empty());
    EXPECT_TRUE(WaitForLog(page, "ISC_TTS_SET_SPDEFS_REQ : sending"));
}

TEST_F(TtsPageTest, CustomVoiceOpensTheListedFileWhateverTheBytesOfItsName) {
    // Choosing CUSTOM first means that selecting a file sends only the definitions, so the single
    // message Press returns is the one compared.
    Choose(List(page, "voice"), 9);
    const auto& files = page->Logic().SpeakerFiles();
    const auto listed = std::find(files.begin(), files.end(), kLatin1SpdName);
    ASSERT_NE(listed, files.end());
    // The list index is taken from the entry's position in the logic's file list, so the raw
    // Latin-1 name is found by position and never converted to text.
    List(page, "customVoice")->setCurrentIndex(static_cast<int>(listed - files.begin()));
    const test::Bytes sent = Press("selectCustomVoice");
    ASSERT_EQ(sent.size(), 4u + 158u);
    EXPECT_EQ(ReadU16(sent.data() + 2), ISC_TTS_SET_SPDEFS_REQ);
    const std::string file = SpdFile(SPDEF_FILE_HEADER_MARKER, 1, 158, 158);
    EXPECT_EQ(test::Bytes(sent.begin() + 4, sent.end()), test::Bytes(file.begin() + 24, file.end()));
    EXPECT_TRUE(notifier_.Texts().empty());

    // No entry selected: the page says so and sends nothing.
    List(page, "customVoice")->setCurrentIndex(-1);
    Click(page, "selectCustomVoice");
    Settle();
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{kNoSpeakerFileSelectedText});
    // Still one message: the earlier definitions.
    EXPECT_EQ(board_.ReceivedCount(), 1u);
}

TEST_F(TtsPageTest, TtsConfigSendsTheChosenLanguageParserAndVoice) {
    struct Case {
        int language, parser, voice;
    };
    // The last case chooses index 0 in every list, so a value left over from an earlier case would
    // show.
    const Case cases[] = {{2, 0, 8}, {4, 1, 3}, {0, 0, 0}};
    for (const Case& c : cases) {
        Choose(List(page, "language"), c.language);
        Choose(List(page, "parser"), c.parser);
        Choose(List(page, "voice"), c.voice);
        // 11 kHz (code 1), voice, parser, language, 200 words a minute, the rest 0.
        test::Bytes expected(32, 0);
        // The first byte carries the message's 32-byte length.
        expected[0] = 32;
        expected[2] = ISC_TTS_CONFIG_REQ;
        // Sample rate code 1 is the fixed 11 kHz default; the word rate is 200.
        expected[4] = 1;
        expected[5] = static_cast<std::uint8_t>(c.voice);
        expected[6] = static_cast<std::uint8_t>(c.parser);
        expected[7] = static_cast<std::uint8_t>(c.language);
        expected[8] = 200;
        EXPECT_EQ(Press("ttsConfig"), expected) << c.language << " " << c.parser << " " << c.voice;
    }
}

TEST_F(TtsPageTest, BadSpeakerDefinitionFilesSendNothingAndSayWhy) {
    // CUSTOM is chosen before any file, so no configuration request is sent and a count of 0
    // covers the definitions alone.
    Choose(List(page, "voice"), 9);
    struct Case {
        const char* file;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"sample_broken_voice.spd", {kSpdefBadMarkerText, "Can't open file sample_broken_voice.spd. "}},
        {"version2.spd", {kSpdefBadVersionText, "Can't open file version2.spd. "}},
        {"count.spd", {kSpdefBadCountText, "Can't open file count.spd. "}},
        {"short.spd", {"Can't open file short.spd. the file is shorter than a speaker definition header (24 bytes)"}},
        {"gone.spd", {"Can't open file gone.spd. No such file or directory"}},
    };
    // Removed after the page listed it, so the entry is still offered but opening it fails.
    std::filesystem::remove("gone.spd");  // listed, then deleted
    for (const Case& c : cases) {
        notifier_.Clear();
        SelectItem("customVoice", c.file);
        Click(page, "selectCustomVoice");
        EXPECT_EQ(notifier_.Texts(), c.boxes) << c.file;
    }
    Settle();
    // No file in the cases reaches the board, even after the event queue settles.
    EXPECT_EQ(board_.ReceivedCount(), 0u);
}

TEST_F(TtsPageTest, LoadedTextsGoOutAsTheFilesOwnBytes) {
    struct Case {
        const char* file;
        std::string sent;
    };
    // Loaded texts keep their bytes: LF line ends stay LF, high bytes go out unchanged, and the
    // directive line with its CR LF is dropped.
    const Case cases[] = {
        {"lf_only.txt", "Premi\xE8re ligne\nDeuxi\xE8me ligne\n"},
        {"high_bytes.txt", kHighBytesText.substr(kHighBytesText.find("Caf"))},
        {"long_lf.txt", LongLfText()},  // 995 bytes go out: not refused
    };
    for (const Case& c : cases) {
        SelectItem("sampleTexts", c.file);
        Click(page, "openFile");
        EXPECT_EQ(SpokenText(Press("speak")), c.sent) << c.file;
    }
    // None of the loads or speaks raises a notice, not even the 995-byte text.
    EXPECT_TRUE(notifier_.Texts().empty());

    // Insert adds to the loaded bytes without touching them.
    SelectItem("sampleTexts", "lf_only.txt");
    Click(page, "openFile");
    Choose(List(page, "specialCharacters"), 0);
    Click(page, "insert");
    // The inserted character is appended as one byte after the loaded text, whose LF line ends are
    // left as they were.
    EXPECT_EQ(SpokenText(Press("speak")), std::string("Premi\xE8re ligne\nDeuxi\xE8me ligne\n\xE1"));
}

TEST_F(TtsPageTest, EditedTextGoesOutAsTypedWithCrLfLineBreaks) {
    SelectItem("sampleTexts", "lf_only.txt");
    Click(page, "openFile");
    text->moveCursor(QTextCursor::End);
    // Typing through key events counts as an edit, unlike setPlainText, so every line break then
    // goes out as CR LF, the loaded ones included.
    Type(text, QStringLiteral("Fin\nOui"));
    // Once edited, the box is the text: every line break is CR LF.
    EXPECT_EQ(SpokenText(Press("speak")), std::string("Premi\xE8re ligne\r\nDeuxi\xE8me ligne\r\nFin\r\nOui"));

    Click(page, "clearText");
    Type(text, QString::fromUtf8("a\u00A0b\u20AC\nc"));  // no-break space and the euro sign (0x80)
    EXPECT_EQ(SpokenText(Press("speak")), std::string("a\xA0"
                                                      "b\x80\r\nc"));

    // The limit counts the bytes that go out: 998 typed characters and one line break are 1000.
    text->setPlainText(QString(499, QChar('a')) + QLatin1Char('\n') + QString(499, QChar('b')));
    // The count is recorded so the check below proves the refused speak sent nothing.
    const std::size_t before = board_.ReceivedCount();
    Click(page, "speak");
    Settle();
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{kSpeakTooLongText});
    EXPECT_EQ(board_.ReceivedCount(), before);
}

}  // namespace
}  // namespace hostdeck
