// The GUI while the board floods indications: Runs that destroy and rebuild the pages
// over the kept link, tab changes, streams started and stopped on the stream page, and
// the Download Scripts dialog of the demo pages opened and closed.
// Once the flood stops and the link has drained, the host has taken every message the
// board sent exactly once and in order, and the page in front shows the numbered
// indications without a gap or a double. Under a sanitizer any use of a page that is
// gone, or a race on the link, fails the test.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/ui/Streamed.h"
#include "link/serial_link.h"
#include "protocol/message_ids.h"
#include "scripts/ui/CDownload_Scripts.h"
#include "support/long_form.h"
#include "support/taken_messages.h"
#include "support/test_media.h"
#include "support/waking_owner.h"
#include "ui/board_fixture.h"
#include "ui/qt_application_environment.h"
#include "ui_kit/event_receive_owner.h"

namespace hostdeck {
namespace {

using test::Bytes;
using test::TakenMessages;

char kProgramName[] = "hostdeck_ui_races_tests";
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::QtApplicationEnvironment(kProgramName));

constexpr int kStreamTab = 2;
// A sanitizer build redraws a page several times slower: its short form does fewer Runs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kShortRuns = 25;
#else
constexpr int kShortRuns = 50;
#endif
constexpr int kWaitMs = 20000;
// How far the flood may run ahead of the pages: enough to keep them flooded, little
// enough that a machine too loaded to keep up drains it within the wait at the end.
constexpr std::uint32_t kMaxAhead = 1000;

// The pages' taken messages, counted where the flood thread can read them.
class CountedTaken : public TakenMessages {
public:
    void MessageReceived(const std::uint8_t* bytes, std::size_t length) override {
        TakenMessages::MessageReceived(bytes, length);
        count.fetch_add(1);
    }
    std::atomic<std::size_t> count{0};
};
// Injected ready indications count their samples from here, far above what a real
// stream of a second reports, so the page's lines tell them apart.
constexpr std::uint32_t kMarkBase = 900000000;

// The numbers of the injected ready indications a log shows, in order.
std::vector<std::uint32_t> MarkedReadies(const std::string& log) {
    static const QRegularExpression line(QStringLiteral("ISC_AUDIODEC_READY_IND: (\\d{9}) samples"));
    std::vector<std::uint32_t> marks;
    auto it = line.globalMatch(QString::fromLatin1(log.data(), static_cast<qsizetype>(log.size())));
    while (it.hasNext()) {
        const std::uint32_t value = it.next().captured(1).toUInt();
        if (value >= kMarkBase) marks.push_back(value - kMarkBase);
    }
    return marks;
}

// Empty when the marks go up one by one; otherwise where they do not.
std::string BreakIn(const std::vector<std::uint32_t>& marks) {
    for (std::size_t i = 1; i < marks.size(); ++i)
        if (marks[i] != marks[i - 1] + 1)
            return "mark " + std::to_string(marks[i]) + " follows " + std::to_string(marks[i - 1]);
    return {};
}

// Closes every Download Scripts dialog some milliseconds after it opens, so the flood
// reaches the dialog (its own event loop) before the page takes over again. Any other
// modal window (a message box) is closed too and counted, so nothing waits on it.
class DialogCloser {
public:
    explicit DialogCloser(int holdMs) {
        QObject::connect(&poll_, &QTimer::timeout, [this, holdMs] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (modal == nullptr) return;
            if (modal != open_) {
                open_ = modal;
                since_.start();
            }
            if (since_.elapsed() < holdMs) return;
            open_ = nullptr;
            if (qobject_cast<CDownload_Scripts*>(modal) != nullptr)
                ++closed_;
            else
                others_ += modal->windowTitle().toStdString() + " ";
            modal->reject();
        });
        poll_.start(2);
    }
    int Closed() const { return closed_; }
    // Titles of the other modal windows that were closed.
    const std::string& Others() const { return others_; }

private:
    QTimer poll_;
    QElapsedTimer since_;
    QDialog* open_ = nullptr;
    int closed_ = 0;
    std::string others_;
};

enum class During { TabChanges, Streams, DownloadDialog };

class PagesUnderFloodTest : public test::BoardFixture {
protected:
    void PrepareFiles() override {
        // Streams take real (if shortened) time, so Stop finds them running.
        board_.Options().time_scale = 0.05;
        // Every message is compared at the end: the board keeps all it sent, also the
        // hundreds of thousands of a long form under a sanitizer.
        board_.Options().record_limit_bytes = 0;
        const auto mp3 = test::TaggedMp3WithPicture();
        if (mp3) std::filesystem::copy_file(*mp3, "tone.mp3");
    }

    PageBase* Front() { return Sheet().Page(Sheet().currentIndex()); }

