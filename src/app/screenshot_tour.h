// The screenshot tour (--screenshot-dir): in Evaluation mode, then in Demo mode, a
// picture of the startup dialog and of every page at work, saved into a folder.
#pragma once

#include <QString>

namespace hostdeck {

class StartupDialog;
class QtUserNotifier;

// Returns the program's exit code: 0 when every picture was saved.
int TakeScreenshots(StartupDialog& dialog, QtUserNotifier& notifier, const QString& dir);

}  // namespace hostdeck
