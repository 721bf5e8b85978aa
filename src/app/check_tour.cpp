/*
 * Runs the check tour: a fixed sequence of steps that drive the real startup dialog and
 * property-sheet pages through their buttons and report each step on stdout. Each step body
 * returns pass or fail and records its reason through Fail; Step wraps it, also failing it for any
 * message box the notifier recorded meanwhile, and counts the failures. The first two steps must
 * pass, since the rest need the open sheet; the later four run even when one before them failed.
 * Every wait goes through Await, which keeps the event loop running so the board's answers and
 * widget updates arrive.
 */
#include "app/check_tour.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <cstdio>
#include <string>

#include "app/tour_support.h"
#include "audio/playback_procedure.h"
#include "audio/ui/Streamed_Base.h"
#include "shell/ui/StartupDialog.h"
#include "shell/ui/initialwindow.h"
#include "ui_kit/page_base.h"
#include "ui_kit/qt_user_notifier.h"

namespace hostdeck {
namespace {

// Deadlines in milliseconds; Await reports them in whole seconds, so 15000 prints as "15 s" and
// 120000 as "120 s".
constexpr int kAnswerMs = 15000;    // one request and its answer
constexpr int kPlayingMs = 120000;  // a whole stream or script at the board's pace
constexpr const char* kSpokenText = "Hello from the check tour";

// Keeps references to the dialog, notifier and files for the whole run; RunCheckTour builds it as
// a temporary, so those objects outlive it.
class Tour {
public:
    Tour(StartupDialog& dialog, QtUserNotifier& notifier, const CheckTourFiles& files)
        : dialog_(dialog), notifier_(notifier), files_(files) {}

    int Run() {
        // Makes the picture folder and its parents; a folder that cannot be made shows up later as
        // a picture that was not saved.
        QDir().mkpath(files_.dir);
        // Boxes of the start-up sequence (no adapter found, say) are told, not failed.
        for (const auto& notice : notifier_.Notices())
            std::printf("check-tour: startup box [%s] %s\n", notice.caption.c_str(), notice.text.c_str());
        // The startup boxes, already printed, are dropped so the notices list holds only the boxes
        // raised during the tour.
        notifier_.Clear();
        // Without the port in the list or an open sheet no later step can work, so the tour ends
        // here and reports the failure count.
        if (!Step("startup dialog lists " + files_.port, [this] { return PortListed(); })) return Finish();
        if (!Step("Run opens " + files_.port, [this] { return OpenPort(); })) return Finish();
        Step("Configuration: Version shows the version response", [this] { return Version(); });
        Step("TTS: Speak is answered", [this] { return Speak(); });
        Step("stream: " + files_.mp3 + " plays to its end with title and album art", [this] { return Stream(); });
        Step("Scripting: " + files_.script + " plays to its end", [this] { return Script(); });
        return Finish();
    }

private:
    // Prints the step's line: "ok" or "FAILED: why". A box shown during a step fails it
    // (one the serial thread queued late fails the next step: none is lost).
    template <typename Body>
    bool Step(const QString& name, Body body) {
        // Cleared so that a reason from an earlier step does not carry over into this one.
        why_.clear();
        // Counting from the number of notices before the body, rather than clearing, keeps a box
        // queued after the previous step ended so that it fails this step.
        const std::size_t boxes_before = notifier_.Notices().size();
        bool passed = body();
        const auto notices = notifier_.Notices();
        // Each new box fails the step and is appended to the reason, separated by "; " from any
        // reason the body already set.
        for (std::size_t i = boxes_before; i < notices.size(); ++i) {
            passed = false;
            why_ += (why_.empty() ? "box [" : "; box [") + notices[i].caption + "] " + notices[i].text;
        }
        if (!passed) ++failures_;
        // The reason is printed only for a failed step; a passing step prints just "ok".
        std::printf("check-tour: %s: %s%s\n", name.toLocal8Bit().constData(),
                    passed ? "ok" : "FAILED: ", passed ? "" : why_.c_str());
        std::fflush(stdout);
        return passed;
    }
    // Always returns false, so a body can end with "return Fail(...)" or chain it after ||, as
    // Stream does.
    bool Fail(const std::string& why) {
        why_ = why;
        return false;
    }
    // A bounded wait; on timeout the step fails naming what it waited for.
    bool Await(const std::function<bool()>& done, int timeoutMs, const std::string& what) {
        if (WaitUntil(done, timeoutMs)) return true;
        return Fail("timed out after " + std::to_string(timeoutMs / 1000) + " s waiting for " + what);
    }
    // Saves the widget as DIR/NAME.png; a save that fails fails the step with that reason.
    bool Picture(QWidget* widget, const QString& name) {
        if (SaveGrab(widget, QStringLiteral("%1/%2.png").arg(files_.dir, name))) return true;
        return Fail("picture " + name.toStdString() + " not saved");
    }
    // Prints the total and returns the exit code: 0 when no step failed, 1 otherwise.
    int Finish() {
        std::printf("check-tour: %d step(s) failed\n", failures_);
        return failures_ == 0 ? 0 : 1;
    }

