// hostdeck: the GUI. `--simulate` starts the virtual board in-process and lists
// its port; it plays and speaks in real time, as a chip would, while
// `--simulate-fast` answers at full speed; `--samples` writes the board's sample scripts, texts, speaker
// definitions and audio files into the current directory; `--screenshot-dir DIR` runs in
// Evaluation mode, saves a picture of the startup dialog and of every page into
// DIR and exits; `--check-tour DIR` drives the pages on a board's port and says
// per step whether it passed; `--trace-file PATH` (or HOSTDECK_TRACE_FILE) appends
// every message of the session to PATH.
#include <QApplication>
#include <QDialog>
#include <cstdio>
#include <memory>
#include <string>

#include "app/app_options.h"
#include "app/check_tour.h"
#include "app/screenshot_tour.h"
#include "hostdeck_version.h"
#include "link/trace_file.h"
#include "shell/ui/StartupDialog.h"
#include "simulator/simulated_board.h"
#include "ui_kit/page_base.h"
#include "ui_kit/qt_user_notifier.h"

namespace {

QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// A build without the virtual board (Windows) refuses its options before any
// window opens, as a wrong argument is refused.
bool RefuseBoardOptions(const hostdeck::AppOptions& options) {
    if (!(options.simulate || options.samples) || hostdeck::simulator::VirtualBoardAvailable()) return false;
    const bool simulate = options.simulate;
    const char* option = simulate ? (options.realtime ? "--simulate" : "--simulate-fast") : "--samples";
    const char* advice = simulate ? "connect the evaluation board and choose its COM port, or run hostdeck "
                                    "--simulate on Linux or WSL"
                                  : "the sample material is the virtual board's: write it with hostdeck "
                                    "--samples on Linux or WSL";
    std::fprintf(stderr, "hostdeck: %s is not available in this build: %s; %s\n", option,
                 hostdeck::simulator::kVirtualBoardLinuxOnlyText, advice);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    hostdeck::AppOptions options;
    std::string error;
    switch (hostdeck::ParseAppOptions(Arguments(argc, argv), options, error)) {
        case hostdeck::AppCommand::ShowVersion: std::printf("hostdeck %s\n", hostdeck::kVersion); return 0;
        case hostdeck::AppCommand::ShowHelp: hostdeck::PrintAppUsage(stdout); return 0;
        case hostdeck::AppCommand::Refuse:
            std::fprintf(stderr, "hostdeck: %s\n", error.c_str());
            hostdeck::PrintAppUsage(stderr);
            return 2;
        case hostdeck::AppCommand::Run: break;
    }
    if (RefuseBoardOptions(options)) return 2;

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Hostdeck"));
    app.setQuitOnLastWindowClosed(false);

    if (options.samples) {
        if (!hostdeck::simulator::WriteSampleMaterial(".", error)) {
            std::fprintf(stderr, "hostdeck: sample material not written: %s\n", error.c_str());
            return 1;
        }
    }

    std::unique_ptr<hostdeck::simulator::SimulatedBoard> board;
    hostdeck::StartupOptions startup;
    startup.trace_file = hostdeck::TraceFilePath(options.trace_file);
    if (options.simulate) {
        // In real time it is heard through the default sound device when there is one,
        // silent otherwise; at full speed it stays silent.
        board = hostdeck::simulator::StartSimulatedBoard({.realtime = options.realtime, .audible = options.realtime},
                                                         error);
        if (!board) {
            std::fprintf(stderr, "hostdeck: the virtual board could not be started: %s\n", error.c_str());
            return 1;
        }
        startup.extra_ports.push_back(board->PortPath());
    }
    if (!options.port.isEmpty()) startup.extra_ports.push_back(options.port.toStdString());

    const bool tour = !options.screenshot_dir.isEmpty() || !options.check_dir.isEmpty();
    hostdeck::QtUserNotifier notifier;
    if (tour) notifier.SetRecording(true);
    int result = 0;
    {
        hostdeck::StartupDialog dialog(notifier, startup);
        notifier.SetOwnerWindow(&dialog);
        // The init file's boxes come before the dialog is shown.
        dialog.Initialise();
        if (!options.screenshot_dir.isEmpty()) {
            result = hostdeck::TakeScreenshots(dialog, notifier, options.screenshot_dir);
        } else if (!options.check_dir.isEmpty()) {
            result = hostdeck::RunCheckTour(
                dialog, notifier, {options.check_dir, options.check_port, options.check_mp3, options.check_script});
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