    static std::string WithoutFlood(const std::string& log) {
        std::string out;
        std::size_t at = 0;
        while (at < log.size()) {
            std::size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(at, end - at);
            if (line.find(" 9000") == std::string::npos && line.find("GPIO_EVENTS") == std::string::npos &&
                line.find("AUDIO_PAUSE_IND") == std::string::npos)
                out += line + "|";
            at = end + 1;
        }
        return out;
    }
    // The identifiers of the board's last messages other than the flood, oldest first.
    std::string LastAnswers(std::size_t count) const {
        std::vector<std::uint16_t> ids;
        for (const auto& m : board_.SentMessages()) {
            const std::uint16_t id = ReadU16(m.data() + 2);
            if (id != 111 && id != 124 && id != 75) ids.push_back(id);
        }
        std::string out;
        for (std::size_t i = ids.size() > count ? ids.size() - count : 0; i < ids.size(); ++i)
            out += std::to_string(ids[i]) + " ";
        return out;
    }
    // The identifiers of the board's last received messages, oldest first.
    std::string LastRequests(std::size_t count) const {
        const auto all = board_.ReceivedMessages();
        std::string ids;
        for (std::size_t i = all.size() > count ? all.size() - count : 0; i < all.size(); ++i)
            ids += std::to_string(ReadU16(all[i].data() + 2)) + " ";
        return ids;
    }

