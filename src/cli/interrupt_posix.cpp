/*
 * Keeps a process-wide atomic flag that a SIGINT or SIGTERM handler sets; commands poll it through
 * Interrupted() and stop between steps.
 */
#include <atomic>
#include <csignal>

#include "cli/cli_session.h"

namespace hostdeck::cli {
namespace {

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

}  // namespace

bool Interrupted() { return gInterrupted.load(); }

void InstallInterruptHandler() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace hostdeck::cli
