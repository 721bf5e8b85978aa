// hostdeck-cli monitor on a tap: a host talks to the virtual board through a relay
// that copies each direction to a pty of its own, where the monitor listens.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/trace_file_format.h"
#include "support/background_command.h"
#include "support/board_under_test.h"
#include "support/pcapng_reader.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/tap_relay.h"

namespace hostdeck::test {
namespace {

using namespace std::chrono_literals;

std::string Cli(const std::string& args) { return BuiltTool("hostdeck-cli") + " " + args; }

// The messages of a trace file, in order, each as "TX|RX text | bytes" without its time.
std::vector<TraceFileEntry> Messages(const std::string& text) {
    std::vector<TraceFileEntry> messages;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        TraceFileEntry entry;
        std::string error;
        if (ParseTraceFileLine(line, entry, error) == TraceLineKind::Entry && entry.direction != TraceDirection::Note)
            messages.push_back(entry);
    }
    return messages;
}

std::vector<std::string> Described(const std::vector<TraceFileEntry>& messages, TraceDirection only) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
        if (m.direction != only) continue;
        std::string hex;
        for (std::uint8_t b : m.bytes) hex += std::to_string(b) + " ";
        out.push_back(m.text + " | " + hex);
    }
    return out;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The virtual board, the relay in front of it and a monitor on the relay's taps.
