#include "cli/cli_session.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "board/virtual_board.h"
#include "link/serial_link.h"

namespace hostdeck::cli {
namespace {

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

}  // namespace

std::string TakeLinkOptions(Args& args, LinkOptions& options) {
    Args rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--simulate") {
            options.simulate = true;
        } else if (a == "--realtime") {
            options.realtime = true;
        } else if (a == "--port") {
            if (!hasValue) return "--port needs a device path";
            options.port = args[++i];
        } else if (a == "--baud") {
            const auto baud = hasValue ? ParseNumber(args[i + 1], 4000000) : std::nullopt;
            if (!baud || *baud == 0) return "--baud needs a rate in bit/s, e.g. --baud 461000";
            options.baud = static_cast<int>(*baud);
            ++i;
        } else if (a == "--timeout") {
            const auto ms = hasValue ? ParseNumber(args[i + 1], 3600000) : std::nullopt;
            if (!ms) return "--timeout needs milliseconds, e.g. --timeout 2000";
            options.timeout = std::chrono::milliseconds(*ms);
            ++i;
        } else {
            rest.push_back(a);
        }
    }
    if (options.simulate && !options.port.empty()) return "give either --port or --simulate, not both";
    if (options.realtime && !options.simulate) return "--realtime applies to the virtual board (--simulate)";
    if (!options.simulate && options.port.empty()) return "give the board's port with --port PATH, or --simulate";
    args = rest;
    return {};
}

const char* LinkOptionsHelp() {
    return "  --port PATH     serial port of the board (e.g. /dev/ttyUSB0)\n"
           "  --simulate      start a virtual QZ4702 board and use its port\n"
           "  --realtime      the virtual board takes as long as a chip would\n"
           "  --baud N        line rate in bit/s (default 461000)\n"
           "  --timeout MS    how long to wait for the board (default 2000)\n";
}

void StderrNotifier::Notify(const std::string& text, const std::string& caption, NoticeIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void MessageWaiter::MessageArrived() {
    std::lock_guard lock(mutex_);
    ++announced_;
    arrived_.notify_all();
}

bool MessageWaiter::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // Short slices so that an interrupt is noticed promptly.
    while (announced_ == seen_ && !Interrupted()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        arrived_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)));
    }
    const bool arrived = announced_ != seen_;
    seen_ = announced_;
    return arrived;
}

CliSession::CliSession() = default;

CliSession::~CliSession() {
    if (link_) link_->Stop();
    link_.reset();
    if (board_) board_->Stop();
}

bool CliSession::Open(const LinkOptions& options) {
    std::string port = options.port;
    if (options.simulate) {
        board::BoardOptions boardOptions;
        if (options.realtime) boardOptions.time_scale = 1.0;
        board_ = std::make_unique<board::VirtualBoard>(boardOptions);
        std::string error;
        if (!board_->Start(&error)) {
            std::fprintf(stderr, "hostdeck-cli: cannot start the virtual board: %s\n", error.c_str());
            return false;
        }
        port = board_->PortPath();
    }
    link_ = std::make_unique<SerialLink>(&waiter_, port, options.baud, notifier_);
    return true;
}

bool Interrupted() { return gInterrupted.load(); }

void InstallInterruptHandler() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace hostdeck::cli
