// The "Playback - Stream" page showing real message boxes while the board goes on
// sending: a playback log that cannot be written and an album-art picture that does
// not load. A box runs an event loop of its own; the messages that arrive while it is
// open must not run the stream underneath the step that raised it. Each stream ends
// once, closed as usual, and the host takes every message the board sent once, in order.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/playback_log.h"
#include "audio/ui/Streamed.h"
#include "board_fixture.h"
#include "link/serial_link.h"
#include "protocol/message_ids.h"
#include "support/taken_messages.h"
#include "support/test_media.h"

namespace hostdeck {
namespace {

using test::Bytes;
using test::TakenMessages;

constexpr int kStreamTab = 2;
constexpr int kWaitMs = 20000;
// A box is closed once the board has sent nothing for this long and the host has
// taken all it sent: by then whatever the board had to send came while it was open.
constexpr int kQuietMs = 300;
constexpr int kBoxLimitMs = 5000;

// Accepts each modal message box once the line has gone quiet (bounded), and keeps its text.
class QuietBoxCloser {
public:
    QuietBoxCloser(const board::VirtualBoard& board, std::function<bool()> drained)
        : board_(board), drained_(std::move(drained)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(5);
    }
    const std::vector<std::string>& Texts() const { return texts_; }
    bool Open() const { return open_ != nullptr; }

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        const std::size_t sent = board_.SentMessages().size();
        if (box != open_) {
            open_ = box;
            texts_.push_back(box->text().toStdString());
            opened_.start();
            quiet_.start();
            sent_ = sent;
        }
        if (sent != sent_) {
            sent_ = sent;
            quiet_.restart();
        }
        if ((quiet_.elapsed() >= kQuietMs && drained_()) || opened_.elapsed() >= kBoxLimitMs) {
            open_ = nullptr;
            box->accept();
        }
    }

    const board::VirtualBoard& board_;
    std::function<bool()> drained_;
    QTimer poll_;
    QMessageBox* open_ = nullptr;
    QElapsedTimer opened_, quiet_;
    std::size_t sent_ = 0;
    std::vector<std::string> texts_;
};

class StreamBoxesTest : public test::BoardFixture {
protected:
    void PrepareFiles() override {
        // The chip plays in shortened real time: the host reaches the end of the file
        // while the chip still has data to play and reports on it.
        board_.Options().time_scale = 0.05;
        board_.Options().record_limit_bytes = 0;
        const std::string tone = test::MakeMedia(
            "tone8s.mp3",
            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 -c:a libmp3lame -b:a 128k -ac 2");
        const auto tagged = test::TaggedMp3WithPicture();
        const auto jpeg = test::TestJpeg();
        if (tone.empty() || !tagged || !jpeg) return;
        std::filesystem::copy_file(tone, "long.mp3");
        // The tagged MP3 with the start of its picture overwritten: the tag still
        // points at it, but it is no JPEG any more.
        Bytes mp3 = test::ReadFileBytes(*tagged);
        const Bytes picture = test::ReadFileBytes(*jpeg);
        const auto at = std::search(mp3.begin(), mp3.end(), picture.begin(), picture.end());
        if (at == mp3.end()) return;
        std::fill(at, at + 16, std::uint8_t{0x5A});
        if (!test::WriteFileBytes("badart.mp3", mp3)) return;
        made_ = true;
    }
    void SetUp() override {
        BoardFixture::SetUp();
        if (!made_) GTEST_SKIP() << "ffmpeg could not make the test media";
        RunEvaluation();
        page = ShowPage<Streamed>(kStreamTab);
        ASSERT_NE(page, nullptr);
        Settle();
        notifier_.SetRecording(false);  // real boxes
    }
    void TearDown() override {
        if (dialog_ && dialog_->Link()) dialog_->Link()->SetTrafficObserver(nullptr);
        BoardFixture::TearDown();
    }
    void Select(const char* name) {
        auto* tree = page->findChild<QTreeWidget*>("streamTree");
        ASSERT_NE(tree, nullptr);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == QString::fromLatin1(name))
                tree->setCurrentItem(tree->topLevelItem(i));
        ASSERT_NE(tree->currentItem(), nullptr);
        ASSERT_EQ(tree->currentItem()->text(0), QString::fromLatin1(name));
    }
    std::vector<std::uint16_t> ReceivedIds() const {
        std::vector<std::uint16_t> ids;
        for (const auto& m : board_.ReceivedMessages())
            if (m.size() >= 4) ids.push_back(ReadU16(m.data() + 2));
        return ids;
    }
    // The byte count of every data message, in order.
    std::vector<std::uint32_t> DataCounts() const {
        std::vector<std::uint32_t> counts;
        for (const auto& m : board_.ReceivedMessages())
            if (ReadU16(m.data() + 2) == ISC_AUDIODEC_DECODE_REQ) counts.push_back(ReadU32(m.data() + 4));
        return counts;
    }
    Bytes StreamedData() const {
        Bytes data;
        for (const auto& m : board_.ReceivedMessages())
            if (ReadU16(m.data() + 2) == ISC_AUDIODEC_DECODE_REQ)
                data.insert(data.end(), m.begin() + 8, m.begin() + 8 + ReadU32(m.data() + 4));
        return data;
    }

