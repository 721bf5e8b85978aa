// The check tour (--check-tour): drives the real widgets as a user would, on a board
// at the given port, and prints one line per step: the startup dialog lists the
// port; Run opens it; Version on the Configuration page shows the version response
// in System Messages; Speak on the TTS page is answered and the speech finishes; a
// tagged MP3 streams to its end on the stream page with its title and album art
// shown; a script plays to its end on the Scripting page. A picture of each step's
// window goes into the folder. Every wait has a deadline and a timeout names what
// it waited for.
#pragma once

#include <QString>

namespace hostdeck {

class StartupDialog;
class QtUserNotifier;

struct CheckTourFiles {
    QString dir;     // pictures
    QString port;    // as the port list names it (COM5, /dev/pts/3)
    QString mp3;     // in the current directory, with a title and a picture
    QString script;  // in the current directory
};

// Returns the program's exit code: 0 when every step passed.
int RunCheckTour(StartupDialog& dialog, QtUserNotifier& notifier, const CheckTourFiles& files);

}  // namespace hostdeck
