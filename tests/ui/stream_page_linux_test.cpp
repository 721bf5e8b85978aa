// The "Playback - Stream" page driven through its widgets against the virtual
// board (full speed), with media made by ffmpeg.
#include <sys/stat.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "audio/album_art.h"
#include "audio/playback_log.h"
#include "audio/ui/Streamed.h"
#include "board/chip/sample_audio.h"
#include "board_fixture.h"
#include "protocol/catalogue.h"
#include "protocol/message_ids.h"
#include "support/test_media.h"

namespace hostdeck {
namespace {

using test::Bytes;

constexpr int kStreamTab = 2;
constexpr int kWaitMs = 20000;

// An 8 s MP3 without tags: long enough to act on while it streams.
std::string LongMp3() {
    return test::MakeMedia(
        "tone8s.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 -c:a libmp3lame -b:a 128k -ac 2");
}

class StreamPageTest : public test::BoardFixture {
protected:
    void PrepareFiles() override {
        // The chip plays at twenty times real speed: fast, yet a stream waits for room in
        // its buffer, so a click right after Play finds the stream still running however
        // quickly the board answers.
        board_.Options().time_scale = 0.05;
        tagged_ = test::TaggedMp3WithPicture();
        jpeg_ = test::TestJpeg();
        long_ = LongMp3();
        if (!tagged_ || !jpeg_ || long_.empty()) return;
        std::filesystem::copy_file(*tagged_, "tagged.mp3");
        std::filesystem::copy_file(long_, "long.mp3");
        std::filesystem::create_directory("music");
        std::filesystem::copy_file(*tagged_, "music/a.mp3");
        std::filesystem::copy_file(*tagged_, "music/b.mp3");
        if (const auto mp4 = test::Mp4Aac()) std::filesystem::copy_file(*mp4, "tone.mp4");
    }
    void SetUp() override {
        BoardFixture::SetUp();
        if (!tagged_ || !jpeg_ || long_.empty()) GTEST_SKIP() << "ffmpeg could not make the test media";
        RunEvaluation();
        ASSERT_EQ(Sheet().tabText(kStreamTab), QStringLiteral("Playback - Stream"));
        page = ShowPage<Streamed>(kStreamTab);
        ASSERT_NE(page, nullptr);
        tree = page->findChild<QTreeWidget*>("streamTree");
        track_slider = page->findChild<QSlider*>("trackSlider");
        volume_slider = page->findChild<QSlider*>("volumeSlider");
        ASSERT_TRUE(tree && track_slider && volume_slider);
    }

    QTreeWidgetItem* Item(const char* name, QTreeWidgetItem* parent = nullptr) {
        const int count = parent ? parent->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* item = parent ? parent->child(i) : tree->topLevelItem(i);
            if (item->text(0) == QString::fromLatin1(name)) return item;
        }
        return nullptr;
    }
    void Select(const char* name) {
        QTreeWidgetItem* item = Item(name);
        ASSERT_NE(item, nullptr) << name;
        tree->setCurrentItem(item);
    }
    QString Line(const char* name) const { return page->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    bool WaitEnded() {
        return test::WaitUntil([&] { return !page->Engine().playing(); }, kWaitMs);
    }
    // Messages the board received with this identifier.
    std::vector<Bytes> Received(std::uint16_t id) const {
        std::vector<Bytes> out;
        for (const auto& m : board_.ReceivedMessages())
            if (m.size() >= 4 && ReadU16(m.data() + 2) == id) out.push_back(m);
        return out;
    }
    // The identifiers the board received, in order: what a failed wait shows.
    std::string ReceivedIds() const {
        std::string ids;
        for (const auto& m : board_.ReceivedMessages())
            if (m.size() >= 4) ids += std::to_string(ReadU16(m.data() + 2)) + " ";
        return ids;
    }
    static std::string ReadText(const std::string& path) {
        const auto bytes = test::ReadFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }

    // Data of the n-th stream (1-based) the board received: the decode requests after the n-th configuration.
    Bytes StreamData(std::size_t n) const {
        std::size_t configs = 0;
        Bytes data;
        for (const auto& m : board_.ReceivedMessages()) {
            const std::uint16_t id = ReadU16(m.data() + 2);
            if (id == ISC_AUDIODEC_CONFIG_REQ) ++configs;
            if (id == ISC_AUDIODEC_DECODE_REQ && configs == n)
                data.insert(data.end(), m.begin() + 8, m.begin() + 8 + ReadU32(m.data() + 4));
        }
        return data;
    }

    std::optional<std::string> tagged_, jpeg_;
    std::string long_;
    Streamed* page = nullptr;
    QTreeWidget* tree = nullptr;
    QSlider* track_slider = nullptr;
    QSlider* volume_slider = nullptr;
};

TEST_F(StreamPageTest, TaggedMp3PlaysToItsEndWithTrackInformationAndAlbumArt) {
    // The lines are cleared when the stream ends: keep what was shown on the way.
    QString type, name, composer, number;
    QImage picture;
    QObject::connect(page, &Streamed_Base::TrackLinesShown, page,
                     [&](const QString& t, const QString& n, const QString& c, const QString& k) {
                         if (t.contains(QStringLiteral("kbps"))) type = t;
                         if (!n.isEmpty()) name = n;
                         if (!c.isEmpty()) composer = c;
                         if (k.startsWith(QStringLiteral("Track"))) number = k;
                     });
    QObject::connect(page, &Streamed_Base::AlbumArtShown, page, [&] { picture = page->AlbumArt()->Picture(); });

    Select("tagged.mp3");
    Click(page, "play");
    EXPECT_TRUE(page->findChild<QToolButton*>("play")->isChecked());
    EXPECT_TRUE(volume_slider->isEnabled());
    EXPECT_TRUE(page->findChild<QPushButton*>("pauseMem")->isEnabled());
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);