    bool made_ = false;
    Streamed* page = nullptr;
};

TEST_F(StreamBoxesTest, ABoxRaisedInsideAStepDoesNotLetTheStreamRunUnderneathIt) {
    struct Case {
        const char* what;
        const char* file;
        std::function<void()> arrange;
        std::string box;  // what every box shown begins with
    };
    const Case cases[] = {
        {"unwritable log (File Open, File Close)", "long.mp3",
         [] { std::filesystem::create_directory(kPlaybackLogFileName); },
         "Can't open file log_file.txt. Is a directory"},
        {"picture that does not load", "badart.mp3", [] { std::filesystem::remove_all(kPlaybackLogFileName); },
         "Load image failed:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        Settle();
        board_.ClearReceived();
        const std::size_t sentBefore = board_.SentMessages().size();
        TakenMessages observer;
        dialog_->Link()->SetTrafficObserver(&observer);
        const auto drained = [&] { return sentBefore + observer.taken.size() >= board_.SentMessages().size(); };
        const int endedBefore = page->Engine().streams_ended();
        {
            QuietBoxCloser closer(board_, drained);
            Select(c.file);
            Click(page, "play");
            ASSERT_TRUE(test::WaitUntil([&] { return !page->Engine().playing() && !closer.Open(); }, kWaitMs));
            ASSERT_TRUE(test::WaitUntil(drained, kWaitMs));
            Settle();
            ASSERT_FALSE(closer.Texts().empty());
            for (const std::string& text : closer.Texts()) EXPECT_EQ(text.rfind(c.box, 0), 0u) << text;
        }
        dialog_->Link()->SetTrafficObserver(nullptr);

        // The stream ended once, at its end: the file's bytes, one empty data message
        // (the end of the data, as the init file has it by default), then one stop.
        EXPECT_EQ(page->Engine().streams_ended() - endedBefore, 1);
        EXPECT_EQ(page->Engine().last_result(), PlaybackFinished);
        const auto ids = ReceivedIds();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), ISC_AUDIODEC_CONFIG_REQ), 1);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), ISC_AUDIODEC_STOP_REQ), 1);
        EXPECT_EQ(ids.back(), ISC_AUDIODEC_STOP_REQ);
        const std::vector<std::uint32_t> counts = DataCounts();
        EXPECT_EQ(std::count(counts.begin(), counts.end(), 0u), 1);
        EXPECT_EQ(counts.back(), 0u);
        EXPECT_EQ(StreamedData(), test::ReadFileBytes(c.file));

        // Every message the board sent was taken once, in order.
        const auto sent = board_.SentMessages();
        ASSERT_EQ(observer.taken.size(), sent.size() - sentBefore);
        EXPECT_TRUE(std::equal(observer.taken.begin(), observer.taken.end(), sent.begin() + sentBefore));
    }
}

}  // namespace
}  // namespace hostdeck
