#include "link/serial_link.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/receive_owner.h"
#include "link/serial_port.h"
#include "protocol/isc_message.h"
#include "support/pty_pair.h"
#include "support/recording_notifier.h"
#include "support/scratch_dir.h"
#include "support/unprivileged_user.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;
using test::AsUnprivilegedUser;
using test::PtyPair;
using test::RecordingNotifier;

using test::Eventually;

std::vector<std::uint8_t> Message(std::uint16_t length, std::uint16_t id) {
    std::vector<std::uint8_t> m(length);
    WriteU16(m.data(), length);
    WriteU16(m.data() + 2, id);
    for (std::size_t i = 4; i < length; ++i) m[i] = static_cast<std::uint8_t>(id * 31 + i);
    return m;
}

// Queues 60 messages of nearly the largest length, more than the line takes at once;
// returns their bytes in order.
std::vector<std::uint8_t> QueueLongMessages(SerialLink& link) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 60; ++i) {
        const auto m = Message(static_cast<std::uint16_t>(MaxMessageBytes - i), static_cast<std::uint16_t>(i));
        EXPECT_TRUE(link.Send(m.data(), m.size()));
        bytes.insert(bytes.end(), m.begin(), m.end());
    }
    return bytes;
}

std::vector<std::uint8_t> Receive(SerialLink& link) {
    std::vector<std::uint8_t> buffer(MaxMessageBytes);
    std::size_t length = 0;
    if (!link.Receive(MessageBuffer(buffer), length)) return {};
    buffer.resize(length);
    return buffer;
}

TEST(SerialPort, OpensPtyRawEightNTwoExclusiveAtAnyRate) {
    for (int rate : {9600, 115200, 250000, 461000, 922000, 123457}) {
        SCOPED_TRACE(rate);
        PtyPair pty;
        ASSERT_TRUE(pty.Valid()) << pty.Error();
        SerialPort port(pty.SlavePath(), rate);
        ASSERT_TRUE(port.Open()) << port.LastError();
        EXPECT_EQ(ReadLineRate(port.Handle()), rate);

        termios tio{};
        ASSERT_EQ(tcgetattr(port.Handle(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_TRUE(tio.c_cflag & CSTOPB);
        EXPECT_FALSE(tio.c_cflag & PARENB);
        EXPECT_FALSE(tio.c_cflag & CRTSCTS);
        EXPECT_TRUE((tio.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD));
        EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));

        // Exclusive: others are refused (a privileged user may still get in, but
        // then the flag shows on the tty).
        const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (other >= 0) {
            int exclusive = 0;
            EXPECT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
            EXPECT_EQ(exclusive, 1);
            ::close(other);
        } else {
            EXPECT_EQ(errno, EBUSY);
        }

        // Closing gives the tty back: the next open (a reopen at a new rate) is not refused.
        port.Close();
        const int again = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(again, 0) << std::strerror(errno);
        int exclusive = 1;
        EXPECT_EQ(ioctl(again, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        ::close(again);
    }
}

TEST(SerialPort, RefusalsBecomeSystemTexts) {
    SerialPort missing("/dev/hostdeck-no-such-port", 115200);
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.LastError(), SystemErrorText(ENOENT));
    EXPECT_FALSE(missing.IsOpen());

    SerialPort notTty("/dev/null", 115200);
    EXPECT_FALSE(notTty.Open());
    EXPECT_EQ(notTty.LastError(), SystemErrorText(ENOTTY));

    PtyPair pty;
    ASSERT_TRUE(pty.Valid());
    SerialPort zeroRate(pty.SlavePath(), 0);
    EXPECT_FALSE(zeroRate.Open());
    EXPECT_FALSE(zeroRate.IsOpen());
}

TEST(SerialPort, ReadBackRateWithinThreePercentIsAccepted) {
    struct Case {
        int requested;
        int reported;
        bool accepted;
    };
    const Case cases[] = {
        {922000, 922000, true},  {922000, 923077, true},  // what an FTDI divisor makes of it
        {461000, 461538, true},  {115200, 111744, true},  // 3 % below
        {115200, 118656, true},                           // 3 % above
        {115200, 111743, false}, {115200, 118657, false},
        {922000, 460800, false},  // a driver that fell back to another rate
        {922000, -1, false},      // no read-back at all
        {0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineRateAccepted(c.requested, c.reported), c.accepted) << c.requested << " read back " << c.reported;
}

TEST(SerialPort, PermissionRefusalCarriesTheDialoutHint) {
    const std::string hint = "add your user to the dialout group, then log in again";
    for (int error : {EACCES, EPERM}) {
        EXPECT_EQ(PortOpenFailureText(error), SystemErrorText(error) + " (" + hint + ")");
    }
    for (int error : {ENOENT, EBUSY, ENOTTY}) EXPECT_EQ(PortOpenFailureText(error), SystemErrorText(error));
}

// A pseudo-terminal whose slave side the link under test opens as its port, and what
// the link reports to. Named as the class under test so that its tests keep their
// names; inside them the link's own class is hostdeck::SerialLink.
class SerialLink : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty_.Valid()) << pty_.Error(); }

    // Starts the link on the pty at rate, telling owner (the test's by default) of arrivals.
    hostdeck::SerialLink& Start(int rate, ReceiveOwner* owner) {
        link_ = std::make_unique<hostdeck::SerialLink>(owner, pty_.SlavePath(), rate, notifier_);
        return *link_;
    }
    hostdeck::SerialLink& Start(int rate) { return Start(rate, &owner_); }

    PtyPair pty_;
    RecordingNotifier notifier_;
    test::WakingOwner owner_;
    std::unique_ptr<hostdeck::SerialLink> link_;
};