    EXPECT_TRUE(type.startsWith(QStringLiteral("MP3, 44.1 kHz, 128 kbps, mono"))) << type.toStdString();
    EXPECT_EQ(name, QString::fromLatin1(test::kMediaTitle));
    EXPECT_EQ(composer, QString::fromLatin1(test::kMediaArtist));
    EXPECT_TRUE(number.startsWith(QStringLiteral("Track 3 of 12 "))) << number.toStdString();
    EXPECT_TRUE(number.contains(QRegularExpression(QStringLiteral("\\d:\\d\\d$")))) << number.toStdString();
    // The picture file is the original JPEG, and it was drawn.
    EXPECT_EQ(test::ReadFileBytes(kAlbumArtFileName), test::ReadFileBytes(*jpeg_));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QImage(QString::fromStdString(*jpeg_)).size());
    // The end of the stream clears the lines and the picture, and shows the stopped look.
    EXPECT_TRUE(Line("trackName").isEmpty());
    EXPECT_TRUE(page->AlbumArt()->Picture().isNull());
    EXPECT_FALSE(page->findChild<QToolButton*>("play")->isChecked());
    EXPECT_TRUE(notifier_.Texts().empty());

    // Every streamed byte went out in order, and the log has the file's lines.
    Bytes streamed;
    for (const auto& m : Received(ISC_AUDIODEC_DECODE_REQ)) {
        const std::uint32_t count = ReadU32(m.data() + 4);
        ASSERT_LE(8u + count, m.size());
        streamed.insert(streamed.end(), m.begin() + 8, m.begin() + 8 + count);
    }
    EXPECT_EQ(streamed, test::ReadFileBytes("tagged.mp3"));
    const std::string log = ReadText(kPlaybackLogFileName);
    EXPECT_EQ(log.rfind("File Open: tagged.mp3\n", 0), 0u) << log;
    EXPECT_NE(log.find("File Close: tagged.mp3\nLength: "), std::string::npos) << log;
    EXPECT_NE(page->LogText().find("ISC_AUDIODEC_CONFIG_REQ"), std::string::npos);
}

