/*
 * Tests the startup dialog's pure logic and Linux port discovery. Fixed tables cover the rate,
 * mode, target and page lists. A table of sessions feeds one StartupLogic a series of Run requests
 * and checks each RunPlan. ChoosePort is checked on typed and selected port text. The FakeSysfs
 * fixture builds a throwaway sysfs tree so DiscoverFtdiPorts and ListStartupPorts can be driven
 * with an injected probe function and a RecordingNotifier. The last tests probe a real pty,
 * including one run as an unprivileged user.
 */
#include "shell/startup_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "link/serial_port.h"
#include "shell/port_discovery.h"
#include "support/pty_pair.h"
#include "support/recording_notifier.h"
#include "support/scratch_dir.h"
#include "support/unprivileged_user.h"

namespace hostdeck {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// There are six rate positions, 0 to 5. Positions outside that range, such as -1 and 6, give baud
// 0 rather than failing. The default position maps to 461000 baud.
TEST(StartupLists, RatesModesTargetAndVersion) {
    std::vector<std::string> rates;
    for (const RateItem& r : kRateItems) rates.push_back(r.text);
    EXPECT_THAT(rates,
                ElementsAre("9600 baud", "115200 baud", "250000 baud", "461000 baud", "500000 baud", "922000 baud"));
    EXPECT_EQ(BaudForRatePosition(0), 9600);
    EXPECT_EQ(BaudForRatePosition(kDefaultRatePosition), 461000);
    EXPECT_EQ(BaudForRatePosition(5), 922000);
    EXPECT_EQ(BaudForRatePosition(-1), 0);
    EXPECT_EQ(BaudForRatePosition(6), 0);
    EXPECT_THAT(kModeItems, ElementsAre(std::string("Evaluation"), std::string("Demo"), std::string("Reflash")));
    EXPECT_STREQ(kTargetItems[kTargetPosition], "QZ4702");
    EXPECT_EQ(VersionText(), "Version 2.0.8");
}

// Turns page kinds into their captions so that failures print readable text instead of enum
// values.
std::vector<std::string> Captions(const std::vector<PageKind>& pages) {
    std::vector<std::string> captions;
    for (PageKind p : pages) captions.push_back(PageCaption(p));
    return captions;
}

// Captions are compared exactly, so the leading space in " TTS" is part of the expected Evaluation
// list. Reflash is checked by page kind rather than by caption. kPageCreationOrder lists all six
// page classes in the order they are built.
TEST(StartupLists, PagesPerMode) {
    EXPECT_THAT(Captions(PagesForMode(kModeEvaluation)),
                ElementsAre("Configuration", " TTS", "Playback - Stream", "Scripting"));
    EXPECT_THAT(Captions(PagesForMode(kModeDemo)), ElementsAre("MULTI-LINGUAL TEXT-TO-SPEECH (TTS)", "AUDIO DECODE"));
    EXPECT_THAT(PagesForMode(kModeReflash), ElementsAre(PageKind::HostdeckDlgDemo, PageKind::StreamedDemo));
    std::vector<std::string> names;
    for (PageKind p : kPageCreationOrder) names.push_back(PageClassName(p));
    EXPECT_THAT(names,
                ElementsAre("Streamed", "Streamed_demo", "CHostdeckDlg", "CHostdeckDlg_demo", "CConfig", "scripting"));
}

// The initial mode comes from the init file's target_mode. The rate starts at position 3, which is
// 461000 baud. Before the first Run, nothing has run yet and a link is still needed.
TEST(StartupLogic, InitialSelectionsFollowTheInitFile) {
    InitFileSettings settings;
    settings.target_mode = kModeReflash;
    StartupLogic logic(settings);
    EXPECT_EQ(logic.InitialMode(), kModeReflash);
    EXPECT_EQ(logic.InitialRatePosition(), 3);
    EXPECT_FALSE(logic.HasRun());
    EXPECT_TRUE(logic.LinkNeeded());
}

// One step of a dialog session: the selection changes before a Run, the Run, and its plan.
enum Change { kNone = 0, kPort = 1, kRate = 2, kMode = 4 };
// One expected step. changes is a bitwise OR of Change flags, applied before Run. The remaining
// fields are the RunPlan values Run must return for request.
struct RunStep {
    int changes;
    RunRequest request;
    bool teardown, stop, create;
    std::string port;
    int baud;
    bool evaluation;
};

struct SessionCase {
    const char* name;
    std::vector<RunStep> steps;
};

class StartupRunCases : public ::testing::TestWithParam<SessionCase> {};

// A single StartupLogic lives through all the steps, so each plan depends on the Runs before it.
// The change notifications are applied in port, rate, mode order. After every Run, pages must
// match the requested mode, and the logic must report that it has run and no longer needs a link.
TEST_P(StartupRunCases, PlansEachRun) {
    StartupLogic logic{InitFileSettings{}};
    int n = 0;
    for (const RunStep& s : GetParam().steps) {
        SCOPED_TRACE("run " + std::to_string(++n));
        if (s.changes & kPort) logic.PortSelectionChanged();
        if (s.changes & kRate) logic.RateSelectionChanged();
        if (s.changes & kMode) logic.ModeSelectionChanged();
        const RunPlan plan = logic.Run(s.request);
        EXPECT_EQ(plan.teardownPrevious, s.teardown);
        EXPECT_EQ(plan.stopLink, s.stop);
        EXPECT_EQ(plan.createLink, s.create);
        EXPECT_EQ(plan.portName, s.port);
        EXPECT_EQ(plan.baud, s.baud);
        EXPECT_EQ(plan.evaluation, s.evaluation);
        EXPECT_EQ(plan.pages, PagesForMode(s.request.mode));
        EXPECT_EQ(plan.target, 4);
        EXPECT_FALSE(logic.LinkNeeded());
        EXPECT_TRUE(logic.HasRun());
    }
}

// What the port box's text and its selected item make the port Run opens.
TEST(StartupPort, ATypedNetworkPortIsTakenAndOtherTypedTextIsNot) {
    struct Case {
        const char* typed;
        const char* selected;
        const char* port;     // the port Run opens; "" with a refusal
        const char* refusal;  // part of the box's text, "" when there is none
    };
    // In the first two rows the selected item wins over the typed text, even when the typed text
    // names a different device. Typed network ports are trimmed of surrounding spaces and taken as
    // typed, with their scheme's letter case kept. A network port missing its port number or its
    // host is refused, and the port name is left empty.
    const Case cases[] = {
        {"/dev/ttyUSB0 (FT232R USB UART)", "/dev/ttyUSB0", "/dev/ttyUSB0", ""},
        {"/dev/ttyUSB3", "/dev/ttyUSB0", "/dev/ttyUSB0", ""},
        {"", "", "", ""},
        {"  rfc2217://boardhost:4000 ", "/dev/ttyUSB0", "rfc2217://boardhost:4000", ""},
        {"SOCKET://[::1]:4000", "", "SOCKET://[::1]:4000", ""},
        {"rfc2217://boardhost", "/dev/ttyUSB0", "",
         "rfc2217://boardhost is not a port that can be opened: the port "
         "number is missing (HOST:PORT)"},
        {"socket://:4000", "", "", "the host is missing"},
    };
    for (const Case& c : cases) {
        const PortChoice choice = ChoosePort(c.typed, c.selected);
        EXPECT_EQ(choice.portName, c.port) << c.typed;
        // An empty expected refusal means the refusal must be exactly empty. Otherwise only a
        // substring is required, plus the format hint every refusal must carry.
        if (*c.refusal == '\0') {
            EXPECT_EQ(choice.refusal, "") << c.typed;
        } else {
            EXPECT_THAT(choice.refusal, ::testing::HasSubstr(c.refusal)) << c.typed;
            EXPECT_THAT(choice.refusal, ::testing::HasSubstr("rfc2217://HOST:PORT or socket://HOST:PORT")) << c.typed;
        }
    }
}

// A request for /dev/ttyUSB0 at rate position 3 (461000 baud) in mode 0, which plans evaluation as
// true. The last field is false; the LostPortIsReopened session sets it to true.
const RunRequest kUsb0{"/dev/ttyUSB0", 3, 0, false};

// Worked sessions. The first Run creates the link and tears nothing down. A mode-only change tears
// down the previous pages but keeps the link, so the plan carries an empty port and baud 0. A port
// or rate change stops the link and recreates it. The lost flag forces a reopen even with no
// changes. A request with no port and rate position -1 still creates a link, with an empty name
// and baud 0.
INSTANTIATE_TEST_SUITE_P(
    Sessions, StartupRunCases,
    ::testing::Values(
        SessionCase{"FirstRunCreatesTheLink", {{kNone, kUsb0, false, false, true, "/dev/ttyUSB0", 461000, true}}},
        SessionCase{"OnlyModeChangedKeepsTheLink",
                    {{kNone, kUsb0, false, false, true, "/dev/ttyUSB0", 461000, true},
                     {kMode, {"/dev/ttyUSB0", 3, 1, false}, true, false, false, "", 0, false},
                     {kMode, {"/dev/ttyUSB0", 3, 2, false}, true, false, false, "", 0, false}}},
        SessionCase{"PortChangeRebuildsTheLink",
                    {{kNone, kUsb0, false, false, true, "/dev/ttyUSB0", 461000, true},
                     {kPort, {"/dev/ttyUSB1", 3, 0, false}, true, true, true, "/dev/ttyUSB1", 461000, true},
                     {kNone, {"/dev/ttyUSB1", 3, 0, false}, true, false, false, "", 0, true}}},
        SessionCase{"RateChangeRebuildsTheLink",
                    {{kNone, kUsb0, false, false, true, "/dev/ttyUSB0", 461000, true},
                     {kRate, {"/dev/ttyUSB0", 5, 1, false}, true, true, true, "/dev/ttyUSB0", 922000, false}}},
        SessionCase{"LostPortIsReopened",
                    {{kNone, kUsb0, false, false, true, "/dev/ttyUSB0", 461000, true},
                     {kNone, {"/dev/ttyUSB0", 3, 0, true}, true, true, true, "/dev/ttyUSB0", 461000, true},
                     {kNone, kUsb0, true, false, false, "", 0, true}}},
        SessionCase{"NoPortSelectedGivesEmptyName", {{kNone, {"", -1, 0, false}, false, false, true, "", 0, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A fake sysfs: class/tty/<name>/device links into devices/, where USB devices carry idVendor.
class FakeSysfs : public ::testing::Test {
protected:
    // Creates an empty but readable class/tty directory, so that discovery sees "no adapters"
    // rather than "no information". The fixture's options are then pointed at the scratch root.
    void SetUp() override {
        ASSERT_TRUE(scratch_.Valid());
        fs::create_directories(root_ / "class" / "tty");
        options_.sysfsRoot = root_.string();
    }

    // A tty under a USB device with the vendor id (empty: a device without a USB parent).
    void AddTty(const std::string& name, const std::string& vendor) {
        // With a vendor, the tty sits two directory levels below the idVendor file, so discovery
        // has to walk up through parent directories. For example, AddTty("ttyUSB0", "0403") writes
        // devices/bus_ttyUSB0/idVendor and creates devices/bus_ttyUSB0/1-1:1.0/ttyUSB0. Without a
        // vendor, no idVendor file exists anywhere on the path.
        fs::path device = root_ / "devices" / ("bus_" + name);
        if (!vendor.empty()) {
            fs::create_directories(device);
            std::ofstream(device / "idVendor") << vendor << "\n";
            device /= "1-1:1.0";
        }
        device /= name;
        fs::create_directories(device);
        fs::create_directories(root_ / "class" / "tty" / name);
        fs::create_directory_symlink(device, root_ / "class" / "tty" / name / "device");
    }
    // A tty with no device link at all.
    void AddVirtualTty(const std::string& name) { fs::create_directories(root_ / "class" / "tty" / name); }

    // Declared before root_ so that it is built first; root_ is initialised from its path.
    test::ScratchDir scratch_{"sysfs"};
    const fs::path root_ = scratch_.Path();
    PortDiscoveryOptions options_;
    test::RecordingNotifier notifier_;
};

// Only the ttys whose USB parent carries idVendor 0403 are listed, and they come out sorted by
// name even though ttyUSB1 was created first. The tty with the other vendor, the tty with no USB
// parent and the virtual tty are all left out.
TEST_F(FakeSysfs, FindsFtdiAdaptersOnly) {
    AddTty("ttyUSB1", "0403");
    AddTty("ttyUSB0", "0403");
    AddTty("ttyUSB2", "10c4");
    AddTty("ttyS0", "");
    AddVirtualTty("tty0");
    std::ofstream(root_ / "idVendor") << "0403\n";  // the search stops at the sysfs root
    const PortDiscoveryResult r = DiscoverFtdiPorts(options_);
    EXPECT_EQ(r.status, PortDiscoveryStatus::Found);
    EXPECT_THAT(r.ports, ElementsAre("/dev/ttyUSB0", "/dev/ttyUSB1"));
}

// Each case replaces the probe result for the single adapter. A successful open lists the port and
// selects position 0. Busy and not-a-tty errors drop it silently. Permission errors (EACCES,
// EPERM) drop it but post a notice with the dialout hint. An empty list selects -1.
TEST_F(FakeSysfs, ProbeLeavesOutPortsThatDoNotOpenAndSaysWhenPermissionWasRefused) {
    AddTty("ttyUSB0", "0403");
    AddTty("ttyUSB1", "0403");
    const std::string refused = "Can't open /dev/ttyUSB1: " + SystemErrorText(EACCES) +
                                " (add your user to the dialout group, then log in again)";
    struct Case {
        PortProbeResult probe;
        std::vector<std::string> listed;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {{true, 0}, {"/dev/ttyUSB1"}, {}},
        {{false, EBUSY}, {}, {}},  // in use by another program: left out silently
        {{false, ENOTTY}, {}, {}},
        {{false, EACCES}, {}, {refused}},
        {{false, EPERM},
         {},
         {"Can't open /dev/ttyUSB1: " + SystemErrorText(EPERM) +
          " (add your user to the dialout group, then log in again)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe.error);
        notifier_.Clear();
        // The lambda captures the case by reference. This is fine because ListStartupPorts runs
        // inside the same loop iteration.
        options_.probe = [&](const std::string&) { return c.probe; };
        const StartupPortList list = ListStartupPorts({}, options_, &notifier_);
        EXPECT_EQ(list.ports, c.listed);
        EXPECT_EQ(list.selected, c.listed.empty() ? -1 : 0);
        EXPECT_EQ(notifier_.Texts(), c.notices);  // never also "No COM port."
        for (const auto& notice : notifier_.Notices()) EXPECT_EQ(notice.caption, kApplicationTitle);
    }

    // The virtual board listed first does not hide a refused adapter.
    notifier_.Clear();
    // An extra port passed in by the caller is listed even while the only adapter is refused, and
    // the refusal is still reported.
    options_.probe = [](const std::string&) { return PortProbeResult{false, EACCES}; };
    EXPECT_THAT(ListStartupPorts({"/dev/pts/7"}, options_, &notifier_).ports, ElementsAre("/dev/pts/7"));
    EXPECT_THAT(notifier_.Texts(), ElementsAre(refused));
}

// With three adapters, ListStartupPorts keeps and probes only the last by name (ttyUSB2), whatever
// order they were created in. DiscoverFtdiPorts instead probes every adapter in sorted order.
TEST_F(FakeSysfs, TwoAdaptersListAndProbeOnlyTheLastPortWhileDiscoveryProbesEvery) {
    AddTty("ttyUSB0", "0403");
    AddTty("ttyUSB2", "0403");
    AddTty("ttyUSB1", "0403");
    std::vector<std::string> probed;
    options_.probe = [&](const std::string& path) {
        probed.push_back(path);
        return PortProbeResult{true, 0};
    };
    const StartupPortList list = ListStartupPorts({}, options_, &notifier_);
    EXPECT_THAT(list.ports, ElementsAre("/dev/ttyUSB2"));
    EXPECT_EQ(list.selected, 0);
    // A probe disturbs the device on an adapter: the others are never opened.
    EXPECT_THAT(probed, ElementsAre("/dev/ttyUSB2"));

    // The production line's --all-ftdi plays on every adapter it can open.
    probed.clear();
    // ttyUSB1's probe fails, so the full discovery lists only ttyUSB0 and ttyUSB2, though all
    // three were probed.
    options_.probe = [&](const std::string& path) {
        probed.push_back(path);
        return PortProbeResult{path != "/dev/ttyUSB1", EBUSY};
    };
    EXPECT_THAT(DiscoverFtdiPorts(options_).ports, ElementsAre("/dev/ttyUSB0", "/dev/ttyUSB2"));
    EXPECT_THAT(probed, ElementsAre("/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"));
}

// One tty has no vendor and the other has a vendor other than 0403, so the list is empty. Exactly
// one "No COM port." notice is posted, under the application title.
TEST_F(FakeSysfs, NoAdapterSaysNoComPort) {
    AddTty("ttyS0", "");
    AddTty("ttyACM0", "2341");
    const StartupPortList list = ListStartupPorts({}, options_, &notifier_);
    EXPECT_THAT(list.ports, IsEmpty());
    ASSERT_EQ(notifier_.Notices().size(), 1u);
    EXPECT_EQ(notifier_.Notices()[0].text, "No COM port.");
    EXPECT_EQ(notifier_.Notices()[0].caption, kApplicationTitle);
}

// A missing sysfs root gives a distinct status and a distinct notice text, rather than "No COM
// port.".
TEST_F(FakeSysfs, UnreadableTreeSaysNoPortInformation) {
    options_.sysfsRoot = (root_ / "absent").string();
    EXPECT_EQ(DiscoverFtdiPorts(options_).status, PortDiscoveryStatus::NoPortInformation);
    ListStartupPorts({}, options_, &notifier_);
    EXPECT_THAT(notifier_.Texts(), ElementsAre("***** ERROR ***** NO COM information registry!\r\n"));
}

// devRoot replaces the directory used to build device names, so ttyUSB0 is listed as
// /devices/ttyUSB0. Extra ports come first and position 0 is selected. With extra ports present,
// even an unreadable tree posts no notice. The notifier is not cleared between the two calls, so
// the empty check covers both.
TEST_F(FakeSysfs, ExtraPortsComeFirstAndSilenceTheBoxes) {
    AddTty("ttyUSB0", "0403");
    options_.devRoot = "/devices";
    const StartupPortList list = ListStartupPorts({"/dev/pts/7"}, options_, &notifier_);
    EXPECT_THAT(list.ports, ElementsAre("/dev/pts/7", "/devices/ttyUSB0"));
    EXPECT_EQ(list.selected, 0);

    options_.sysfsRoot = (root_ / "absent").string();
    const StartupPortList simulated = ListStartupPorts({"/dev/pts/7"}, options_, &notifier_);
    EXPECT_THAT(simulated.ports, ElementsAre("/dev/pts/7"));
    EXPECT_THAT(notifier_.Notices(), IsEmpty());
}

// The line rate a tty was left at.
int ReadBackRate(const std::string& path) {
    // Opens without becoming the controlling terminal and without blocking, so the read-back
    // cannot hang on the pty. Returns -1 if the open fails.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const int rate = ReadLineRate(fd);
    ::close(fd);
    return rate;
}

// Probing the same pty twice shows that the probe closes what it opened. The pty is left at
// kProbeBaudRate. A missing path fails with ENOENT, and /dev/null fails because it is not a serial
// port.
TEST(PortProbe, OpensTheDeviceAsASerialPortAndClosesIt) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.Valid()) << pty.Error();
    EXPECT_TRUE(ProbePortByOpening(pty.SlavePath()).opened);
    EXPECT_TRUE(ProbePortByOpening(pty.SlavePath()).opened);  // closed again: not left held
    EXPECT_EQ(ReadBackRate(pty.SlavePath()), kProbeBaudRate);
    EXPECT_FALSE(ProbePortByOpening("/dev/hostdeck-no-such-port").opened);
    EXPECT_EQ(ProbePortByOpening("/dev/hostdeck-no-such-port").error, ENOENT);
    EXPECT_FALSE(ProbePortByOpening("/dev/null").opened);  // not a serial port

    // A port another program holds (a running link) is left out, even for root.
    SerialPort held(pty.SlavePath(), 922000);
    ASSERT_TRUE(held.Open()) << held.LastError();
    EXPECT_FALSE(ProbePortByOpening(pty.SlavePath()).opened);
    EXPECT_FALSE(IsPermissionRefusal(ProbePortByOpening(pty.SlavePath()).error));
    held.Close();
    EXPECT_TRUE(ProbePortByOpening(pty.SlavePath()).opened);
}

// The pty slave is registered as an adapter tty, and devRoot is set to the pty's directory so the
// discovered name resolves to the pty itself. chmod 0 alone does not stop root from opening it, so
// listing runs as an unprivileged user. The result is returned as text: the port count, then each
// notice.
TEST_F(FakeSysfs, AdapterTheUserMayNotOpenIsNamedWithTheDialoutHint) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.Valid()) << pty.Error();
    // The pty stands in for /dev/ttyUSB0 of an adapter whose user is not in dialout.
    const fs::path device = pty.SlavePath();
    AddTty(device.filename().string(), "0403");
    options_.devRoot = device.parent_path().string();
    options_.probe = ProbePortByOpening;
    ASSERT_EQ(::chmod(device.c_str(), 0), 0);
    const std::string seen = test::AsUnprivilegedUser([&] {
        test::RecordingNotifier notifier;
        const StartupPortList list = ListStartupPorts({}, options_, &notifier);
        std::string out = std::to_string(list.ports.size()) + "\n";
        for (const auto& text : notifier.Texts()) out += text + "\n";
        return out;
    });
    EXPECT_EQ(seen, "0\nCan't open " + device.string() + ": " + SystemErrorText(EACCES) +
                        " (add your user to the dialout group, then log in again)\n");
}

}  // namespace
}  // namespace hostdeck