TEST_F(SerialLink, PortWithoutPermissionNamesTheDialoutGroupInItsFailure) {
    // A port the (unprivileged) user may not open, as /dev/ttyUSB0 outside dialout.
    ASSERT_EQ(::chmod(pty_.SlavePath().c_str(), 0), 0);
    const std::string path = pty_.SlavePath();
    const std::string texts = AsUnprivilegedUser([&] {
        RecordingNotifier notifier;
        {
            hostdeck::SerialLink link(nullptr, path, 461000, notifier);
            const auto m = Message(8, 1);
            link.Send(m.data(), m.size());
            Eventually([&] { return notifier.Notices().size() >= 4; });
        }
        std::string all;
        for (const auto& t : notifier.Texts()) all += t + "\n";
        return all;
    });
    const std::string refused = SystemErrorText(EACCES) + " (add your user to the dialout group, then log in again)";
    EXPECT_EQ(texts, "Failed to initialise serial port\n" + refused + "\nFailed to setup receive of single byte\n" +
                         refused + "\n");
}

TEST_F(SerialLink, DebugTracePrintsTheRateReadBack) {
    const test::ScratchDir scratch("debug");
    const std::string capturePath = scratch / "stderr";
    const int capture = ::open(capturePath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(capture, 0);
    const int savedStderr = ::dup(2);
    ::setenv("HOSTDECK_DEBUG", "1", 1);
    ::dup2(capture, 2);
    {
        Start(250000);
        const auto m = Message(6, 9);
        ASSERT_TRUE(pty_.WriteAll(m));
        owner_.WaitFor(1);
        link_.reset();
    }
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
    ::unsetenv("HOSTDECK_DEBUG");
    std::string printed(4096, '\0');
    const ssize_t n = ::pread(capture, printed.data(), printed.size(), 0);
    printed.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    ::close(capture);
    EXPECT_NE(printed.find("hostdeck " + pty_.SlavePath() + " rate 250000 read back 250000\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find(" in 6: 06 00 09 00"), std::string::npos) << printed;
}

TEST_F(SerialLink, MessagesBothWaysInOrderWithRandomFragmentation) {
    auto& link = Start(922000);

    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> toHost, toBoard;
    std::vector<std::uint8_t> inbound, outbound;
    for (int i = 0; i < 60; ++i) {
        const auto length = static_cast<std::uint16_t>(i % 10 == 0 ? MaxMessageBytes : 4 + random() % 600);
        toHost.push_back(Message(length, static_cast<std::uint16_t>(i)));
        inbound.insert(inbound.end(), toHost.back().begin(), toHost.back().end());
        toBoard.push_back(
            Message(static_cast<std::uint16_t>(4 + random() % 300), static_cast<std::uint16_t>(1000 + i)));
        outbound.insert(outbound.end(), toBoard.back().begin(), toBoard.back().end());
    }

    // Host to board, from another thread while the board side writes.
    std::thread sender([&] {
        for (const auto& m : toBoard) ASSERT_TRUE(link.Send(m.data(), m.size()));
    });
    for (std::size_t offset = 0; offset < inbound.size();) {
        const std::size_t n = std::min<std::size_t>(1 + random() % 700, inbound.size() - offset);
        ASSERT_TRUE(pty_.WriteAll(inbound.data() + offset, n));
        offset += n;
        if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    sender.join();
    EXPECT_EQ(pty_.ReadExactly(outbound.size()), outbound);

    ASSERT_TRUE(owner_.WaitFor(static_cast<int>(toHost.size())));
    for (const auto& m : toHost) EXPECT_EQ(Receive(link), m);
    EXPECT_TRUE(Receive(link).empty());
    EXPECT_EQ(owner_.Arrivals(), static_cast<int>(toHost.size()));
    EXPECT_FALSE(link.HasLostPort());
    link.Stop();
    EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_F(SerialLink, RefusesMalformedSends) {
    auto& link = Start(115200, nullptr);
    auto wrongLength = Message(10, 1);
    WriteU16(wrongLength.data(), 12);
    std::vector<std::uint8_t> tooLong(MaxMessageBytes + 1);
    WriteU16(tooLong.data(), static_cast<std::uint16_t>(tooLong.size()));
    const std::uint8_t tooShort[3] = {3, 0, 1};
    EXPECT_FALSE(link.Send(wrongLength.data(), wrongLength.size()));
    EXPECT_FALSE(link.Send(tooLong.data(), tooLong.size()));
    EXPECT_FALSE(link.Send(tooShort, sizeof tooShort));
    EXPECT_FALSE(link.Send(nullptr, 4));
    const auto good = Message(8, 2);
    EXPECT_TRUE(link.Send(good.data(), good.size()));
    EXPECT_EQ(pty_.ReadExactly(good.size()), good);
}

TEST_F(SerialLink, RestartKeepsQueuedMessagesAndOwner) {
    auto& link = Start(115200);

    const auto received = Message(20, 1);
    ASSERT_TRUE(pty_.WriteAll(received));
    ASSERT_TRUE(owner_.WaitFor(1));

    link.Stop();
    const auto queued = Message(30, 2);
    ASSERT_TRUE(link.Send(queued.data(), queued.size()));  // no thread runs now
    link.Restart(461000);
    EXPECT_EQ(link.BaudRate(), 461000);

    EXPECT_EQ(pty_.ReadExactly(queued.size()), queued);
    EXPECT_EQ(Receive(link), received);

    const auto later = Message(6, 3);
    ASSERT_TRUE(pty_.WriteAll(later));
    ASSERT_TRUE(owner_.WaitFor(2));  // the owner survived the restart
    EXPECT_EQ(Receive(link), later);
    EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_F(SerialLink, RestartForgetsAHalfReceivedMessage) {
    auto& link = Start(115200);

    // A whole message, then the first half of one that never comes (a board reset mid
    // message); the run ends with that half in the reassembler.
    const auto whole = Message(12, 1);
    const auto cut = Message(40, 2);
    std::vector<std::uint8_t> bytes = whole;
    bytes.insert(bytes.end(), cut.begin(), cut.begin() + 17);
    ASSERT_TRUE(pty_.WriteAll(bytes));
    ASSERT_TRUE(owner_.WaitFor(1));
    // The run ends with the half message read into the reassembler.
    ASSERT_TRUE(Eventually([&] { return link.BytesRead() == bytes.size(); }));
    link.Restart(461000);

    const auto fresh = Message(30, 3);
    ASSERT_TRUE(pty_.WriteAll(fresh));
    ASSERT_TRUE(owner_.WaitFor(2));
    EXPECT_EQ(Receive(link), whole);
    EXPECT_EQ(Receive(link), fresh);
    EXPECT_TRUE(Receive(link).empty());
    link.Stop();
    EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_F(SerialLink, ShortLengthFieldDropsItsHeaderReportedOncePerRun) {
    auto& link = Start(922000);
    const std::uint8_t shortHeader[4] = {2, 0, 0x42, 0};
    const auto good = Message(40, 7);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(pty_.WriteAll(shortHeader, sizeof shortHeader));
            ASSERT_TRUE(pty_.WriteAll(good));
        }
        ASSERT_TRUE(owner_.WaitFor(3 * (run + 1)));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Receive(link), good);
        EXPECT_EQ(link.ShortHeadersDropped(), 3u * (run + 1));
        if (run == 0) link.Restart(922000);
    }
    link.Stop();
    const std::string report =
        "Received message header with length field 2 is below the 4-byte minimum and was dropped";
    EXPECT_EQ(notifier_.Texts(), (std::vector<std::string>{report, report}));
    EXPECT_EQ(link.OversizeDropped(), 0u);
}

TEST_F(SerialLink, RestartWhileTheLineIsFullLosesNoOutput) {
    // The board side reads nothing until after the restart, so part of the output is
    // still pending in the link or queued when Stop comes. At the same rate the
    // restart does not wait for the line.
    auto& link = Start(922000, nullptr);
    const std::vector<std::uint8_t> expected = QueueLongMessages(link);
    // The serial thread is writing: the board side has bytes to read.
    ASSERT_TRUE(Eventually([&] {
        int unread = 0;
        return ::ioctl(pty_.MasterFd(), FIONREAD, &unread) == 0 && unread > 0;
    }));
    link.Restart(922000);
    EXPECT_EQ(pty_.ReadExactly(expected.size()), expected);
    link.Stop();
    EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_F(SerialLink, RateChangeOnALineThatTakesNothingGivesUpSaysSoAndLosesNoOutput) {
    // Nothing reads the board side until after the restart: what is owed to the old
    // rate cannot go out at it, so the restart gives up after the stall time.
    auto& link = Start(922000, nullptr);
    const std::vector<std::uint8_t> expected = QueueLongMessages(link);
    const auto started = std::chrono::steady_clock::now();
    link.Restart(250000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, hostdeck::SerialLink::kOwedOutputLimit);
    EXPECT_EQ(link.BaudRate(), 250000);
    EXPECT_EQ(pty_.ReadExactly(expected.size()), expected);  // the rest went out at the new rate
    link.Stop();
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{"Not all output queued before the line rate changed to "
                                                          "250000 baud could be sent at 922000 baud; the rest goes "
                                                          "out at 250000 baud"});
}

TEST_F(SerialLink, PortThatCannotBeOpenedReportsOnceAndStillStops) {
    RecordingNotifier notifier;
    test::WakingOwner owner;
    hostdeck::SerialLink link(&owner, "/dev/hostdeck-no-such-port", 922000, notifier);
    const std::string systemText = SystemErrorText(ENOENT);
    ASSERT_TRUE(Eventually([&] { return notifier.Notices().size() >= 3; }));
    EXPECT_TRUE(link.HasLostPort());

    // Each message sent brings the system's text for its failed write.
    const auto m = Message(12, 5);
    ASSERT_TRUE(link.Send(m.data(), m.size()));
    ASSERT_TRUE(link.Send(m.data(), m.size()));
    ASSERT_TRUE(Eventually([&] { return notifier.Notices().size() >= 5; }));
    const auto wakeups = link.PollWakeups();
    std::this_thread::sleep_for(100ms);
    // Waiting, not spinning: at most the one wake-up of a put that raced the drain.
    EXPECT_LE(link.PollWakeups() - wakeups, 1u);
    link.Stop();

    const auto notices = notifier.Notices();
    ASSERT_EQ(notices.size(), 5u);
    EXPECT_EQ(notices[0].text, "Failed to initialise serial port");
    EXPECT_EQ(notices[0].caption, kApplicationTitle);
    EXPECT_EQ(notices[1].text, systemText);
    EXPECT_EQ(notices[1].caption, "Error");
    EXPECT_EQ(notices[1].icon, NoticeIcon::Information);
    EXPECT_EQ(notices[2].text, "Failed to setup receive of single byte");
    EXPECT_EQ(notices[2].caption, kApplicationTitle);
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(notices[i].text, systemText);
        EXPECT_EQ(notices[i].caption, "Error");
    }
}

TEST_F(SerialLink, HangUpMidTransferIsReportedOnceAndTheThreadRests) {
    const std::string path = pty_.SlavePath();
    auto& link = Start(922000);

    // Half a message in, a long message on its way out, then the adapter goes.
    const auto incoming = Message(400, 1);
    ASSERT_TRUE(pty_.WriteAll(incoming.data(), 150));
    const auto outgoing = Message(MaxMessageBytes, 2);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(link.Send(outgoing.data(), outgoing.size()));
    ASSERT_EQ(pty_.ReadExactly(1000).size(), 1000u);  // the transfer is under way
    pty_.CloseMaster();

    const std::string disconnected = "Serial port " + path + " was disconnected";
    ASSERT_TRUE(Eventually([&] { return !notifier_.Texts().empty(); }));
    EXPECT_TRUE(link.HasLostPort());

    // No busy loop: the thread no longer wakes, not even for new sends.
    const auto wakeups = link.PollWakeups();
    const auto later = Message(20, 3);
    ASSERT_TRUE(link.Send(later.data(), later.size()));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(link.PollWakeups(), wakeups);

    link.Stop();
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{disconnected});
    EXPECT_EQ(owner_.Arrivals(), 0);
    EXPECT_TRUE(Receive(link).empty());
}

TEST_F(SerialLink, OversizeMessageIsDroppedReportedOnceAndFramingHolds) {
    auto& link = Start(922000);

    std::vector<std::uint8_t> stream(5000, 0x11);
    WriteU16(stream.data(), 5000);
    const auto good = Message(40, 7);
    stream.insert(stream.end(), good.begin(), good.end());
    std::vector<std::uint8_t> second(6000, 0x22);
    WriteU16(second.data(), 6000);
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), good.begin(), good.end());
    ASSERT_TRUE(pty_.WriteAll(stream));

    ASSERT_TRUE(owner_.WaitFor(2));
    EXPECT_EQ(Receive(link), good);
    EXPECT_EQ(Receive(link), good);
    EXPECT_EQ(link.OversizeDropped(), 2u);
    link.Stop();
    EXPECT_EQ(notifier_.Texts(),
              std::vector<std::string>{"Received message of 5000 bytes exceeds the 4196-byte limit and was dropped"});
}