// A new user's first Play: the sample material's chimes are listed, and the tagged
// one shows its title, artist, track and elapsed time and its cover.
TEST_F(StreamPageTest, TheSampleChimesAreListedAndTheTaggedOneShowsItsTrackAndCover) {
    for (const auto& audio : board::SampleAudioFiles()) EXPECT_NE(Item(audio.name), nullptr) << audio.name;
    QString name, composer, number;
    QImage picture;
    QObject::connect(page, &Streamed_Base::TrackLinesShown, page,
                     [&](const QString&, const QString& n, const QString& c, const QString& k) {
                         if (!n.isEmpty()) name = n;
                         if (!c.isEmpty()) composer = c;
                         if (k.startsWith(QStringLiteral("Track"))) number = k;
                     });
    QObject::connect(page, &Streamed_Base::AlbumArtShown, page, [&] { picture = page->AlbumArt()->Picture(); });

    Select("sample_chime_tagged.mp3");
    Click(page, "play");
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
    const board::SampleAudioTags& tags = board::SampleChimeTags();
    EXPECT_EQ(name, QString::fromLatin1(tags.mp3_title));
    EXPECT_EQ(composer, QString::fromLatin1(tags.artist));
    EXPECT_TRUE(number.contains(QRegularExpression(QStringLiteral("^Track 1 of 3 +\\d:\\d\\d$"))))
        << number.toStdString();
    EXPECT_EQ(picture.size(), QSize(96, 96));
    EXPECT_TRUE(notifier_.Texts().empty());
}

// Every request of a stream is traced on the page, in order, the first one too: the
// engine traces it before the page has stored its text, and the notice of the answer
// that follows must not replace the page's text by the older stored one.
TEST_F(StreamPageTest, EveryRequestOfAStreamIsTracedOnThePage) {
    Select("tagged.mp3");
    Settle();
    board_.ClearReceived();
    const std::string before = page->LogText();
    Click(page, "play");
    ASSERT_TRUE(WaitEnded());
    std::vector<std::string> sent;
    for (const auto& m : board_.ReceivedMessages()) sent.push_back(MessageName(ReadU16(m.data() + 2)).text);
    ASSERT_FALSE(sent.empty());

    const std::string& log = page->LogText();
    ASSERT_EQ(log.compare(0, before.size(), before), 0) << "the text before the stream changed";
    std::vector<std::string> traced;
    std::istringstream lines(log.substr(before.size()));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" : sending") == std::string::npos) continue;
        traced.push_back(line.substr(0, line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")));
    }
    EXPECT_EQ(traced, sent);
}

TEST_F(StreamPageTest, AlbumArtKeepsItsAspectRatioInItsFrame) {
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    AlbumArtFrame* frame = page->AlbumArt();
    frame->SetPicture(wide);
    frame->resize(300, 300);
    EXPECT_EQ(frame->DrawRect(), QRect(0, 75, 300, 150));
    frame->resize(200, 400);
    EXPECT_EQ(frame->DrawRect(), QRect(0, 150, 200, 100));
    frame->resize(500, 200);
    EXPECT_EQ(frame->DrawRect(), QRect(50, 0, 400, 200));
    frame->ClearPicture();
    EXPECT_TRUE(frame->DrawRect().isEmpty());
}

TEST_F(StreamPageTest, PauseHoldsTheStreamAndPlayResumesIt) {
    Select("long.mp3");
    Click(page, "play");
    Click(page, "pause");
    ASSERT_TRUE(test::WaitUntil([&] { return Received(ISC_AUDIODEC_PAUSE_REQ).size() == 1; }, kWaitMs));
    Settle();
    const std::size_t chunks = Received(ISC_AUDIODEC_DECODE_REQ).size();
    EXPECT_TRUE(page->Engine().paused());
    EXPECT_TRUE(page->Engine().playing());
    EXPECT_EQ(ReadU16(Received(ISC_AUDIODEC_PAUSE_REQ)[0].data() + 4), 1);

    // Volume and mute while paused are sent without resuming.
    volume_slider->setSliderDown(true);
    volume_slider->setValue(volume_slider->value() + 3);
    volume_slider->setSliderDown(false);
    Click(page, "mute");
    ASSERT_TRUE(test::WaitUntil([&] { return Received(ISC_AUDIO_MUTE_REQ).size() == 1; }, kWaitMs));
    ASSERT_EQ(Received(ISC_AUDIO_VOLUME_REQ).size(), 1u);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(Received(ISC_AUDIO_VOLUME_REQ)[0].data() + 4)), -3);
    EXPECT_EQ(ReadU16(Received(ISC_AUDIO_MUTE_REQ)[0].data() + 4), 1);
    Settle();
    EXPECT_EQ(Received(ISC_AUDIODEC_DECODE_REQ).size(), chunks);
    EXPECT_TRUE(page->Engine().paused());

    Click(page, "play");  // Play while paused resumes
    EXPECT_FALSE(page->Engine().paused());
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
    const auto pauses = Received(ISC_AUDIODEC_PAUSE_REQ);
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_EQ(ReadU16(pauses[1].data() + 4), 0);
    EXPECT_GT(Received(ISC_AUDIODEC_DECODE_REQ).size(), chunks);
}

