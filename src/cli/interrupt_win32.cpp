#include <windows.h>

#include <atomic>

#include "cli/cli_session.h"

namespace hostdeck::cli {
namespace {

std::atomic<bool> gInterrupted{false};

// Ctrl-C, Ctrl-Break and closing the console window: the command stops cleanly.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    gInterrupted.store(true);
    return TRUE;
}

}  // namespace

bool Interrupted() { return gInterrupted.load(); }

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

}  // namespace hostdeck::cli
