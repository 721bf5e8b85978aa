// Port descriptions from a fake sysfs tree, and the status line under the pages.
#include "shell/port_description.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include "support/scratch_dir.h"

#include <filesystem>
#include <fstream>

#include "shell/link_status.h"

namespace hostdeck {
namespace {

namespace fs = std::filesystem;

class PortDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Valid());
        // Each tty added below gets its own directory under class/tty, holding a device symlink to
        // its directory under devices.
        fs::create_directories(root_ / "class" / "tty");
    }

    // A tty under a USB device carrying the given attributes (absent when empty).
    void AddUsbTty(const std::string& name, const std::string& product, const std::string& serial) {
        // The USB device directory holds idVendor and the optional product and serial files; the
        // tty sits two levels below it, so its description comes from an ancestor of the linked
        // directory.
        const fs::path usb = root_ / "devices" / "pci0000:00" / ("usb_" + name);
        fs::create_directories(usb);
        std::ofstream(usb / "idVendor") << "0403\n";
        if (!product.empty()) std::ofstream(usb / "product") << product << "\n";
        if (!serial.empty()) std::ofstream(usb / "serial") << serial << "\n";
        const fs::path tty = usb / "1-1:1.0" / name;
        fs::create_directories(tty);
        fs::create_directories(root_ / "class" / "tty" / name);
        fs::create_directory_symlink(tty, root_ / "class" / "tty" / name / "device");
    }

    std::string Describe(const std::string& path) { return PortDescription(path, root_.string()); }

    test::ScratchDir scratch_{"portdesc"};
    const fs::path root_ = scratch_.Path();
};

TEST_F(PortDescriptionTest, ProductAndSerialOfTheAdapterAbove) {
    AddUsbTty("ttyUSB0", "FT232R USB UART", "A50285BI");
    AddUsbTty("ttyUSB1", "FT232R USB UART", "");
    AddUsbTty("ttyUSB2", "", "FT9Q2X");
    AddUsbTty("ttyUSB3", "Odd\x01name", "");
    // A built-in UART: a device, but no USB device above it.
    fs::create_directories(root_ / "devices" / "platform" / "serial8250" / "ttyS0");
    fs::create_directories(root_ / "class" / "tty" / "ttyS0");
    fs::create_directory_symlink(root_ / "devices" / "platform" / "serial8250" / "ttyS0",
                                 root_ / "class" / "tty" / "ttyS0" / "device");
    std::ofstream(root_ / "idVendor") << "0403\n";  // the search stops below the sysfs root

    // Product and serial are joined by one space, and either may appear alone; a control byte in
    // the product shows as "?". A tty with no USB ancestor, a path with no entry, an empty name
    // and an absent root all give an empty string.
    EXPECT_EQ(Describe("/dev/ttyUSB0"), "FT232R USB UART A50285BI");
    EXPECT_EQ(Describe("/dev/ttyUSB1"), "FT232R USB UART");
    EXPECT_EQ(Describe("/dev/ttyUSB2"), "FT9Q2X");
    EXPECT_EQ(Describe("/dev/ttyUSB3"), "Odd?name");
    EXPECT_EQ(Describe("/dev/ttyS0"), "");
    EXPECT_EQ(Describe("/dev/pts/3"), "");  // no sysfs entry at all
    EXPECT_EQ(Describe("/dev/"), "");
    EXPECT_EQ(PortDescription("/dev/ttyUSB0", (root_ / "absent").string()), "");
}

TEST(PortListText, PathThenDescription) {
    // The description follows the path after a separator, and an empty description leaves the path
    // alone.
    EXPECT_EQ(PortListText("/dev/ttyUSB0", "FT232R USB UART A50285BI"),
              "/dev/ttyUSB0 \xE2\x80\x94 FT232R USB UART A50285BI");
    EXPECT_EQ(PortListText("/dev/pts/3", ""), "/dev/pts/3");
}

TEST(LinkStatusLine, PortRateVirtualBoardAndLostUntilTheNextSheet) {
    // The third field appends "(virtual board)"; the fourth marks the port as lost.
    EXPECT_EQ(LinkStatusText({"/dev/ttyUSB0", 461000, false, false}), "Port /dev/ttyUSB0 at 461000 bit/s");
    EXPECT_EQ(LinkStatusText({"/dev/pts/4", 922000, true, false}), "Port /dev/pts/4 at 922000 bit/s (virtual board)");

    // Once an update reports the port lost, later updates on the same LinkStatusLine keep the
    // suffix even with the flag cleared; only a new LinkStatusLine starts without it.
    LinkStatusLine line;
    EXPECT_EQ(line.Update({"/dev/ttyUSB0", 461000, false, false}), "Port /dev/ttyUSB0 at 461000 bit/s");
    const std::string lost = "Port /dev/ttyUSB0 at 461000 bit/s - port lost, press Run to open it again";
    EXPECT_EQ(line.Update({"/dev/ttyUSB0", 461000, false, true}), lost);
    // A restart at another rate clears the link's flag; the sheet still says it was lost.
    EXPECT_EQ(line.Update({"/dev/ttyUSB0", 115200, false, false}),
              "Port /dev/ttyUSB0 at 115200 bit/s - port lost, press Run to open it again");
    EXPECT_EQ(LinkStatusLine().Update({"/dev/ttyUSB0", 461000, false, false}), "Port /dev/ttyUSB0 at 461000 bit/s");
}

}  // namespace
}  // namespace hostdeck