TEST_F(StreamPageTest, StopEndsTheStreamWhereItStood) {
    Select("long.mp3");
    Click(page, "play");
    // At full speed the file could end before a later click: hold it first.
    Click(page, "pause");
    ASSERT_TRUE(test::WaitUntil([&] { return Received(ISC_AUDIODEC_PAUSE_REQ).size() == 1; }, kWaitMs));
    // The page keeps the user while its stream runs: another page would take its answers.
    Sheet().TabCtrl().SelectTab(0);
    EXPECT_EQ(Sheet().currentIndex(), kStreamTab);
    EXPECT_EQ(notifier_.Texts(),
              std::vector<std::string>{"A stream is playing. Stop it before leaving the Playback - Stream page."});
    Click(page, "stop");
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackStopped);
    EXPECT_EQ(Received(ISC_AUDIODEC_STOP_REQ).size(), 1u);
    EXPECT_TRUE(Received(ISC_AUDIODEC_CLOSE_REQ).empty());
    EXPECT_FALSE(page->findChild<QToolButton*>("play")->isChecked());
    EXPECT_FALSE(volume_slider->isEnabled());
    EXPECT_FALSE(page->Engine().host_file_open());
    Settle();
    const std::size_t after = board_.ReceivedCount();
    Settle();
    EXPECT_EQ(board_.ReceivedCount(), after);
    Sheet().TabCtrl().SelectTab(0);
    EXPECT_EQ(Sheet().currentIndex(), 0);
}

TEST_F(StreamPageTest, SeekRestartsAtTheSlidersByte) {
    Select("long.mp3");
    Click(page, "play");
    ASSERT_TRUE(track_slider->isEnabled());
    const auto file = test::ReadFileBytes("long.mp3");
    const int target = static_cast<int>(file.size() / 2) + 7;
    track_slider->setSliderDown(true);
    track_slider->setValue(target);
    track_slider->setSliderDown(false);
    ASSERT_TRUE(test::WaitUntil([&] { return Received(ISC_AUDIODEC_CONFIG_REQ).size() == 2; }, kWaitMs));
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
    // One stop for the seek, one closing the restarted stream at its end.
    EXPECT_EQ(Received(ISC_AUDIODEC_STOP_REQ).size(), 2u);

    // The second stream's data: the file from the slider's byte to its end.
    EXPECT_EQ(StreamData(2), Bytes(file.begin() + target, file.end()));
}

TEST_F(StreamPageTest, PlayWithAnotherFileSelectedStopsTheFirstAndStartsTheSecond) {
    Select("long.mp3");
    Click(page, "play");
    Select("tagged.mp3");
    Click(page, "play");  // while the first stream is still configuring
    ASSERT_TRUE(test::WaitUntil([&] { return Received(ISC_AUDIODEC_CONFIG_REQ).size() == 2; }, kWaitMs))
        << ReceivedIds();
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
    EXPECT_EQ(Received(ISC_AUDIODEC_STOP_REQ).size(), 2u);  // the first stream's, then the end of the second
    EXPECT_TRUE(Bytes(StreamData(1)).size() < test::ReadFileBytes("long.mp3").size());
    EXPECT_EQ(StreamData(2), test::ReadFileBytes("tagged.mp3"));
    EXPECT_EQ(page->Engine().current_item().name, "tagged.mp3");
}

TEST_F(StreamPageTest, PauseMemoryStopsAndResumeGoesOnFromTheStopOffset) {
    auto* pauseMem = page->findChild<QPushButton*>("pauseMem");
    auto* resume = page->findChild<QPushButton*>("resume");
    EXPECT_FALSE(pauseMem->isEnabled());
    EXPECT_FALSE(resume->isEnabled());
    Select("long.mp3");
    Click(page, "play");
    Click(page, "pause");  // holds the stream until Pause Mem stops it
    ASSERT_TRUE(test::WaitUntil([&] { return Received(ISC_AUDIODEC_PAUSE_REQ).size() == 1; }, kWaitMs));
    Click(page, "pauseMem");
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackStopped);
    ASSERT_TRUE(page->Engine().pause_memory().saved);
    const std::uint32_t offset = page->Engine().pause_memory().start_position;
    const auto file = test::ReadFileBytes("long.mp3");
    ASSERT_GT(offset, 0u);
    ASSERT_LT(offset, file.size());
    EXPECT_TRUE(resume->isEnabled());

    tree->setCurrentItem(Item("tagged.mp3"));  // Resume brings back the saved item
    Click(page, "resume");
    EXPECT_FALSE(resume->isEnabled());
    EXPECT_EQ(tree->currentItem(), Item("long.mp3"));
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
    EXPECT_EQ(StreamData(2), Bytes(file.begin() + offset, file.end()));
}

