// The sheet's status line: which port and rate the pages talk to, whether that is
// the in-process virtual board, and whether the link has lost its port. A lost port
// stays shown until the next Run builds a new sheet, even when the link gets it
// back in between (a rate change restarts the link), so a short unplug is not missed.
#pragma once

#include <string>

namespace hostdeck {

struct LinkStatus {
    std::string port;
    int baud = 0;
    bool virtualBoard = false;
    bool lostPort = false;
};

// "Port /dev/ttyUSB0 at 461000 bit/s", then " (virtual board)" and, once lost,
// " - port lost, press Run to open it again".
std::string LinkStatusText(const LinkStatus& status);

// One per sheet: remembers that the port was lost.
class LinkStatusLine {
public:
    // The text for the latest reading of the link.
    std::string Update(const LinkStatus& status);
    bool LostSeen() const { return lost_seen_; }

private:
    bool lost_seen_ = false;
};

}  // namespace hostdeck
