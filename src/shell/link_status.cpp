/*
 * Formats the status line and keeps one sticky flag: once any reading reports a lost port, every
 * later text from the same LinkStatusLine says so.
 */
#include "shell/link_status.h"

namespace hostdeck {

std::string LinkStatusText(const LinkStatus& status) {
    std::string text = "Port " + status.port + " at " + std::to_string(status.baud) + " bit/s";
    if (status.virtualBoard) text += " (virtual board)";
    if (status.lostPort) text += " - port lost, press Run to open it again";
    return text;
}

std::string LinkStatusLine::Update(const LinkStatus& status) {
    // After one reading with lostPort set, the flag stays set even when the port comes back.
    lost_seen_ = lost_seen_ || status.lostPort;
    LinkStatus shown = status;
    shown.lostPort = lost_seen_;
    return LinkStatusText(shown);
}

}  // namespace hostdeck