// A board that sends 4-byte messages while nobody takes them: the queue stays at its
// bound, the drops are counted and said once with their count (when room is made),
// and messages sent after the flood come through whole.
TEST_F(SerialLink, FloodNobodyTakesStaysAtTheBoundSaidOnceWithItsCount) {
    auto& link = Start(922000);
    constexpr std::size_t kFlood = kReceiveQueueMessages + 4000;
    std::vector<std::uint8_t> flood;
    flood.reserve(kFlood * 4);
    for (std::size_t i = 0; i < kFlood; ++i) {
        const auto m = Message(4, static_cast<std::uint16_t>(i));
        flood.insert(flood.end(), m.begin(), m.end());
    }
    ASSERT_TRUE(pty_.WriteAll(flood.data(), flood.size(), 20s));
    ASSERT_TRUE(test::Eventually([&] { return link.BytesRead() >= flood.size(); }, 20s)) << link.BytesRead();
    EXPECT_EQ(link.WaitingCount(), kReceiveQueueMessages);
    EXPECT_EQ(link.OverflowDropped(), kFlood - kReceiveQueueMessages);
    EXPECT_TRUE(notifier_.Texts().empty()) << "said when the episode ends, not per message";

    // The owner catches up: the oldest messages, in order, then room again.
    for (std::size_t i = 0; i < kReceiveQueueMessages; ++i) {
        const auto m = Receive(link);
        ASSERT_EQ(m, Message(4, static_cast<std::uint16_t>(i))) << i;
    }
    const auto after = Message(300, 0x4242);
    ASSERT_TRUE(pty_.WriteAll(after));
    ASSERT_TRUE(test::Eventually([&] { return link.WaitingCount() == 1; }));
    EXPECT_EQ(Receive(link), after);
    link.Stop();
    EXPECT_EQ(notifier_.Texts(), std::vector<std::string>{
                                     "4000 messages from the board were dropped: it sent faster than they were taken"});
}

// An overflow still going when the link stops is said then, once.
TEST_F(SerialLink, FloodStillGoingAtStopIsSaidThen) {
    auto& link = Start(922000);
    std::vector<std::uint8_t> flood;
    for (std::size_t i = 0; i < kReceiveQueueMessages + 7; ++i) {
        const auto m = Message(4, 1);
        flood.insert(flood.end(), m.begin(), m.end());
    }
    ASSERT_TRUE(pty_.WriteAll(flood.data(), flood.size(), 20s));
    ASSERT_TRUE(test::Eventually([&] { return link.BytesRead() >= flood.size(); }, 20s));
    link.Stop();
    EXPECT_EQ(notifier_.Texts(),
              std::vector<std::string>{"7 messages from the board were dropped: it sent faster than they were taken"});
}

}  // namespace
}  // namespace hostdeck
