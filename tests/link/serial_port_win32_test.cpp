#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "link/serial_link.h"
#include "link/serial_port.h"
#include "protocol/isc_message.h"
#include "support/recording_notifier.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::RecordingNotifier;

// No Wine prefix or Windows machine of ours has this port.
constexpr const char* kMissingPort = "COM57";

// scripts/wine-ctest.sh maps COM9, COM10, COM12 and COM23 of its prefix to /dev/ptmx
// (every open makes a new pseudo-terminal) and no other COM port from 5 up.
bool RunnerMappedPorts() { return std::getenv("HOSTDECK_WINE_RUN") != nullptr; }

TEST(SerialPortWin32, PortsTenAndAboveOpenThroughTheDeviceForm) {
    if (!RunnerMappedPorts()) GTEST_SKIP() << "needs the COM ports scripts/wine-ctest.sh maps";
    // COM123 reads as port 12, which is mapped; COM11 is not.
    for (const char* name : {"COM9", "COM10", "COM23", "COM123"}) {
        SCOPED_TRACE(name);
        SerialPort port(name, 922000);
        EXPECT_TRUE(port.Open()) << port.LastError();
        EXPECT_TRUE(port.IsOpen());
        port.Close();
        EXPECT_FALSE(port.IsOpen());
    }
    // The device form is what makes the difference: the bare name is no device.
    const HANDLE bare = CreateFileA("COM10", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(bare, INVALID_HANDLE_VALUE);
    if (bare != INVALID_HANDLE_VALUE) CloseHandle(bare);

    SerialPort unmapped("COM11", 115200);
    EXPECT_FALSE(unmapped.Open());
    EXPECT_EQ(unmapped.LastErrorNumber(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(PortExists("COM11"));
}

TEST(SerialPortWin32, MissingPortGivesTheSystemsText) {
    EXPECT_FALSE(PortExists(kMissingPort));
    SerialPort port(kMissingPort, 115200);
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastErrorNumber(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(port.LastError(), SystemErrorText(ERROR_FILE_NOT_FOUND));

    // Closed ports refuse I/O with the system's text, and nothing is left armed.
    std::uint8_t byte = 0;
    std::size_t count = 0;
    EXPECT_EQ(port.Write(&byte, 1, count), IoResult::Failed);
    EXPECT_EQ(port.LastError(), SystemErrorText(ERROR_INVALID_HANDLE));
    EXPECT_EQ(port.Read(&byte, 1, count), IoResult::Failed);
    EXPECT_FALSE(port.WriteInProgress());
}

TEST(SerialLinkWin32, PortThatCannotBeOpenedReportsOnceAndStillStops) {
    RecordingNotifier notifier;
    test::WakingOwner owner;
    SerialLink link(&owner, kMissingPort, 922000, notifier);
    const std::string systemText = SystemErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(Eventually([&] { return notifier.Notices().size() >= 3; }));
    EXPECT_TRUE(link.HasLostPort());

    // Each message sent brings the system's text for its failed write.
    std::uint8_t message[12] = {};
    WriteU16(message, sizeof message);
    WriteU16(message + 2, 5);
    ASSERT_TRUE(link.Send(message, sizeof message));
    ASSERT_TRUE(link.Send(message, sizeof message));
    ASSERT_TRUE(Eventually([&] { return notifier.Notices().size() >= 5; }));
    const auto wakeups = link.PollWakeups();
    std::this_thread::sleep_for(100ms);
    // Waiting on the events, not spinning: at most the wake-up of a put that raced the drain.
    EXPECT_LE(link.PollWakeups() - wakeups, 1u);
    link.Stop();

    const auto notices = notifier.Notices();
    ASSERT_EQ(notices.size(), 5u);
    EXPECT_EQ(notices[0].text, "Failed to initialise serial port");
    EXPECT_EQ(notices[1].text, systemText);
    EXPECT_EQ(notices[1].caption, "Error");
    EXPECT_EQ(notices[2].text, "Failed to setup receive of single byte");
    for (int i = 3; i < 5; ++i) EXPECT_EQ(notices[i].text, systemText);
}

}  // namespace
}  // namespace hostdeck
