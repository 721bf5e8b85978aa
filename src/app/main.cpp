// hostdeck: the GUI. `--simulate` starts the virtual board in-process and lists
// its port; it plays and speaks in real time, as a chip would, while
// `--simulate-fast` answers at full speed; `--samples` writes the board's sample scripts, texts, speaker
// definitions and audio files into the current directory; `--screenshot-dir DIR` runs in
// Evaluation mode, saves a picture of the startup dialog and of every page into
// DIR and exits; `--trace-file PATH` (or HOSTDECK_TRACE_FILE) appends every
// message of the session to PATH.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "hostdeck_version.h"
#include "link/trace_file.h"
#include "shell/ui/StartupDialog.h"
#include "shell/ui/initialwindow.h"
#include "simulator/simulated_board.h"
#include "ui_kit/page_base.h"
#include "ui_kit/qt_user_notifier.h"

namespace {

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: hostdeck [--simulate | --simulate-fast] [--samples] [--screenshot-dir DIR]\n"
        "                [--trace-file PATH] [--version]\n"
        "  --simulate            start the virtual QZ4702 board and list its port\n"
        "  --simulate-fast       the same, the board answering at full speed\n"
        "  --samples             write sample scripts, texts, speaker definitions and audio\n"
        "                        files here\n"
        "  --screenshot-dir DIR  save a PNG of the startup dialog and of every page, then exit\n"
        "  --trace-file PATH     append every message sent and received to PATH\n"
        "                        (default: $HOSTDECK_TRACE_FILE, if set)\n"
        "  --version             print the version and exit\n",
        out);
}

void Click(QWidget* page, const char* name) {
    if (auto* button = page->findChild<QAbstractButton*>(QString::fromLatin1(name))) button->click();
}