TEST_F(StreamPageTest, AnMp4StreamsItsAudioDataWithTheTrackSliderDisabled) {
    if (Item("tone.mp4") == nullptr) GTEST_SKIP() << "ffmpeg could not make the MP4";
    Select("tone.mp4");
    Click(page, "play");
    EXPECT_FALSE(track_slider->isEnabled());
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
    const auto configs = Received(ISC_AUDIODEC_CONFIG_REQ);
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0][4 + 1], 5);  // MPEG-4 codec
    EXPECT_EQ(configs[0][4 + 3], 2);  // stereo, from the probe
    EXPECT_EQ(ReadU32(configs[0].data() + 4 + 4), 44100u);
    const auto file = test::ReadFileBytes("tone.mp4");
    const std::uint32_t offset = page->Engine().data_offset();
    ASSERT_GT(offset, 0u);
    EXPECT_EQ(StreamData(1), Bytes(file.begin() + offset, file.begin() + offset + page->Engine().total_length()));
    EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_F(StreamPageTest, AutoAdvancePlaysTheNextFileAndWrapsToTheFirst) {
    QTreeWidgetItem* music = Item("music");
    ASSERT_NE(music, nullptr);
    tree->setCurrentItem(music);
    emit tree->itemDoubleClicked(music, 0);  // lists the folder under it
    ASSERT_EQ(music->childCount(), 2);
    QTreeWidgetItem* last = music->child(1);
    const std::string first = "music/" + music->child(0)->text(0).toStdString();
    const std::string second = "music/" + last->text(0).toStdString();

    page->Engine().options().auto_advance = true;  // as the Audio Decode page has it
    tree->setCurrentItem(last);
    Click(page, "play");
    ASSERT_TRUE(test::WaitUntil(
        [&] { return ReadText(kPlaybackLogFileName).find("File Open: " + first) != std::string::npos; }, kWaitMs));
    Click(page, "stop");
    ASSERT_TRUE(WaitEnded());
    const std::string log = ReadText(kPlaybackLogFileName);
    const auto played = log.find("File Open: " + second + "\n");
    const auto advanced = log.find("File Open: " + first + "\n");
    ASSERT_NE(played, std::string::npos) << log;
    EXPECT_LT(played, advanced) << log;
    EXPECT_EQ(tree->currentItem(), music->child(0));

    // A second double click on the open folder collapses and empties it.
    emit tree->itemDoubleClicked(music, 0);
    EXPECT_EQ(music->childCount(), 0);
}

