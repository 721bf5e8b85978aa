/*
 * Tests FTDI port discovery against registry contents written by each test. SetUp redirects
 * HKEY_LOCAL_MACHINE to a fresh key, and the helpers write FTDIBUS device entries carrying a
 * PortName and SERIALCOMM entries. DiscoverFtdiPorts is checked for the ports it pairs up and for
 * its status. ListStartupPorts, run through List, is checked for the ports it keeps after an
 * optional probe, the selected index and the notices it raises.
 */
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/port_discovery.h"
#include "shell/startup_logic.h"
#include "support/recording_notifier.h"

namespace hostdeck {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test gets a private HKEY_LOCAL_MACHINE: a fresh key under the current user's
// hive stands in for it in this process, so tests running side by side do not meet
// and the machine's own keys are never written.
class RegistryDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep every test's key apart from those of
        // other tests and other test processes.
        root_ = "Software\\HostdeckTest\\" + std::to_string(GetCurrentProcessId()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine_,
                                  nullptr),
                  ERROR_SUCCESS);
        // From here on, every HKEY_LOCAL_MACHINE access in this process goes to machine_.
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
    }
    void TearDown() override {
        // The override is lifted before machine_ is closed; the whole test tree is then deleted
        // from the current user's hive.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (machine_ != nullptr) RegCloseKey(machine_);
        RegDeleteTreeA(HKEY_CURRENT_USER, root_.c_str());
    }

    void Key(const std::string& path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(machine_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS)
            << path;
        RegCloseKey(key);
    }
    void Text(const std::string& path, const std::string& name, const std::string& value, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(machine_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS)
            << path;
        // The size is value.size() + 1, so the stored string includes its terminating null.
        EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // An FTDI device as its driver enters it, with the COM port it was given.
    void FtdiDevice(const std::string& serial, const std::string& port) {
        // PortName sits under instance 0000's Device Parameters of a VID_0403+PID_6001 device
        // whose key name ends in the serial.
        Text(kFtdiBus + "VID_0403+PID_6001+" + serial + "\\0000\\Device Parameters", "PortName", port);
    }
    // A serial port the system lists.
    void SerialComm(const std::string& device, const std::string& port) { Text(kSerialComm, device, port); }

    StartupPortList List(std::function<PortProbeResult(const std::string&)> probe = {}) {
        PortDiscoveryOptions options;
        options.probe = std::move(probe);
        // Only the probe option is set, and any notice lands in notifier_.
        return ListStartupPorts({}, options, &notifier_);
    }

    const std::string kFtdiBus = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\";
    const std::string kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
    test::RecordingNotifier notifier_;
    std::string root_;
    HKEY machine_ = nullptr;
};

TEST_F(RegistryDiscovery, TwoFtdiDevicesListTheLastMatchingPortOfTheSystemsList) {
    FtdiDevice("A1", "COM3");
    FtdiDevice("B2", "COM12");
    SerialComm("\\Device\\Serial0", "COM1");  // not a VCP
    SerialComm("\\Device\\VCP0", "COM3");
    SerialComm("\\Device\\VCP1", "COM12");
    SerialComm("\\Device\\VCP2", "COM7");  // a VCP no FTDI device owns

    PortDiscoveryOptions options;
    // Only FTDI ports that also appear under a VCP device in SERIALCOMM are found: COM1 is listed
    // under Serial0, and COM7 belongs to no FTDI device, leaving COM3 and COM12.
    const PortDiscoveryResult found = DiscoverFtdiPorts(options);
    EXPECT_EQ(found.status, PortDiscoveryStatus::Found);
    EXPECT_THAT(found.ports, ElementsAre("COM3", "COM12"));

    std::vector<std::string> probed;
    const StartupPortList list = List([&](const std::string& port) {
        probed.push_back(port);
        return PortProbeResult{true, 0};
    });
    // Of the two found, the startup list keeps only the later match, COM12, probes just that one
    // and selects index 0.
    EXPECT_THAT(list.ports, ElementsAre("COM12"));
    EXPECT_EQ(list.selected, 0);
    EXPECT_THAT(probed, ElementsAre("COM12"));  // the other adapter is left undisturbed
    EXPECT_THAT(notifier_.Texts(), IsEmpty());
}

