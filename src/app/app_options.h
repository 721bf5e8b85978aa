// The GUI's command line, read with QCommandLineParser before any window or
// application object exists (a refused option must not need a display).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <string>

namespace hostdeck {

struct AppOptions {
    bool simulate = false;
    bool realtime = true;  // false for --simulate-fast
    bool samples = false;
    QString screenshot_dir;
    std::string trace_file;
    // Listed in the startup dialog before the discovered ports.
    QString port;
    // The check tour: pictures into check_dir, run on check_port with these files.
    QString check_dir;
    QString check_port;
    QString check_mp3;
    QString check_script;
};

enum class AppCommand {
    Run,          // open the GUI
    ShowVersion,  // --version
    ShowHelp,     // --help
    Refuse,       // a wrong argument: the reason is in error, exit 2
};

AppCommand ParseAppOptions(const QStringList& arguments, AppOptions& options, std::string& error);

void PrintAppUsage(std::FILE* out);

}  // namespace hostdeck
