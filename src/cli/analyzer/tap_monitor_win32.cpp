// The monitor waits on both ports at once with poll(); Windows has no loop for it yet.
#include "cli/analyzer/tap_monitor.h"

namespace hostdeck::analyzer {

MonitorResult RunTapMonitor(const MonitorPorts&, const MonitorRecords& records, const std::function<bool()>&) {
    if (records.notice) records.notice("listening on a tap is not available on Windows yet");
    MonitorResult result;
    result.end = MonitorEnd::OpenFailed;
    return result;
}

}  // namespace hostdeck::analyzer
