/*
 * Makes the startup dialog's decisions without widgets: a rate position becomes a baud rate, a
 * mode becomes a page list with class names and captions, FTDI discovery becomes the port list,
 * and typed or selected text becomes the port to open. StartupLogic turns each Run press into a
 * RunPlan and carries two flags between presses: whether Run has happened, and whether a port or
 * rate change calls for a new link. Selection-change calls must come before the Run they should
 * affect, and Run must be called exactly once per press because it updates both flags.
 */
#include "shell/startup_logic.h"

#include <cstdio>

#include "hostdeck_version.h"
#include "link/port_url.h"
#include "link/serial_port.h"

namespace hostdeck {

int BaudForRatePosition(int position) {
    // Position 3 gives 461000, while -1 and 6 both give 0.
    if (position < 0 || position >= static_cast<int>(kRateItems.size())) return 0;
    return kRateItems[static_cast<std::size_t>(position)].baud;
}

// The project's version, set once in CMake.
std::string VersionText() { return std::string("Version ") + kVersion; }

std::vector<PageKind> PagesForMode(int mode) {
    // Every other mode number, such as 0 or 7, gets the four evaluation pages.
    if (mode == kModeDemo || mode == kModeReflash) return {PageKind::HostdeckDlgDemo, PageKind::StreamedDemo};
    return {PageKind::Config, PageKind::HostdeckDlg, PageKind::Streamed, PageKind::Scripting};
}

const char* PageClassName(PageKind page) {
    switch (page) {
        case PageKind::Streamed: return "Streamed";
        case PageKind::StreamedDemo: return "Streamed_demo";
        case PageKind::HostdeckDlg: return "CHostdeckDlg";
        case PageKind::HostdeckDlgDemo: return "CHostdeckDlg_demo";
        case PageKind::Config: return "CConfig";
        case PageKind::Scripting: return "scripting";
    }
    return "";
}

const char* PageCaption(PageKind page) {
    switch (page) {
        case PageKind::Streamed: return "Playback - Stream";
        case PageKind::StreamedDemo: return "AUDIO DECODE";
        case PageKind::HostdeckDlg: return " TTS";
        case PageKind::HostdeckDlgDemo: return "MULTI-LINGUAL TEXT-TO-SPEECH (TTS)";
        case PageKind::Config: return "Configuration";
        case PageKind::Scripting: return "Scripting";
    }
    return "";
}

std::string PortPermissionText(const std::string& port, int error) {
    return "Can't open " + port + ": " + PortOpenFailureText(error);
}

StartupPortList ListStartupPorts(const std::vector<std::string>& extraPorts, const PortDiscoveryOptions& options,
                                 UserNotifier* notifier) {
    StartupPortList list;
    list.ports = extraPorts;
    // Discovery itself runs without a probe, so no adapter port is opened during the scan.
    PortDiscoveryOptions unprobed = options;
    unprobed.probe = nullptr;
    const PortDiscoveryResult found = DiscoverFtdiPorts(unprobed);
    // Only one adapter port is ever listed, the last one found, so only that one is probed:
    // a probe holds the port, drops DTR and RTS and changes its line settings.
    if (!found.ports.empty()) {
        const std::string& last = found.ports.back();
        // With no probe given, the port counts as opened.
        const PortProbeResult probe = options.probe ? options.probe(last) : PortProbeResult{true, 0};
        if (probe.opened) {
            list.ports.push_back(last);
        } else if (IsPermissionRefusal(probe.error) && notifier != nullptr) {
            notifier->Notify(PortPermissionText(last, probe.error), kPortBoxCaption, NoticeIcon::Warning);
        }
    }
    // A box appears only when nothing at all is listed; a Found discovery whose only port failed
    // the probe shows neither text.
    if (list.ports.empty() && notifier != nullptr) {
        if (found.status == PortDiscoveryStatus::NoPortInformation)
            notifier->Notify(kNoPortInformationText, kPortBoxCaption, NoticeIcon::None);
        else if (found.status == PortDiscoveryStatus::NoPort)
            notifier->Notify(kNoPortText, kPortBoxCaption, NoticeIcon::None);
    }
    // The first item is an extra port when there is one, otherwise the adapter port.
    list.selected = list.ports.empty() ? -1 : 0;
    return list;
}

PortChoice ChoosePort(const std::string& typedText, const std::string& selectedItem) {
    const auto first = typedText.find_first_not_of(" \t");
    const std::string typed = first == std::string::npos
                                  ? std::string()
                                  : typedText.substr(first, typedText.find_last_not_of(" \t") - first + 1);
    if (!IsPortUrl(typed)) return {selectedItem, {}};
    std::string error;
    if (!ParsePortUrl(typed, error))
        return {{},
                typed + " is not a port that can be opened: " + error +
                    ".\nName a port served over the network as rfc2217://HOST:PORT or socket://HOST:PORT."};
    return {typed, {}};
}

RunPlan StartupLogic::Run(const RunRequest& request) {
    RunPlan plan;
    // Every press after the first tears down what the previous press built.
    plan.teardownPrevious = has_run_;
    // A link whose adapter was unplugged never comes back by itself: reopen it.
    plan.createLink = link_needed_ || request.linkLostPort || !has_run_;
    // The first press creates a link without stopping one.
    plan.stopLink = has_run_ && plan.createLink;
    has_run_ = true;
    // A mode other than 1 or 2, such as -1, becomes Evaluation.
    plan.mode = (request.mode == kModeDemo || request.mode == kModeReflash) ? request.mode : kModeEvaluation;
    plan.evaluation = plan.mode == kModeEvaluation;
    plan.pages = PagesForMode(plan.mode);
    if (plan.createLink) {
        plan.portName = request.portName;
        plan.baud = BaudForRatePosition(request.ratePosition);
        // Only a press that builds a link clears the flag; otherwise portName stays empty and baud
        // stays 0.
        link_needed_ = false;
    }
    return plan;
}

}  // namespace hostdeck