    // The page of that object name, made the current tab.
    PageBase* ShowPage(const char* objectName) {
        // Sheet is null until Run has opened it; then the loop does not run and the page is
        // reported missing.
        initialwindow* sheet = dialog_.Sheet();
        for (int i = 0; sheet != nullptr && i < sheet->PageCount(); ++i) {
            if (sheet->Page(i)->objectName() != QLatin1String(objectName)) continue;
            sheet->TabCtrl().SelectTab(i);
            // If the selection did not take effect, for instance while the tabs are locked, the
            // index is unchanged and the step fails.
            if (sheet->currentIndex() != i) {
                Fail(std::string("the tab of page ") + objectName + " cannot be selected");
                return nullptr;
            }
            return sheet->Page(i);
        }
        Fail(std::string("no page ") + objectName);
        return nullptr;
    }
    // Passes as soon as the page's System Messages log contains the text anywhere, as a substring.
    bool LogShows(PageBase* page, const char* text, int timeoutMs) {
        return Await([page, text] { return page->LogText().find(text) != std::string::npos; }, timeoutMs,
                     std::string("\"") + text + "\" in System Messages");
    }

    bool PortListed() {
        // The same size as the screenshot tour uses for the startup dialog.
        dialog_.resize(480, 380);
        dialog_.show();
        QComboBox* ports = dialog_.PortList();
        std::string listed;
        // Prints each entry's data, not its shown text; findData below matches --check-port
        // against that data, so the port must be named as stored there.
        for (int i = 0; i < ports->count(); ++i) listed += " " + ports->itemData(i).toString().toStdString();
        std::printf("check-tour: ports listed:%s\n", listed.c_str());
        const int index = ports->findData(files_.port);
        if (index < 0) return Fail("the port list does not hold " + files_.port.toStdString());
        ports->setCurrentIndex(index);
        dialog_.ModeList()->setCurrentIndex(0);  // Evaluation
        return Picture(&dialog_, "0_startup_dialog");
    }

    bool OpenPort() {
        // Clicking Run builds and shows the property sheet; the wait gives it up to 15 s to become
        // visible.
        if (!ClickButton(&dialog_, "run")) return Fail("no Run button");
        if (!Await([this] { return dialog_.Sheet() != nullptr && dialog_.Sheet()->isVisible(); }, kAnswerMs,
                   "the property sheet"))
            return false;
        dialog_.Sheet()->resize(900, 700);
        // A port that cannot be opened is reported in a box, which fails the step.
        RunEventsFor(300);
        return true;
    }

    bool Version() {
        PageBase* page = ShowPage("CConfig");
        if (page == nullptr) return false;
        if (!ClickButton(page, "version")) return Fail("no Version button");
        // The board's answer to the version request appears in the log under this message name.
        if (!LogShows(page, "ISC_VERSION_RESP", kAnswerMs)) return false;
        return Picture(dialog_.Sheet(), "1_CConfig");
    }

    bool Speak() {
        PageBase* page = ShowPage("CHostdeckDlg");
        if (page == nullptr) return false;
        auto* text = page->findChild<QPlainTextEdit*>("ttsText");
        if (text == nullptr) return Fail("no text box");
        text->setPlainText(QString::fromLatin1(kSpokenText));
        if (!ClickButton(page, "speak")) return Fail("no Speak button");
        if (!LogShows(page, "ISC_TTS_SPEAK_RESP", kAnswerMs)) return false;
        // The other tabs stay locked until the answer is handled.
        initialwindow* sheet = dialog_.Sheet();
        // Every tab enabled again means the speak answer has been handled; only then is the
        // picture taken.
        if (!Await(
                [sheet] {
                    for (int i = 0; i < sheet->PageCount(); ++i)
                        if (!sheet->TabCtrl().IsTabEnabled(i)) return false;
                    return true;
                },
                kAnswerMs, "the other tabs to be free again"))
            return false;
        return Picture(dialog_.Sheet(), "2_CHostdeckDlg");
    }