TEST_F(RegistryDiscovery, NoPortFoundSaysSo) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> ftdi;  // serial, PortName
        std::vector<std::pair<std::string, std::string>> listed;
    };
    // The last case requires that COM1 not match COM12, so port names are compared whole, not by
    // prefix. Every case gives an empty list, selection -1 and one kNoPortText notice under
    // kPortBoxCaption.
    const Case cases[] = {
        {"no FTDI device", {}, {{"\\Device\\VCP0", "COM3"}}},
        {"the FTDI port is not listed", {{"A1", "COM4"}}, {{"\\Device\\VCP0", "COM3"}}},
        {"listed, but not as a VCP", {{"A1", "COM3"}}, {{"\\Device\\Serial0", "COM3"}}},
        {"two digits matched as two digits", {{"A1", "COM1"}}, {{"\\Device\\VCP0", "COM12"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both trees are cleared and the empty FTDIBUS and SERIALCOMM keys recreated, so every
        // case starts clean with both keys present; this keeps no port found apart from the
        // unreadable-key status tested below.
        RegDeleteTreeA(machine_, "SYSTEM");
        RegDeleteTreeA(machine_, "HARDWARE");
        Key(kFtdiBus);
        Key(kSerialComm);
        for (const auto& [serial, port] : c.ftdi) FtdiDevice(serial, port);
        for (const auto& [device, port] : c.listed) SerialComm(device, port);
        notifier_.Clear();

        const StartupPortList list = List();
        EXPECT_THAT(list.ports, IsEmpty());
        EXPECT_EQ(list.selected, -1);
        ASSERT_EQ(notifier_.Notices().size(), 1u);
        EXPECT_EQ(notifier_.Notices()[0].text, kNoPortText);
        EXPECT_EQ(notifier_.Notices()[0].caption, kPortBoxCaption);
    }
}

TEST_F(RegistryDiscovery, UnreadableKeysSayThereIsNoPortInformation) {
    struct Case {
        const char* what;
        bool bus;
        const char* device;  // FTDIBUS subkey without "0000\Device Parameters", or null
        bool serialComm;
    };
    // A missing FTDIBUS or SERIALCOMM key, or one device key lacking its parameters beside a good
    // device, makes discovery report NoPortInformation instead of a partial result.
    const Case cases[] = {
        {"no FTDIBUS key", false, nullptr, true},
        {"a device without its parameters", true, "VID_0403+PID_6001+C3\\0001", true},
        {"no SERIALCOMM key", true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeA(machine_, "SYSTEM");
        RegDeleteTreeA(machine_, "HARDWARE");
        if (c.bus) FtdiDevice("A1", "COM3");
        if (c.device != nullptr) Key(kFtdiBus + c.device);
        if (c.serialComm) SerialComm("\\Device\\VCP0", "COM3");
        notifier_.Clear();

        EXPECT_EQ(DiscoverFtdiPorts({}).status, PortDiscoveryStatus::NoPortInformation);
        EXPECT_THAT(List().ports, IsEmpty());
        // Each case raises exactly one notice, kNoPortInformationText.
        EXPECT_THAT(notifier_.Texts(), ElementsAre(kNoPortInformationText));
    }
}

TEST_F(RegistryDiscovery, PortNamesThatAreNotTextAreSkippedAndARefusedProbeIsSilent) {
    // A PortName stored as REG_EXPAND_SZ is not read, so only B2's COM5 is found.
    Text(kFtdiBus + "VID_0403+PID_6001+A1\\0000\\Device Parameters", "PortName", "COM3", REG_EXPAND_SZ);
    FtdiDevice("B2", "COM5");
    SerialComm("\\Device\\VCP0", "COM3");
    SerialComm("\\Device\\VCP1", "COM5");
    EXPECT_THAT(DiscoverFtdiPorts({}).ports, ElementsAre("COM5"));

    // The port found cannot be opened (another program holds it): left out, no box.
    const StartupPortList list = List([](const std::string&) { return PortProbeResult{false, ERROR_ACCESS_DENIED}; });
    // A probe failing with ERROR_ACCESS_DENIED drops the port without raising the no-port notice.
    EXPECT_THAT(list.ports, IsEmpty());
    EXPECT_THAT(notifier_.Texts(), IsEmpty());
}

}  // namespace
}  // namespace hostdeck
