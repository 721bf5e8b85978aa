// Faults on the line, end to end: the host's SerialLink against the virtual board over
// a real pseudo-terminal. An unplugged adapter, a board that stops answering, length
// fields the framing cannot hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/virtual_board.h"
#include "link/receive_owner.h"
#include "link/serial_link.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"
#include "shell/startup_logic.h"
#include "support/adapter_name.h"
#include "support/board_under_test.h"
#include "support/recording_notifier.h"
#include "support/run_command.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;
using board::VirtualBoard;
using test::RecordingNotifier;

using test::Eventually;

// Starts a fresh virtual board. A failed start is recorded as a test failure with the board's own
// error text, but the board is still returned, so the caller's later steps fail in turn.
std::unique_ptr<VirtualBoard> StartBoard() {
    auto board = std::make_unique<VirtualBoard>();
    std::string error;
    EXPECT_TRUE(board->Start(&error)) << error;
    return board;
}

bool SendVersionRequest(SerialLink& link) {
    std::uint8_t request[4];
    // The request has no payload, so its frame is the header alone, which fits the four bytes
    // here.
    FrameMessage(ISC_VERSION_REQ, nullptr, 0, request);
    return link.Send(request, sizeof request);
}

// Takes messages until one with id arrives (indications may come first).
std::vector<std::uint8_t> ReceiveId(SerialLink& link, test::WakingOwner& owner, std::uint16_t id,
                                    std::chrono::milliseconds timeout = 5s) {
    // Drains everything already queued before waiting, then waits on the owner for at most 50 ms
    // at a time, so the deadline is rechecked often. An empty result means no message with that id
    // came in time.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::uint8_t> buffer(MaxMessageBytes);
    int seen = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::size_t length = 0;
        while (link.Receive(MessageBuffer(buffer), length)) {
            ++seen;
            // Anything shorter than a header carries no id and is passed over. On a match the
            // buffer is trimmed to the message's own length, so callers can compare sizes
            // directly.
            if (length >= IscHeaderBytes && MessageIdOf(buffer.data()) == id) {
                buffer.resize(length);
                return buffer;
            }
        }
        owner.WaitFor(seen + 1, 50ms);
    }
    return {};
}

// Counting, rather than just finding, lets a test prove a report was made exactly once.
int Count(const std::vector<std::string>& texts, const std::string& text) {
    int n = 0;
    for (const auto& t : texts) n += t == text ? 1 : 0;
    return n;
}

using test::AdapterName;

TEST(LinkFaults, UnpluggedAdapterIsReportedOnceAndTheNextRunReopensIt) {
    HOSTDECK_SKIP_ON_REAL_BOARD();
    AdapterName adapter;
    auto board = StartBoard();
    // The adapter name points at the board's port, so the same path can later lead to a new board.
    ASSERT_TRUE(adapter.PlugIn(board->PortPath()));

    InitFileSettings settings;
    StartupLogic startup(settings);
    RunRequest request{adapter.Path(), kDefaultRatePosition, kModeEvaluation, false};
    RunPlan plan = startup.Run(request);
    ASSERT_TRUE(plan.createLink);

    RecordingNotifier notifier;
    test::WakingOwner owner;
    auto link = std::make_unique<SerialLink>(&owner, plan.portName, plan.baud, notifier);
    ASSERT_TRUE(SendVersionRequest(*link));
    // A full version round trip proves the link works before the fault is made.
    ASSERT_FALSE(ReceiveId(*link, owner, ISC_VERSION_RESP).empty());

    // Unplugged: one report, however long the link stays without its port.
    board->HangUp();
    const std::string disconnected = "Serial port " + adapter.Path() + " was disconnected";
    ASSERT_TRUE(Eventually([&] { return Count(notifier.Texts(), disconnected) == 1; }));
    EXPECT_TRUE(link->HasLostPort());
    // Sending still succeeds after the port is gone, because the request only waits in the queue.
    // After 200 ms the notifier must still hold only the one disconnect text.
    ASSERT_TRUE(SendVersionRequest(*link));  // waits in the queue, nothing reported
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{disconnected});

    // Run with the same port and rate keeps a live link, but not one that lost its port.
    request.linkLostPort = false;
    // Same port and rate with a live link needs no new link. Once the link's own lost-port flag is
    // passed in, the plan stops the old link and creates one on the same port name.
    EXPECT_FALSE(startup.Run(request).createLink);
    request.linkLostPort = link->HasLostPort();
    plan = startup.Run(request);
    EXPECT_TRUE(plan.stopLink);
    ASSERT_TRUE(plan.createLink);
    EXPECT_EQ(plan.portName, adapter.Path());

    // Plugged back in under the same name; the new link talks to the new board.
    board->Stop();
    auto replugged = StartBoard();
    ASSERT_TRUE(adapter.PlugIn(replugged->PortPath()));
    link->Stop();
    link.reset();
    notifier.Clear();
    test::WakingOwner freshOwner;
    SerialLink fresh(&freshOwner, plan.portName, plan.baud, notifier);
    ASSERT_TRUE(SendVersionRequest(fresh));
    EXPECT_FALSE(ReceiveId(fresh, freshOwner, ISC_VERSION_RESP).empty());
    EXPECT_FALSE(fresh.HasLostPort());
    // Checks that the replugged board itself received the request, not the old one.
    EXPECT_GE(replugged->WaitForReceived(ISC_VERSION_REQ, 5s), 0);
    fresh.Stop();
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST(LinkFaults, SilentBoardLeavesRequestsUnansweredAndNothingHangs) {
    HOSTDECK_SKIP_ON_REAL_BOARD();
    auto board = StartBoard();
    board->SetSilent(true);
    RecordingNotifier notifier;
    test::WakingOwner owner;
    SerialLink link(&owner, board->PortPath(), 922000, notifier);
    // All three requests must reach the board, yet none is answered within 300 ms and the owner is
    // never notified.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendVersionRequest(link));
    EXPECT_TRUE(Eventually([&] { return board->ReceivedCount() == 3; }));
    EXPECT_TRUE(ReceiveId(link, owner, ISC_VERSION_RESP, 300ms).empty());
    EXPECT_EQ(owner.Arrivals(), 0);

    // The board speaks again: the link was only waiting.
    board->SetSilent(false);
    ASSERT_TRUE(SendVersionRequest(link));
    EXPECT_FALSE(ReceiveId(link, owner, ISC_VERSION_RESP).empty());
    // The board is silenced again before the link stops. Silence never counts as a lost port and
    // is never reported.
    board->SetSilent(true);
    link.Stop();
    EXPECT_TRUE(notifier.Texts().empty());
    EXPECT_FALSE(link.HasLostPort());
}