    bool Stream() {
        auto* page = qobject_cast<Streamed_Base*>(ShowPage("Streamed"));
        // ShowPage sets a reason when it finds no page; a page that is found but is not a
        // Streamed_Base gives null with no reason, so one is set here.
        if (page == nullptr) return why_.empty() ? Fail("the stream page is not a stream page") : false;
        auto* tree = page->findChild<QTreeWidget*>("streamTree");
        if (tree == nullptr) return Fail("no file tree");
        // Items are matched by exact text in the first column, so the MP3 is found by its file
        // name.
        const auto items = tree->findItems(files_.mp3, Qt::MatchExactly);
        if (items.isEmpty()) return Fail("the file tree does not list " + files_.mp3.toStdString());
        tree->setCurrentItem(items.front());
        // The lines and the picture are cleared when the stream ends: kept as shown.
        QString title;
        bool art = false;
        bool pictured = false;
        // The lambdas capture title and art by reference; both connections are removed below
        // before any return, so they never outlive these locals.
        const auto lines = QObject::connect(page, &Streamed_Base::TrackLinesShown, page,
                                            [&](const QString&, const QString& name, const QString&, const QString&) {
                                                // Keeps the last non-empty title, since the page
                                                // clears its lines when the stream ends.
                                                if (!name.isEmpty()) title = name;
                                            });
        const auto shown = QObject::connect(page, &Streamed_Base::AlbumArtShown, page,
                                            [&] { art = art || !page->AlbumArt()->Picture().isNull(); });
        // The chain of && stops at the first stage that fails, while the disconnects below still
        // run.
        bool passed = ClickButton(page, "play") || Fail("no Play button");
        passed = passed && Await([&] { return page->Engine().playing(); }, kAnswerMs, "the stream to start");
        // The picture while it plays, once the title and the art are up (or the stream ended).
        passed = passed && Await([&] { return (art && !title.isEmpty()) || !page->Engine().playing(); }, kPlayingMs,
                                 "the title and album art");
        // The picture is taken only once art is up; otherwise pictured stays false and the missing
        // art is reported below first.
        if (passed && art) pictured = Picture(dialog_.Sheet(), "3_Streamed");
        passed = passed && Await([&] { return !page->Engine().playing(); }, kPlayingMs, "the stream's end");
        QObject::disconnect(lines);
        QObject::disconnect(shown);
        if (!passed) return false;
        // Any result other than PlaybackFinished fails the step, with the result's number in the
        // reason.
        if (page->Engine().last_result() != PlaybackFinished)
            return Fail("the stream ended with result " + std::to_string(page->Engine().last_result()));
        if (title.isEmpty()) return Fail("no title shown");
        if (!art) return Fail("no album art shown");
        std::printf("check-tour: title \"%s\"\n", title.toLocal8Bit().constData());
        // All checks passed, so the step now rests only on whether the picture was saved.
        return pictured;
    }

    bool Script() {
        PageBase* page = ShowPage("scripting");
        if (page == nullptr) return false;
        // No wait follows Get Listing: the tree is searched as soon as the click returns.
        if (!ClickButton(page, "getListing")) return Fail("no Get Listing button");
        auto* tree = page->findChild<QTreeWidget*>("scriptTree");
        if (tree == nullptr) return Fail("no script tree");
        const auto items = tree->findItems(files_.script, Qt::MatchExactly);
        if (items.isEmpty()) return Fail("the script tree does not list " + files_.script.toStdString());
        tree->setCurrentItem(items.front());
        if (!ClickButton(page, "runScript")) return Fail("no Run Script button");
        // The step passes once the log shows the script-finished line, within 120 s.
        if (!LogShows(page, "*** script finished", kPlayingMs)) return false;
        return Picture(dialog_.Sheet(), "4_scripting");
    }

    StartupDialog& dialog_;
    QtUserNotifier& notifier_;
    const CheckTourFiles& files_;
    // The current step's failure reason, set by Fail and extended by Step for boxes.
    std::string why_;
    int failures_ = 0;
};

}  // namespace

int RunCheckTour(StartupDialog& dialog, QtUserNotifier& notifier, const CheckTourFiles& files) {
    return Tour(dialog, notifier, files).Run();
}

}  // namespace hostdeck
