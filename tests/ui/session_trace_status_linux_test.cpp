// What a GUI session leaves and shows besides the pages: the trace file of every
// message, the status line under the pages, and the adapters in the port list.
#include <QLabel>
#include <QStackedWidget>
#include <QTreeWidget>
#include <cerrno>
#include <sstream>

#include "board_fixture.h"
#include "link/serial_link.h"
#include "link/trace_file.h"
#include "scripts/ui/scripting.h"
#include "support/trace_entries.h"

namespace hostdeck {
namespace {

namespace fs = std::filesystem;

// Tests that need other startup options replace the fixture's dialog through Restart; the virtual
// board stays the same across the swap.
class SessionTest : public test::BoardFixture {
protected:
    // A fresh dialog with these options (the fixture's own is replaced).
    void Restart(StartupOptions options) {
        // The old dialog is shut down and destroyed before the new one is built, and the notifier
        // is emptied, so the notices a test counts are only those of the new dialog's Initialise
        // and later.
        dialog_->Shutdown();
        dialog_.reset();
        notifier_.Clear();
        dialog_ = std::make_unique<StartupDialog>(notifier_, std::move(options));
        dialog_->Initialise();
    }
    // Only the virtual board's port, with discovery off, so the port list holds that one path.
    StartupOptions BoardOptions() const {
        StartupOptions options;
        options.extra_ports.push_back(board_.PortPath());
        options.discover_ports = false;
        return options;
    }
    QLabel* StatusLine() { return Sheet().findChild<QLabel*>("statusLine"); }
    // A sysfs tree in the scratch directory where tty `name` is the port of an FTDI
    // adapter with a product name and serial number; returns its root.
    std::string AdapterSysfs(const std::string& name) const {
        // Attributes go in the device directory 1-1 and the tty in its interface directory
        // 1-1:1.0, and class/tty/<name>/device links to that tty directory;
        // create_directory_symlink throws if the link exists, so a name is built once per scratch
        // directory.
        const fs::path sysfs = fs::path(dir_) / "sys";
        const fs::path usb = sysfs / "devices" / "usb1" / "1-1";
        fs::create_directories(usb / "1-1:1.0" / name);
        std::ofstream(usb / "idVendor") << "0403\n";
        std::ofstream(usb / "product") << "FT232R USB UART\n";
        std::ofstream(usb / "serial") << "A50285BI\n";
        fs::create_directories(sysfs / "class" / "tty" / name);
        fs::create_directory_symlink(usb / "1-1:1.0" / name, sysfs / "class" / "tty" / name / "device");
        return sysfs.string();
    }
};

TEST_F(SessionTest, TraceFileHoldsEveryMessageAndScriptLineAsThePagesShowThem) {
    // With a trace file set, a version exchange and a whole plain script run; the trace is read
    // back only after the dialog is gone.
    const std::string path = (fs::path(dir_) / "session.trace").string();
    StartupOptions options = BoardOptions();
    options.trace_file = path;
    Restart(options);
    RunEvaluation();
    PageBase* config = Sheet().Page(0);
    Click(config, "version");
    ASSERT_TRUE(WaitForLog(config, "ISC_VERSION_RESP"));
    auto* scripts = ShowPage<scripting>(3);
    Click(scripts, "getListing");
    auto* tree = scripts->findChild<QTreeWidget*>("scriptTree");
    const auto items = tree->findItems(QString::fromLatin1(board::kPlainScriptName), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    tree->setCurrentItem(items[0]);
    Click(scripts, "runScript");
    ASSERT_TRUE(WaitForLog(scripts, "*** script finished\r\n"));
    const std::string configLog = config->LogText();
    dialog_->Shutdown();
    dialog_.reset();  // the trace file is flushed and closed with the dialog

    const auto entries = test::ReadTraceEntries(path);
    std::size_t sent = 0, received = 0;
    std::vector<std::string> notes;
    // Notes are the script's log lines, kept in order for the first and last checks.
    for (const auto& e : entries) {
        if (e.direction == TraceDirection::Sent) ++sent;
        if (e.direction == TraceDirection::Received) ++received;
        if (e.direction == TraceDirection::Note) notes.push_back(e.text);
    }
    // Every message the board got was traced as sent, every one it sent as received.
    EXPECT_EQ(sent, board_.ReceivedCount());
    EXPECT_EQ(received, board_.SentMessages().size());
    ASSERT_GE(entries.size(), 2u);
    // The version request is the first thing traced and its answer comes next; the answer's text
    // must appear as a whole line, ending in \r\n, of the first page's log.
    EXPECT_EQ(entries[0].text, "ISC_VERSION_REQ : sending");
    EXPECT_EQ(entries[1].direction, TraceDirection::Received);
    EXPECT_NE(configLog.find(entries[1].text + "\r\n"), std::string::npos) << entries[1].text;
    EXPECT_EQ(notes.front(), "*** starting script");
    EXPECT_EQ(notes.back(), "*** script finished");
    EXPECT_TRUE(notifier_.Texts().empty());
}

// An unopenable trace file gives one Error Message notice naming the path, and no further notice
// once messages are exchanged, so the failure is not repeated per message.
TEST_F(SessionTest, TraceFileThatCannotBeOpenedIsSaidOnceAndTheSessionGoesOn) {
    StartupOptions options = BoardOptions();
    options.trace_file = (fs::path(dir_) / "no_such_dir" / "session.trace").string();
    Restart(options);
    ASSERT_EQ(notifier_.Notices().size(), 1u);
    EXPECT_EQ(notifier_.Notices()[0].caption, "Error Message");
    EXPECT_EQ(notifier_.Notices()[0].text.rfind("Can't open file " + options.trace_file + ". ", 0), 0u);
    RunEvaluation();
    Click(Sheet().Page(0), "version");
    EXPECT_TRUE(WaitForLog(Sheet().Page(0), "ISC_VERSION_RESP"));
    EXPECT_EQ(notifier_.Notices().size(), 1u);
}

TEST_F(SessionTest, StatusLineUnderThePagesShowsPortRateBoardAndLostPort) {
    RunEvaluation();
    QLabel* status = StatusLine();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text().toStdString(), "Port " + board_.PortPath() + " at 461000 bit/s (virtual board)");
    // FindDirectChildrenOnly picks the sheet's own page stack, not a stacked widget inside some
    // page.
    auto* stack = Sheet().findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(stack, nullptr);
    // The status line's top is at or below the stack's bottom edge, so it sits under the pages.
    EXPECT_GE(status->geometry().top(), stack->geometry().bottom());

    // After the board hangs up, the same line gains a suffix telling the user to press Run; the
    // test waits because the loss is not shown at once.
    board_.HangUp();
    ASSERT_TRUE(test::WaitUntil([&] { return status->text().contains(QStringLiteral("port lost")); }));
    EXPECT_EQ(status->text().toStdString(),
              "Port " + board_.PortPath() + " at 461000 bit/s (virtual board) - port lost, press Run to open it again");
}

TEST_F(SessionTest, PortListDescribesAdaptersAndRunOpensTheDevicePath) {
    StartupOptions options = BoardOptions();
    // Discovery runs over the fake sysfs tree, with a dev root that holds no device and a probe
    // that always reports success, so ttyUSB0 is listed without any port being opened.
    options.discover_ports = true;
    options.discovery.sysfsRoot = AdapterSysfs("ttyUSB0");
    options.discovery.devRoot = (fs::path(dir_) / "dev").string();  // never a real adapter
    options.discovery.probe = [](const std::string&) { return PortProbeResult{true, 0}; };
    Restart(options);
    // The board's extra port comes first, then the adapter, shown as its device path, an em dash,
    // its product and its serial.
    ASSERT_EQ(dialog_->PortList()->count(), 2);
    EXPECT_EQ(dialog_->PortList()->itemText(0).toStdString(), board_.PortPath());
    const std::string device = options.discovery.devRoot + "/ttyUSB0";
    EXPECT_EQ(dialog_->PortList()->itemText(1).toStdString(), device + " \u2014 FT232R USB UART A50285BI");

    // Choosing the described entry and running opens its plain device path, not the description.
    Choose(dialog_->PortList(), 1);
    RunEvaluation();
    ASSERT_NE(dialog_->Link(), nullptr);
    EXPECT_EQ(dialog_->Link()->PortName(), device);
    EXPECT_EQ(StatusLine()->text().toStdString().rfind("Port " + device + " at 461000 bit/s", 0), 0u);
}

TEST_F(SessionTest, RunTalksToTheBoardBehindADescribedAdapter) {
    // The board's pty as the port of an FTDI adapter, probed as a real one is.
    const fs::path device = board_.PortPath();
    StartupOptions options;
    options.discovery.sysfsRoot = AdapterSysfs(device.filename().string());
    options.discovery.devRoot = device.parent_path().string();
    Restart(options);
    ASSERT_EQ(dialog_->PortList()->count(), 1);
    EXPECT_EQ(dialog_->PortList()->currentText().toStdString(), device.string() + " \u2014 FT232R USB UART A50285BI");

    RunEvaluation();
    Click(Sheet().Page(0), "version");
    EXPECT_TRUE(WaitForLog(Sheet().Page(0), "ISC_VERSION_RESP"));
    EXPECT_EQ(dialog_->Link()->PortName(), device.string());
    EXPECT_TRUE(notifier_.Texts().empty()) << notifier_.Texts().front();
}

// A probe refused with EACCES drops the port from the list and raises one notice, under the
// application title, that names the path formed from devRoot and the tty name and hints at the
// dialout group.
TEST_F(SessionTest, AdapterRefusedForPermissionIsNamedOnceWithTheDialoutHint) {
    StartupOptions options;
    options.discovery.sysfsRoot = AdapterSysfs("ttyUSB0");
    // devRoot only builds the shown path; with the stub probe, /dev/ttyUSB0 is never opened.
    options.discovery.devRoot = "/dev";
    options.discovery.probe = [](const std::string&) { return PortProbeResult{false, EACCES}; };
    Restart(options);
    EXPECT_EQ(dialog_->PortList()->count(), 0);
    ASSERT_EQ(notifier_.Notices().size(), 1u);
    EXPECT_EQ(notifier_.Notices()[0].caption, kApplicationTitle);
    const std::string text = notifier_.Notices()[0].text;
    EXPECT_EQ(text.rfind("Can't open /dev/ttyUSB0: ", 0), 0u) << text;
    EXPECT_NE(text.find("add your user to the dialout group, then log in again"), std::string::npos) << text;
}

}  // namespace
}  // namespace hostdeck