class TapSession {
public:
    explicit TapSession(const std::string& name) : scratch_("monitor_" + name), dir_(scratch_.Path()) {}
    ~TapSession() {
        monitor_.Wait(0ms);
        relay_.Stop();
        board_.Stop();
    }
    TapRelay& Relay() { return relay_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Board and relay up, monitor listening (its first notice said so).
    void Start() {
        std::string error;
        ASSERT_TRUE(board_.Start(&error)) << error;
        ASSERT_TRUE(relay_.Start(board_.PortPath(), &error)) << error;
        ASSERT_TRUE(monitor_.Start(Cli("monitor --host-side " + relay_.TapPort(TapDirection::HostToChip) +
                                       " --chip-side " + relay_.TapPort(TapDirection::ChipToHost) + " --trace-file " +
                                       Path("monitor.trace") + " --pcapng " + Path("monitor.pcapng")),
                                   Path("monitor.out"), Path("monitor.err")));
        ASSERT_TRUE(BackgroundCommand::WaitForText(Path("monitor.err"), "listening", 10s)) << Err();
    }
    // The host speaks through the relay, recording its own trace file.
    void Speak(const std::string& text) {
        const auto run = RunCommand(
            Cli("speak --port " + relay_.HostPort() + " --trace-file " + Path("host.trace") + " '" + text + "'"), 60);
        ASSERT_EQ(run.exitCode, 0) << run.out;
    }
    std::vector<TraceFileEntry> Host() const { return Messages(FileText(Path("host.trace"))); }
    // Waits until the monitor has printed `count` messages, then stops it with Ctrl-C.
    int StopAfter(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (Messages(FileText(Path("monitor.out"))).size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        monitor_.Interrupt();
        return monitor_.Wait(10s);
    }
    void Interrupt() { monitor_.Interrupt(); }
    int Wait(std::chrono::milliseconds limit) { return monitor_.Wait(limit); }
    std::string Out() const { return FileText(Path("monitor.out")); }
    std::string Err() const { return FileText(Path("monitor.err")); }

private:
    test::ScratchDir scratch_;
    std::string dir_;
    BoardUnderTest board_;
    TapRelay relay_;
    BackgroundCommand monitor_;
};

TEST(CliMonitor, RecordsWhatTheHostTracesMessageForMessage) {
    HOSTDECK_SKIP_ON_REAL_BOARD();
    TapSession tap("whole");
    tap.Start();
    tap.Speak("Hello from the other host");
    tap.Speak("and again");
    const auto host = tap.Host();
    ASSERT_GT(host.size(), 4u);
    EXPECT_EQ(tap.StopAfter(host.size()), 130) << tap.Err();

    // Its output and its trace file both hold the host's messages, in order, both ways.
    for (const std::string& record : {tap.Out(), FileText(tap.Path("monitor.trace"))}) {
        const auto monitored = Messages(record);
        EXPECT_EQ(Described(monitored, TraceDirection::Sent), Described(host, TraceDirection::Sent));
        EXPECT_EQ(Described(monitored, TraceDirection::Received), Described(host, TraceDirection::Received));
        EXPECT_EQ(monitored.size(), host.size());
    }
    const auto sent = Described(host, TraceDirection::Sent).size();
    EXPECT_NE(tap.Err().find("TX " + std::to_string(sent) + " messages, RX " + std::to_string(host.size() - sent) +
                             " messages; 0 gaps, 0 bytes skipped; 0 error statuses"),
              std::string::npos)
        << tap.Err();
    // The capture holds the same messages, each with its direction.
    const Capture capture = ReadPcapng(tap.Path("monitor.pcapng"));
    ASSERT_EQ(capture.error, "");
    // Each direction in its order (the two interleave as they were read), outbound TX, inbound RX.
    std::vector<std::vector<std::uint8_t>> captured[4], traced[4];
    for (const auto& packet : capture.packets) captured[packet.flags & 3].push_back(packet.bytes);
    for (const auto& m : host) traced[m.direction == TraceDirection::Sent ? 2 : 1].push_back(m.bytes);
    for (int flags : {1, 2}) EXPECT_EQ(captured[flags], traced[flags]) << "direction flags " << flags;
    EXPECT_TRUE(captured[0].empty() && captured[3].empty());
    // decode reads the monitor's trace file back.
    const auto decode = RunCommand(Cli("decode --trace-file " + tap.Path("monitor.trace")), 30);
    EXPECT_EQ(decode.exitCode, 0) << decode.out;
}

TEST(CliMonitor, StartedMidMessageResynchronisesAtTheNextWholeMessage) {
    HOSTDECK_SKIP_ON_REAL_BOARD();
    TapSession tap("mid");
    constexpr std::uint64_t kStart = 7;  // inside the host's first message
    tap.Relay().TapFrom(TapDirection::HostToChip, kStart);
    tap.Start();
    tap.Speak("Mid-stream");
    const auto host = tap.Host();

    // The first message the tap carries whole is the first one starting at or after kStart.
    std::vector<TraceFileEntry> expected;
    std::uint64_t offset = 0, skipped = 0;
    for (const auto& m : host) {
        if (m.direction != TraceDirection::Sent) continue;
        if (offset >= kStart) {
            if (expected.empty()) skipped = offset - kStart;
            expected.push_back(m);
        }
        offset += m.bytes.size();
    }
    ASSERT_GT(skipped, 0u) << "kStart must fall inside a message";
    ASSERT_FALSE(expected.empty());
    const std::size_t received = host.size() - Described(host, TraceDirection::Sent).size();
    EXPECT_EQ(tap.StopAfter(expected.size() + received), 130) << tap.Err();

    const auto monitored = Messages(tap.Out());
    EXPECT_EQ(Described(monitored, TraceDirection::Sent), Described(expected, TraceDirection::Sent));
    EXPECT_EQ(Described(monitored, TraceDirection::Received), Described(host, TraceDirection::Received));
    EXPECT_EQ(Count(tap.Err(), "TX: skipped " + std::to_string(skipped) + " bytes that were not a message"), 1u)
        << tap.Err();
    EXPECT_NE(tap.Err().find("1 gap, " + std::to_string(skipped) + " bytes skipped"), std::string::npos) << tap.Err();
}

TEST(CliMonitor, GarbageOnOneSideIsSkippedAndCounted) {
    HOSTDECK_SKIP_ON_REAL_BOARD();
    TapSession tap("garbage");
    tap.Start();
    // Bytes only the tap carries: the host and the board never see them.
    ASSERT_TRUE(tap.Relay().InjectIntoTap(TapDirection::ChipToHost, {0xff, 0xff, 0xff, 0xff, 0xff}));
    tap.Speak("Through the noise");
    const auto host = tap.Host();
    EXPECT_EQ(tap.StopAfter(host.size()), 130) << tap.Err();

    const auto monitored = Messages(tap.Out());
    EXPECT_EQ(Described(monitored, TraceDirection::Received), Described(host, TraceDirection::Received));
    EXPECT_EQ(Described(monitored, TraceDirection::Sent), Described(host, TraceDirection::Sent));
    EXPECT_EQ(Count(tap.Err(), "RX: skipped 5 bytes that were not a message"), 1u) << tap.Err();
    EXPECT_NE(tap.Err().find("1 gap, 5 bytes skipped"), std::string::npos) << tap.Err();
}

TEST(CliMonitor, ASideUnpluggedIsSaidOnceAndTheOtherSideGoesOn) {
    HOSTDECK_SKIP_ON_REAL_BOARD();
    TapSession tap("unplug");
    tap.Start();
    tap.Relay().UnplugTap(TapDirection::ChipToHost);
    ASSERT_TRUE(BackgroundCommand::WaitForText(tap.Path("monitor.err"), "is gone", 10s)) << tap.Err();
    tap.Speak("One side only");
    const auto host = tap.Host();
    const auto sent = Described(host, TraceDirection::Sent);
    EXPECT_EQ(tap.StopAfter(sent.size()), 130) << tap.Err();

    EXPECT_EQ(Described(Messages(tap.Out()), TraceDirection::Sent), sent);
    EXPECT_TRUE(Described(Messages(tap.Out()), TraceDirection::Received).empty());
    EXPECT_EQ(Count(tap.Err(), "is gone"), 1u) << tap.Err();
    EXPECT_EQ(Count(tap.Err(), "RX: " + tap.Relay().TapPort(TapDirection::ChipToHost) + " is gone"), 1u) << tap.Err();
}

// Writes a block onto a tap again and again until it goes, taking up room the moment
// the tap has some: the listener never finds the line empty.
class Flood {
public:
    Flood(int fd, std::vector<std::uint8_t> block)
        : thread_([this, fd, block] {
              std::size_t at = 0;
              while (!done_) {
                  const ssize_t n = ::write(fd, block.data() + at, block.size() - at);
                  if (n > 0) {
                      at = (at + static_cast<std::size_t>(n)) % block.size();
                  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                      return;
                  } else {
                      pollfd room{fd, POLLOUT, 0};
                      ::poll(&room, 1, 1);  // a pty master may not say when room comes
                  }
              }
          }) {}
    ~Flood() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(CliMonitor, ASideThatNeverPausesHoldsBackNeitherTheOtherSideNorCtrlC) {
    HOSTDECK_SKIP_ON_REAL_BOARD();
    TapSession tap("flood");
    tap.Start();
    // TX never pauses: version requests back to back, faster than the monitor records them.
    std::vector<std::uint8_t> versions;
    for (int i = 0; i < 1024; ++i) versions.insert(versions.end(), {0x04, 0x00, 0x05, 0x00});
    Flood flood(tap.Relay().TapWriteFd(TapDirection::HostToChip), versions);
    ASSERT_TRUE(BackgroundCommand::WaitForText(tap.Path("monitor.out"), " TX ISC_VERSION_REQ", 10s)) << tap.Err();

    // The chip's side still comes out, in between.
    const std::vector<std::uint8_t> answers = {0x06, 0x00, 0x15, 0x00, 0x00, 0x00,   // ISC_TTS_SPEAK_RESP
                                               0x04, 0x00, 0x20, 0x00,               // ISC_TTS_READY_IND
                                               0x06, 0x00, 0x21, 0x00, 0x00, 0x00};  // ISC_TTS_FINISHED_IND
    ASSERT_TRUE(tap.Relay().InjectIntoTap(TapDirection::ChipToHost, answers));
    EXPECT_TRUE(BackgroundCommand::WaitForText(tap.Path("monitor.out"), " RX ISC_TTS_FINISHED_IND", 10s))
        << "the flood on TX held back RX";

    // Ctrl-C ends it while TX is still flooding.
    const auto interrupted = std::chrono::steady_clock::now();
    tap.Interrupt();
    EXPECT_EQ(tap.Wait(10s), 130) << "Ctrl-C did not end the monitor under the flood";
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 2s);

    const std::string out = tap.Out();
    const auto ready = out.find(" RX ISC_TTS_READY_IND");
    ASSERT_NE(ready, std::string::npos);
    EXPECT_LT(out.find(" RX ISC_TTS_SPEAK_RESP"), ready);
    // TX lines before and after the chip's: recorded as they came, not after the flood.
    EXPECT_LT(out.find(" TX ISC_VERSION_REQ"), ready);
    EXPECT_NE(out.find(" TX ISC_VERSION_REQ", ready), std::string::npos);
    EXPECT_NE(tap.Err().find(", RX 3 messages; 0 gaps, 0 bytes skipped"), std::string::npos)
        << tap.Err().substr(0, 2000);
}

}  // namespace
}  // namespace hostdeck::test