    static bool SelectTone(Streamed* page) {
        auto* tree = page->findChild<QTreeWidget*>("streamTree");
        if (tree == nullptr) return false;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == QStringLiteral("tone.mp3")) {
                tree->setCurrentItem(tree->topLevelItem(i));
                return true;
            }
        return false;
    }

    // Starts the stream of tone.mp3 and stops it again, at once or a little later.
    void PlayAndStop(bool stopAtOnce) {
        auto* page = ShowPage<Streamed>(kStreamTab);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(SelectTone(page));
        Click(page, "play");
        if (!stopAtOnce) test::WaitUntil([] { return false; }, 30);
        if (page->Engine().playing()) Click(page, "stop");
        ASSERT_TRUE(test::WaitUntil([&] { return !page->Engine().playing(); }, kWaitMs))
            << "the stream never ended; the board's last requests: " << LastRequests(12)
            << "; the board's last answers: " << LastAnswers(12);
    }

    // The demo pages' Download Scripts dialog: the first page opens it as it becomes
    // active after a Run, and its System Reconfiguration button opens it again. Each
    // time the closer shuts it while the flood goes on.
    void OpenAndCloseDownloadDialog(const DialogCloser& closer, int& expectedClosed) {
        ++expectedClosed;
        ASSERT_TRUE(test::WaitUntil([&] { return closer.Closed() >= expectedClosed; }, kWaitMs))
            << "the Download Scripts dialog did not open after the Run";
        Sheet().TabCtrl().SelectTab(0);
        Click(Sheet().Page(0), "systemReconfiguration");  // returns once the dialog has closed
        ASSERT_EQ(closer.Closed(), ++expectedClosed);
    }

    // Runs (pages destroyed and rebuilt) and tab changes, with streams started and
    // stopped or the Download Scripts dialog opened and closed, while the board floods
    // indications.
    void FloodAndCheck(During what) {
        if (!std::filesystem::exists("tone.mp3")) GTEST_SKIP() << "ffmpeg could not make the test media";
        const int runs = test::Rounds(kShortRuns, 1000);
        std::unique_ptr<DialogCloser> closer;
        int expectedClosed = 0;
        if (what == During::DownloadDialog) {
            closer = std::make_unique<DialogCloser>(15);
            dialog_->ModeList()->setCurrentIndex(1);  // Demo: its pages hold the dialog
            dialog_->Run();
            ASSERT_NE(dialog_->Sheet(), nullptr);
        } else {
            RunEvaluation();
        }
        CountedTaken observer;
        dialog_->Link()->SetTrafficObserver(&observer);

        std::atomic<bool> stop{false};
        std::atomic<std::uint32_t> marks{0};
        std::thread flood;
        const test::JoinOnExit joinFlood(flood, stop);
        flood = std::thread([&] {
            // Paced: each page redraws its log per message, far slower than the line; and
            // never more than kMaxAhead beyond what the pages have taken.
            std::size_t injected = 0;
            for (std::uint32_t i = 0; !stop.load(); ++i) {
                if (injected > observer.count.load() + kMaxAhead) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                board_.InjectDecoderReady(kMarkBase + marks.load());
                ++injected;
                marks.fetch_add(1);
                if (i % 4 == 0) {
                    board_.InjectGpioEvent(i % 32, 0x5A);
                    ++injected;
                }
                if (i % 7 == 0) {
                    board_.InjectAudioPause();
                    ++injected;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });

        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            for (int tab = 0; tab < Sheet().count(); ++tab) {
                Sheet().TabCtrl().SelectTab(tab);
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            // Within a Run the shared log follows every page in front, also when a notice
            // posted just before a tab change reaches the page left behind.
            const std::string gap = BreakIn(MarkedReadies(Front()->LogText()));
            ASSERT_EQ(gap, "");
            if (what == During::Streams && run % 2 == 0) PlayAndStop(run % 4 == 0);
            if (what == During::DownloadDialog) OpenAndCloseDownloadDialog(*closer, expectedClosed);
            dialog_->Run();  // the same port and rate: pages go, the link stays
            ASSERT_NE(dialog_->Sheet(), nullptr);
        }
        if (closer) {
            ++expectedClosed;  // the last Run's dialog
            EXPECT_TRUE(test::WaitUntil([&] { return closer->Closed() >= expectedClosed; }, kWaitMs));
            EXPECT_EQ(closer->Others(), "") << "modal windows other than the Download Scripts dialog";
        }
        stop.store(true);
        flood.join();
        EXPECT_EQ(dialog_->LinksCreated(), 1);

        // Drained: the pages have taken all the board sent, each message once, in order.
        // On a loaded machine the flood leaves thousands behind: the wait goes on while
        // the pages keep taking them, and gives up once none was taken for kWaitMs.
        bool drained = false;
        for (std::size_t seen = observer.taken.size();; seen = observer.taken.size()) {
            drained = test::WaitUntil([&] { return observer.taken.size() >= board_.SentMessages().size(); }, kWaitMs);
            if (drained || observer.taken.size() == seen) break;
        }
        test::WaitUntil([] { return false; }, 100);  // anything doubled would show by now
        const auto sent = board_.SentMessages();
        EXPECT_TRUE(drained) << observer.taken.size() << " of " << sent.size() << " messages taken";
        ASSERT_EQ(observer.taken.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
            ASSERT_EQ(observer.taken[i], sent[i]) << "message " << i << " of " << sent.size();

        // The page in front shows the last indications in order, up to the last one.
        const auto shown = MarkedReadies(Front()->LogText());
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(BreakIn(shown), "");
        EXPECT_EQ(shown.back(), marks.load() - 1);
        dialog_->Link()->SetTrafficObserver(nullptr);
    }
};

TEST_F(PagesUnderFloodTest, RunsAndTabChangesWhileTheBoardFloodsIndications) { FloodAndCheck(During::TabChanges); }

// A notice the serial thread posted to a page just before the user left it is still
// queued when the stream page in front starts a stream: the speech-stop answer that
// arrives then belongs to the stream, which goes on to configure the decoder.
TEST_F(PagesUnderFloodTest, ANoticeForAPageLeftBehindLeavesTheAnswerToThePageInFront) {
    if (!std::filesystem::exists("tone.mp3")) GTEST_SKIP() << "ffmpeg could not make the test media";
    RunEvaluation();
    auto* page = ShowPage<Streamed>(kStreamTab);
    ASSERT_NE(page, nullptr);
    Settle();
    PageBase* leftBehind = Sheet().Page(Sheet().count() - 1);
    ASSERT_NE(leftBehind, page);
    ASSERT_TRUE(SelectTone(page));
    const std::size_t answersBefore = board_.SentMessages().size();

    Click(page, "play");
    QCoreApplication::postEvent(leftBehind, new QEvent(static_cast<QEvent::Type>(kMessageArrivedEvent)));
    // No Qt events run until the answer has left the board and the host's serial
    // thread has read it, queueing it behind the notice.
    std::uint64_t bytesThroughAnswer = 0;
    ASSERT_TRUE(test::Eventually([&] {
        const auto sent = board_.SentMessages();
        std::uint64_t bytes = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            bytes += sent[i].size();
            if (i >= answersBefore && ReadU16(sent[i].data() + 2) == ISC_TTS_STOP_RESP) {
                bytesThroughAnswer = bytes;
                return true;
            }
        }
        return false;
    }));
    ASSERT_TRUE(test::Eventually([&] { return dialog_->Link()->BytesRead() >= bytesThroughAnswer; }))
        << dialog_->Link()->BytesRead() << " of " << bytesThroughAnswer << " bytes read";

    EXPECT_TRUE(test::WaitUntil(
        [&] {
            for (const auto& m : board_.ReceivedMessages())
                if (ReadU16(m.data() + 2) == ISC_AUDIODEC_CONFIG_REQ) return true;
            return false;
        },
        kWaitMs))
        << "the stream stopped after the speech-stop answer; the board's last requests: " << LastRequests(4);
    Click(page, "stop");
    EXPECT_TRUE(test::WaitUntil([&] { return !page->Engine().playing(); }, kWaitMs));
}

// Streams between the tab changes: under a sanitizer's slower redraws notices to the
// pages left behind are still queued when a stream starts, and its answers must reach it.
TEST_F(PagesUnderFloodTest, StreamsStartAndStopWhileTheBoardFloodsIndications) { FloodAndCheck(During::Streams); }

// The demo pages hand every message to their Download Scripts dialog while it is open
// and carry on from its text once it closes.
TEST_F(PagesUnderFloodTest, DownloadScriptsDialogOpensAndClosesWhileTheBoardFloodsIndications) {
    FloodAndCheck(During::DownloadDialog);
}

}  // namespace
}  // namespace hostdeck
