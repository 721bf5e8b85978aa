/*
 * Resolves /sys/class/tty/<name>/device to its real path, then climbs parent directories until one
 * holds idVendor, and joins that directory's product and serial attributes. Every failure, from a
 * bad name to a missing sysfs path, gives an empty description, which PortListText turns into the
 * bare device path.
 */
#include "shell/port_description.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace hostdeck {
namespace fs = std::filesystem;
namespace {

// The first line of a sysfs attribute, without trailing blanks; empty if absent.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    if (!in || !std::getline(in, value)) return {};
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    // Only printable text goes into a list item.
    for (char& c : value)
        if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
    return value;
}

}  // namespace

std::string PortDescription(const std::string& devicePath, const std::string& sysfsRoot) {
    const std::string name = fs::path(devicePath).filename().string();
    // Rejects names that would make the tty path point to another directory.
    if (name.empty() || name == "." || name == "..") return {};
    std::error_code ec;
    const fs::path root = fs::canonical(sysfsRoot, ec);
    if (ec) return {};
    fs::path p = fs::canonical(root / "class" / "tty" / name / "device", ec);
    if (ec) return {};
    const std::string rootText = root.string();
    // The nearest USB device (the directory with idVendor) above the tty's device.
    for (int depth = 0; depth < 16; ++depth) {
        const std::string text = p.string();
        // The walk stops when it leaves the canonical sysfs root, so a link resolving outside it
        // is never read.
        if (text.size() <= rootText.size() || text.compare(0, rootText.size(), rootText) != 0) break;
        if (fs::exists(p / "idVendor", ec)) {
            std::string description = Attribute(p / "product");
            const std::string serial = Attribute(p / "serial");
            // Worked: product "FT232R USB UART" and serial "A50285BI" give "FT232R USB UART
            // A50285BI"; with no product the serial stands alone, with no serial the product does.
            if (!serial.empty()) description += (description.empty() ? "" : " ") + serial;
            return description;
        }
        // The filesystem root is its own parent, which ends the climb.
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    return {};
}

std::string PortListText(const std::string& devicePath, const std::string& description) {
    if (description.empty()) return devicePath;
    return devicePath + " \xE2\x80\x94 " + description;
}

}  // namespace hostdeck