// A thumb moved by a held key or a held press on the groove seeks once, when the
// key or the button is let go, at the byte under the thumb; the auto-repeated
// steps before it do not each stop the stream (a second stop would have given it up).
TEST_F(StreamPageTest, TrackSliderSeeksOnceWhenAHeldKeyOrGroovePressEnds) {
    // Long enough at the board's speed to outlast a held press.
    const std::string slow =
        test::MakeMedia("tone40s_32k.mp3",
                        "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=40 -c:a libmp3lame -b:a 32k -ac 1");
    ASSERT_FALSE(slow.empty());
    std::filesystem::copy_file(slow, "slow.mp3");
    Click(page, "updateListing");
    const auto file = test::ReadFileBytes("slow.mp3");
    const auto send = [&](QEvent& e) { QApplication::sendEvent(track_slider, &e); };
    const auto holdKey = [&] {
        QKeyEvent first(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
        send(first);
        for (int i = 0; i < 4; ++i) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageUp, Qt::NoModifier, QString(), true);
            send(release);
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier, QString(), true);
            send(repeat);
        }
        QKeyEvent last(QEvent::KeyRelease, Qt::Key_PageUp, Qt::NoModifier);
        send(last);
    };
    const auto holdGroove = [&] {
        // Near the far end of the groove, well away from the thumb at the start.
        QStyleOptionSlider option;
        option.initFrom(track_slider);
        option.orientation = Qt::Horizontal;
        option.state |= QStyle::State_Horizontal;
        option.minimum = track_slider->minimum();
        option.maximum = track_slider->maximum();
        option.sliderPosition = option.sliderValue = track_slider->value();
        option.tickPosition = track_slider->tickPosition();
        option.tickInterval = track_slider->tickInterval();
        const QRect groove =
            track_slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, track_slider);
        const QPointF at(groove.right() - 2, groove.center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, track_slider->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        send(press);
        test::WaitUntil([] { return false; }, 800);  // the press repeats its page step
        QMouseEvent release(QEvent::MouseButtonRelease, at, track_slider->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        send(release);
    };
    struct Case {
        const char* what;
        std::function<void()> hold;
    };
    for (const Case& c : {Case{"held key", holdKey}, Case{"held groove press", holdGroove}}) {
        SCOPED_TRACE(c.what);
        board_.ClearReceived();
        Select("slow.mp3");
        Click(page, "play");
        ASSERT_TRUE(track_slider->isEnabled());
        const int before = track_slider->value();
        c.hold();
        const int target = track_slider->value();
        ASSERT_GT(target, before + track_slider->pageStep());  // more than one step was taken
        ASSERT_TRUE(test::WaitUntil([&] { return Received(ISC_AUDIODEC_CONFIG_REQ).size() == 2; }, kWaitMs));
        ASSERT_TRUE(WaitEnded());
        EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
        EXPECT_EQ(Received(ISC_AUDIODEC_CONFIG_REQ).size(), 2u);
        EXPECT_EQ(Received(ISC_AUDIODEC_STOP_REQ).size(), 2u);  // the seek's and the end's
        EXPECT_EQ(StreamData(2), Bytes(file.begin() + target, file.end()));
    }
}

// Replies reach the host after a USB adapter's latency, as on real hardware: a request's
// stop is still under way when the next request comes right after it.
class StreamPageLatencyTest : public StreamPageTest {
protected:
    void PrepareFiles() override {
        board_.Options().transport.latency_ms = 20;
        StreamPageTest::PrepareFiles();
    }
};

// Seeks and Plays of another file in quick succession: the stream is restarted as the
// last request says, never dropped with the playing look on. A seek or Play that comes
// while an earlier one's stop is under way only moves the restart to come. A stop the
// board answers before the request's own call returns has already restarted the stream
// (a starved host thread can miss even the adapter's latency), and the next request
// stops that one again: each request that found no restart pending adds a stream.
TEST_F(StreamPageLatencyTest, QuickSeeksAndPlaysRestartTheStreamAsTheLastOneSays) {
    const auto file = test::ReadFileBytes("long.mp3");
    const auto drag = [&](int value) {
        track_slider->setSliderDown(true);
        track_slider->setValue(value);
        track_slider->setSliderDown(false);
    };
    // Seeks.
    Select("long.mp3");
    Click(page, "play");
    const int last = static_cast<int>(file.size() / 3);
    std::size_t streams = 1;
    for (int value : {static_cast<int>(file.size() / 2), static_cast<int>(file.size() / 4), last}) {
        if (!page->Engine().restart_pending()) ++streams;  // no stop under way: this one stops the stream
        drag(value);
        EXPECT_TRUE(page->Engine().playing());
    }
    ASSERT_TRUE(test::WaitUntil([&] { return Received(ISC_AUDIODEC_CONFIG_REQ).size() == streams; }, kWaitMs))
        << ReceivedIds();
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
    EXPECT_EQ(Received(ISC_AUDIODEC_CONFIG_REQ).size(), streams);
    EXPECT_EQ(Received(ISC_AUDIODEC_STOP_REQ).size(), streams);  // one per restart, one at the end
    EXPECT_EQ(StreamData(streams), Bytes(file.begin() + last, file.end()));

    // Play with another file selected, three times.
    board_.ClearReceived();
    Select("long.mp3");
    Click(page, "play");
    streams = 1;
    for (const char* name : {"tagged.mp3", "long.mp3", "tagged.mp3"}) {
        Select(name);
        if (!page->Engine().restart_pending()) ++streams;
        Click(page, "play");
        EXPECT_TRUE(page->Engine().playing());
        EXPECT_TRUE(page->findChild<QToolButton*>("play")->isChecked());
    }
    ASSERT_TRUE(test::WaitUntil([&] { return Received(ISC_AUDIODEC_CONFIG_REQ).size() == streams; }, kWaitMs))
        << ReceivedIds();
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
    EXPECT_EQ(Received(ISC_AUDIODEC_CONFIG_REQ).size(), streams);
    EXPECT_EQ(StreamData(streams), test::ReadFileBytes("tagged.mp3"));
    EXPECT_TRUE(notifier_.Texts().empty());
}

