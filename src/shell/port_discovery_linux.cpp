// Port discovery through sysfs: tty devices under a USB device of the wanted vendor.
#include "shell/port_discovery.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace hostdeck {
namespace fs = std::filesystem;
namespace {

// Lowercases byte by byte so vendor ids compare without regard to case; taking each byte as
// unsigned char keeps values above 127 from reaching tolower as negative numbers.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The vendor id of the nearest USB device above `device`, or empty when there is none
// below the sysfs root.
std::string UsbVendorAbove(const fs::path& device, const fs::path& root) {
    std::error_code ec;
    // Resolving the link gives the real device directory, whose chain of parents is the device
    // tree climbed below.
    fs::path p = fs::canonical(device, ec);
    if (ec) return {};
    const std::string rootText = root.string();
    for (int depth = 0; depth < 16 && !p.empty(); ++depth) {
        const std::string text = p.string();
        // The climb stops once the path is no longer strictly below root; the root itself counts
        // as outside.
        if (text.size() <= rootText.size() || text.compare(0, rootText.size(), rootText) != 0) break;
        std::ifstream file(p / "idVendor");
        if (file) {
            std::string vendor;
            // Only the first line is kept, with trailing blanks cut and the text lowercased, so
            // "12AB \n" yields "12ab".
            std::getline(file, vendor, '\n');
            while (!vendor.empty() && std::isspace(static_cast<unsigned char>(vendor.back()))) vendor.pop_back();
            return Lower(vendor);
        }
        // A filesystem root is its own parent, so without this check the loop would retry it until
        // the depth cap.
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    return {};
}

}  // namespace

PortDiscoveryResult DiscoverFtdiPorts(const PortDiscoveryOptions& options) {
    PortDiscoveryResult result;
    std::error_code ec;
    // Root is made canonical too, so the prefix test in UsbVendorAbove compares canonical paths on
    // both sides.
    const fs::path root = fs::canonical(options.sysfsRoot, ec);
    if (ec) {
        result.status = PortDiscoveryStatus::NoPortInformation;
        return result;
    }
    fs::directory_iterator it(root / "class" / "tty", ec);
    if (ec) {
        result.status = PortDiscoveryStatus::NoPortInformation;
        return result;
    }
    std::vector<std::string> names;
    const std::string wanted = Lower(options.vendorId);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An iteration error ends the scan but keeps the names found so far.
        if (ec) break;
        const fs::path device = it->path() / "device";
        if (!fs::exists(device, ec)) continue;
        if (UsbVendorAbove(device, root) == wanted) names.push_back(it->path().filename().string());
    }
    if (names.empty()) {
        result.status = PortDiscoveryStatus::NoPort;
        return result;
    }
    // Names sort as text, so ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());
    // Found holds even when the probe below rejects every port and ports ends up empty.
    result.status = PortDiscoveryStatus::Found;
    for (const std::string& name : names) {
        std::string path = (fs::path(options.devRoot) / name).string();
        if (!options.probe || options.probe(path).opened) result.ports.push_back(std::move(path));
    }
    return result;
}

}  // namespace hostdeck