// Presses a few buttons so that the picture shows the page at work, and lets the
// board's answers arrive.
void ShowSomeActivity(QWidget* page) {
    const QString name = page ? page->objectName() : QString();
    if (name == "CConfig") {
        Click(page, "version");
        Click(page, "dacConfig");
        Click(page, "gainMinus");
    } else if (name == "CHostdeckDlg") {
        Click(page, "openFile");
        Click(page, "ttsConfig");
    } else if (name == "scripting") {
        Click(page, "getListing");
        if (auto* tree = page->findChild<QTreeWidget*>("scriptTree"); tree && tree->topLevelItemCount() > 0) {
            tree->setCurrentItem(tree->topLevelItem(0));
            Click(page, "runScript");
        }
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 700) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool SaveGrab(QWidget* widget, const QString& path) {
    QApplication::processEvents();
    return widget->grab().save(path, "PNG");
}

int TakeScreenshots(hostdeck::StartupDialog& dialog, hostdeck::QtUserNotifier& notifier, const QString& dir) {
    QDir().mkpath(dir);
    int failures = 0;
    dialog.resize(480, 380);
    dialog.show();
    if (!SaveGrab(&dialog, dir + "/0_startup_dialog.png")) ++failures;
    dialog.ModeList()->setCurrentIndex(0);
    dialog.Run();
    hostdeck::initialwindow* sheet = dialog.Sheet();
    sheet->resize(900, 700);
    for (int i = 0; i < sheet->PageCount(); ++i) {
        sheet->TabCtrl().SelectTab(i);
        ShowSomeActivity(sheet->Page(i));
        const QString name = sheet->Page(i)->objectName();
        if (!SaveGrab(sheet, QStringLiteral("%1/%2_%3.png").arg(dir).arg(i + 1).arg(name))) ++failures;
        if (name == "CHostdeckDlg") {
            // While the chip speaks the other tabs are locked: grabbed before its answer is handled.
            Click(sheet->Page(i), "speak");
            if (!sheet->grab().save(QStringLiteral("%1/%2_%3_speaking.png").arg(dir).arg(i + 1).arg(name), "PNG"))
                ++failures;
            ShowSomeActivity(nullptr);
        }
    }
    // Demo mode: the first page opens the Download Scripts dialog by itself; grab it
    // and close it, then grab the two demo pages.
    auto* poll = new QTimer(&dialog);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, dir, &failures] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr) return;
        poll->stop();
        if (!SaveGrab(modal, dir + "/5_CDownload_Scripts.png")) ++failures;
        modal->accept();
    });
    poll->start();
    dialog.ModeList()->setCurrentIndex(1);
    dialog.Run();
    sheet = dialog.Sheet();
    sheet->resize(900, 700);
    ShowSomeActivity(nullptr);
    for (int i = 0; i < sheet->PageCount(); ++i) {
        sheet->TabCtrl().SelectTab(i);
        ShowSomeActivity(nullptr);
        const QString name = sheet->Page(i)->objectName();
        if (!SaveGrab(sheet, QStringLiteral("%1/%2_%3.png").arg(dir).arg(i + 6).arg(name))) ++failures;
    }
    for (const auto& notice : notifier.Notices())
        std::fprintf(stderr, "box: [%s] %s\n", notice.caption.c_str(), notice.text.c_str());
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool simulate = false;
    bool realtime = true;
    bool samples = false;
    QString screenshotDir;
    std::string traceFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--simulate") == 0) {
            simulate = true;
        } else if (std::strcmp(argv[i], "--simulate-fast") == 0) {
            simulate = true;
            realtime = false;
        } else if (std::strcmp(argv[i], "--samples") == 0) {
            samples = true;
        } else if (std::strcmp(argv[i], "--screenshot-dir") == 0 && i + 1 < argc) {
            screenshotDir = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--trace-file") == 0 && i + 1 < argc) {
            traceFile = argv[++i];
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("hostdeck %s\n", hostdeck::kVersion);
            return 0;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "hostdeck: unknown argument '%s'\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }

    // A build without the virtual board (Windows) refuses its options before any
    // window opens, as a wrong argument is refused.
    if ((simulate || samples) && !hostdeck::simulator::VirtualBoardAvailable()) {
        const char* option = simulate ? (realtime ? "--simulate" : "--simulate-fast") : "--samples";
        const char* advice = simulate ? "connect the evaluation board and choose its COM port, or run hostdeck "
                                        "--simulate on Linux or WSL"
                                      : "the sample material is the virtual board's: write it with hostdeck "
                                        "--samples on Linux or WSL";
        std::fprintf(stderr, "hostdeck: %s is not available in this build: %s; %s\n", option,
                     hostdeck::simulator::kVirtualBoardLinuxOnlyText, advice);
        return 2;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Hostdeck"));
    app.setQuitOnLastWindowClosed(false);

    if (samples) {
        std::string error;
        if (!hostdeck::simulator::WriteSampleMaterial(".", error)) {
            std::fprintf(stderr, "hostdeck: sample material not written: %s\n", error.c_str());
            return 1;
        }
    }

    std::unique_ptr<hostdeck::simulator::SimulatedBoard> board;
    hostdeck::StartupOptions options;
    options.trace_file = hostdeck::TraceFilePath(traceFile);
    if (simulate) {
        // In real time it is heard through the default sound device when there is one,
        // silent otherwise; at full speed it stays silent.
        std::string error;
        board = hostdeck::simulator::StartSimulatedBoard({.realtime = realtime, .audible = realtime}, error);
        if (!board) {
            std::fprintf(stderr, "hostdeck: the virtual board could not be started: %s\n", error.c_str());
            return 1;
        }
        options.extra_ports.push_back(board->PortPath());
    }

    hostdeck::QtUserNotifier notifier;
    if (!screenshotDir.isEmpty()) notifier.SetRecording(true);
    int result = 0;
    {
        hostdeck::StartupDialog dialog(notifier, options);
        notifier.SetOwnerWindow(&dialog);
        // The init file's boxes come before the dialog is shown.
        dialog.Initialise();
        if (!screenshotDir.isEmpty()) {
            result = TakeScreenshots(dialog, notifier, screenshotDir);
        } else {
            QObject::connect(&dialog, &QDialog::finished, &app, &QApplication::quit);
            dialog.show();
            result = app.exec();
        }
        // Link stopped and its thread joined before the board goes.
        dialog.Shutdown();
    }
    if (board) board->Stop();
    return result;
}