TEST(LinkFaults, CliSendToASilentBoardGivesUpAfterItsTimeout) {
    HOSTDECK_SKIP_ON_REAL_BOARD();
    auto board = StartBoard();
    board->SetSilent(true);
    // The command is given 30 as its outer bound, well above its own 300 ms timeout. It must exit
    // with 1 after printing the sending line and the no-answer text.
    const auto r = test::RunCommand(
        test::BuiltTool("hostdeck-cli") + " send --port " + board->PortPath() + " --timeout 300 5", 30);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("ISC_VERSION_REQ : sending\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no answer from the board"), std::string::npos) << r.out;
    // Confirms the request did reach the board, so the failure came from the missing answer.
    EXPECT_GE(board->WaitForReceived(ISC_VERSION_REQ, 5s), 0);
}

// A length field above 4196 is skipped whole (its declared bytes follow it); one
// below 4 cannot start a message, so only its header is dropped and what follows it
// is framed afresh.
TEST(LinkFaults, LengthFieldsOutsideFourTo4196AreDroppedReportedOnceAndFramingHolds) {
    HOSTDECK_SKIP_ON_REAL_BOARD();
    // 0, 2 and 3 are below the header size. 4197 and 0xFFFF are above the limit. For 4197,
    // following is 4193 bytes after the 4-byte header, all skipped. For 3, following is 0 and the
    // short-header counter moves instead.
    for (const std::uint16_t length :
         {std::uint16_t{0}, std::uint16_t{2}, std::uint16_t{3}, std::uint16_t{4197}, std::uint16_t{0xFFFF}}) {
        SCOPED_TRACE(length);
        const bool shortHeader = length < IscHeaderBytes;
        const std::size_t following = shortHeader ? 0 : length - IscHeaderBytes;
        auto board = StartBoard();
        RecordingNotifier notifier;
        test::WakingOwner owner;
        SerialLink link(&owner, board->PortPath(), 922000, notifier);
        // Picks the counter that matches the case, so each row checks the right drop count.
        auto dropped = [&] { return shortHeader ? link.ShortHeadersDropped() : link.OversizeDropped(); };

        // The bad message arrives, then a good answer.
        board->InjectBadLength(length, ISC_TTS_READY_IND, following);
        ASSERT_TRUE(SendVersionRequest(link));
        const auto version = ReceiveId(link, owner, ISC_VERSION_RESP);
        ASSERT_FALSE(version.empty());
        // The answer's length field equals its received size, which shows framing realigned. A
        // single arrival means the dropped message never woke the owner.
        EXPECT_EQ(ReadU16(version.data()), version.size());
        EXPECT_EQ(owner.Arrivals(), 1);
        EXPECT_EQ(dropped(), 1u);
        const std::string report = shortHeader ? "Received message header with length field " + std::to_string(length) +
                                                     " is below the 4-byte minimum and was dropped"
                                               : "Received message of " + std::to_string(length) +
                                                     " bytes exceeds the 4196-byte limit and was dropped";
        // Exactly one report, word for word, in the form chosen by the case.
        EXPECT_TRUE(Eventually([&] { return !notifier.Texts().empty(); }));
        EXPECT_EQ(notifier.Texts(), std::vector<std::string>{report});

        // A second one in the same run is dropped too, without another box.
        board->InjectBadLength(length, ISC_TTS_READY_IND, following);
        ASSERT_TRUE(SendVersionRequest(link));
        EXPECT_FALSE(ReceiveId(link, owner, ISC_VERSION_RESP).empty());
        EXPECT_EQ(dropped(), 2u);
        link.Stop();
        EXPECT_EQ(notifier.Texts(), std::vector<std::string>{report});
        EXPECT_EQ(link.OversizeDropped() + link.ShortHeadersDropped(), 2u);
    }
}

TEST(LinkFaults, LargestMessageStillPasses) {
    HOSTDECK_SKIP_ON_REAL_BOARD();
    auto board = StartBoard();
    RecordingNotifier notifier;
    test::WakingOwner owner;
    SerialLink link(&owner, board->PortPath(), 922000, notifier);
    // A message of exactly MaxMessageBytes, with its length and id written in, must arrive byte
    // for byte and must not be counted as oversize.
    std::vector<std::uint8_t> largest(MaxMessageBytes, 0x5A);
    WriteU16(largest.data(), static_cast<std::uint16_t>(MaxMessageBytes));
    WriteU16(largest.data() + 2, ISC_TTS_READY_IND);
    board->SendRaw(largest);
    EXPECT_EQ(ReceiveId(link, owner, ISC_TTS_READY_IND), largest);
    EXPECT_EQ(link.OversizeDropped(), 0u);
    link.Stop();
    EXPECT_TRUE(notifier.Texts().empty());
}

}  // namespace
}  // namespace hostdeck