// The board's button ends a paused stream; Play then starts a new one that plays,
// instead of resuming the one that is gone.
TEST_F(StreamPageTest, PlayAfterTheBoardEndedAPausedStreamStartsANewOne) {
    Select("long.mp3");
    Click(page, "play");
    Click(page, "pause");
    ASSERT_TRUE(test::WaitUntil([&] { return Received(ISC_AUDIODEC_PAUSE_REQ).size() == 1; }, kWaitMs));
    board_.InjectGpioEvent(0);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackGpioEvent0);
    EXPECT_FALSE(page->Engine().paused());
    EXPECT_FALSE(page->findChild<QToolButton*>("play")->isChecked());

    Select("tagged.mp3");
    Click(page, "play");
    EXPECT_TRUE(page->Engine().playing());
    EXPECT_FALSE(page->Engine().paused());
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
    EXPECT_EQ(Received(ISC_AUDIODEC_CONFIG_REQ).size(), 2u);
    EXPECT_EQ(Received(ISC_AUDIODEC_PAUSE_REQ).size(), 1u);  // nothing was resumed
    EXPECT_EQ(StreamData(2), test::ReadFileBytes("tagged.mp3"));
}

TEST_F(StreamPageTest, TheTreeListsFoldersAndFilesByNameIgnoringCase) {
    std::filesystem::copy_file("tagged.mp3", "Ba.mp3");
    std::filesystem::create_directory("bb");
    test::WriteFile("BC.txt", "Spoken.");
    Click(page, "updateListing");
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) names << tree->topLevelItem(i)->text(0);
    const auto ba = names.indexOf(QStringLiteral("Ba.mp3")), bb = names.indexOf(QStringLiteral("bb")),
               bc = names.indexOf(QStringLiteral("BC.txt"));
    ASSERT_GE(ba, 0);
    EXPECT_EQ(bb, ba + 1) << names.join(' ').toStdString();
    EXPECT_EQ(bc, bb + 1) << names.join(' ').toStdString();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    })) << names.join(' ').toStdString();
}

TEST_F(StreamPageTest, FilesThatCannotBeOpenedAreReportedAndNotPlayed) {
    std::filesystem::create_directory("folder.mp3");
    test::WriteFile("gone.mp3", "x");
    test::WriteFile("locked.mp3", "x");
    ::chmod("locked.mp3", 0);
    Click(page, "updateListing");
    std::filesystem::remove("gone.mp3");

    struct Case {
        const char* name;
        std::string box;
        bool applies;
    };
    const bool root = ::geteuid() == 0;  // root reads files whatever their mode
    const Case cases[] = {
        {"gone.mp3", "Can't open file gone.mp3. No such file or directory", true},
        {"folder.mp3", "Can't open file folder.mp3. Is a directory", true},
        {"locked.mp3", "Can't open file locked.mp3. Permission denied", !root},
    };
    for (const Case& c : cases) {
        if (!c.applies) continue;
        SCOPED_TRACE(c.name);
        notifier_.Clear();
        const std::size_t before = board_.ReceivedCount();
        Select(c.name);
        Click(page, "play");
        EXPECT_FALSE(page->Engine().playing());
        ASSERT_EQ(notifier_.Notices().size(), 1u);
        EXPECT_EQ(notifier_.Notices()[0].text, c.box);
        EXPECT_EQ(notifier_.Notices()[0].caption, "Error Message");
        EXPECT_FALSE(page->findChild<QToolButton*>("play")->isChecked());
        Settle();
        EXPECT_EQ(board_.ReceivedCount(), before);
    }
}

}  // namespace
}  // namespace hostdeck
