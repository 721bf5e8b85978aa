// The Windows serial port and thread against a port whose overlapped completions the
// test gives: what a write's result says went out, writes under way at Stop, unplug
// codes, refused read arms, and the port's own boxes.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "link/fake_serial_calls_win32.h"
#include "link/serial_link.h"
#include "link/serial_port.h"
#include "protocol/isc_message.h"
#include "support/recording_notifier.h"
#include "support/waking_owner.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::Eventually;
using test::FakeSerialCalls;
using test::RecordingNotifier;

constexpr const char* kPort = "COM9";

// Builds a message of length bytes, all set to fill, then writes length into the first two bytes
// and fill (as 16 bits) into the next two, so each message carries its own size; lengths below 4
// would write past the vector.
Bytes Message(std::uint16_t length, std::uint8_t fill) {
    Bytes m(length, fill);
    WriteU16(m.data(), length);
    WriteU16(m.data() + 2, fill);
    return m;
}

// Joins the parts in the order given; an empty list gives an empty vector.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Keeps the bytes from index from onward; e.g. Tail(Cat({a, b, c}), 13) drops a's 10 bytes and the
// first 3 of b, leaving 17 of b plus c's 8, or 25 bytes.
Bytes Tail(const Bytes& bytes, std::size_t from) { return Bytes(bytes.begin() + from, bytes.end()); }

// A link on the fake port, with its notices recorded.
struct FakeLink {
    FakeSerialCalls calls;
    // Installs calls as the port's system calls while this object lives; declared after calls, so
    // it is built after calls and torn down before it.
    ScopedSerialCalls scoped{calls};
    RecordingNotifier notifier;
    test::WakingOwner owner;
    // Declared last so the link is destroyed first, while the owner, notifier and fake calls it
    // uses still exist.
    std::unique_ptr<SerialLink> link;

    void Start() {
        link = std::make_unique<SerialLink>(&owner, kPort, 115200, notifier);
        // Waiting for the first read arm means each test starts with the link's thread running; an
        // ASSERT failing here only returns from Start, not from the test.
        ASSERT_TRUE(calls.WaitForReadArms(1));
    }
    void Send(const Bytes& m) { ASSERT_TRUE(link->Send(m.data(), m.size())); }
    // Sends the messages so that they go out as one write, which it returns.
    Bytes SendAsOneWrite(std::initializer_list<Bytes> messages) {
        // Writes so far are counted first, so the helper also works after earlier writes.
        const Bytes primer = Message(6, 0x11);
        const std::size_t before = calls.Writes().size();
        Send(primer);
        EXPECT_TRUE(calls.WaitForWrites(before + 1));
        // Queued while the primer's write is under way: taken together once it ends.
        for (const Bytes& m : messages) Send(m);
        // Completing the primer in full lets the link take every message queued meanwhile into the
        // next single write.
        calls.CompleteWrite(static_cast<DWORD>(primer.size()));
        EXPECT_TRUE(calls.WaitForWrites(before + 2));
        return calls.Writes().back();
    }
};

TEST(SerialLinkOverlapped, OnlyWhatTheWriteCarriedCountsAndAFailureCostsTheMessageItCut) {
    const Bytes a = Message(10, 0xA1), b = Message(20, 0xB2), c = Message(8, 0xC3), d = Message(6, 0xD4);
    struct Case {
        const char* name;
        DWORD carried;
        DWORD error;
        Bytes next;  // the write that follows
        int reports;
    };
    // Writes are counted from the one holding a, b and c. With 0 carried, a is lost and b, c
    // follow. With 13 carried, a went and b was cut, so c follows. With exactly 10 carried, b is
    // dropped. A success carrying 13 resends bytes 13 onward.
    const Case cases[] = {
        {"fails before the first byte: the first message goes", 0, ERROR_INVALID_PARAMETER, Cat({b, c}), 1},
        {"fails inside the second: its rest goes, the third follows", 13, ERROR_INVALID_PARAMETER, c, 1},
        {"fails at the end of the first: the second goes", 10, ERROR_INVALID_PARAMETER, c, 1},
        {"carries part and succeeds: the rest follows from there", 13, 0, Tail(Cat({a, b, c}), 13), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeLink f;
        f.Start();
        ASSERT_EQ(f.SendAsOneWrite({a, b, c}), Cat({a, b, c}));
        f.calls.CompleteWrite(k.carried, k.error);
        // Write 0 is the primer, write 1 holds a, b and c, and write 2 is what follows the result.
        ASSERT_TRUE(f.calls.WaitForWrites(3));
        EXPECT_EQ(f.calls.Writes()[2], k.next);
        f.calls.CompleteWrite(static_cast<DWORD>(k.next.size()));
        // Later messages go out by themselves, and nothing more is said.
        f.Send(d);
        ASSERT_TRUE(f.calls.WaitForWrites(4));
        EXPECT_EQ(f.calls.Writes()[3], d);
        f.calls.CompleteWrite(static_cast<DWORD>(d.size()));
        f.link->Stop();
        const auto texts = f.notifier.Texts();
        // A failed write gives one notice with the system's text; a partial success gives none.
        EXPECT_EQ(texts, std::vector<std::string>(k.reports, SystemErrorText(ERROR_INVALID_PARAMETER)));
        // This error code does not count as losing the port, unlike the unplug codes below.
        EXPECT_FALSE(f.link->HasLostPort());
    }
}

TEST(SerialLinkOverlapped, AWriteUnderWayAtStopEndsOrLeavesItsRestForTheNextRun) {
    const Bytes a = Message(10, 0xA1), b = Message(20, 0xB2);
    struct Case {
        const char* name;
        bool completes;
        DWORD carriedBeforeCancel;
        Bytes firstOfNextRun;
    };
    const Case cases[] = {
        {"the write ends within the wait: nothing is cancelled or sent twice", true, 0, {}},
        {"the write outlasts the wait: cancelled, its rest goes first", false, 13, Tail(Cat({a, b}), 13)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeLink f;
        // The fake either completes the write once the link waits on it, or, when it is cancelled,
        // reports cancelled_write_carried bytes as sent.
        f.calls.complete_write_when_waited = k.completes;
        f.calls.cancelled_write_carried = k.carriedBeforeCancel;
        f.Start();
        ASSERT_EQ(f.SendAsOneWrite({a, b}), Cat({a, b}));
        const auto stopped = std::chrono::steady_clock::now();
        f.link->Stop();
        const auto took = std::chrono::steady_clock::now() - stopped;
        EXPECT_EQ(f.calls.WritesCancelled(), k.completes ? 0 : 1);
        // Stop is bounded by the write limit plus a 2 s margin. When the write never ends, Stop
        // must have waited out nearly the whole limit (100 ms slack) before cancelling.
        EXPECT_LT(took, SerialLink::kWriteFinishLimit + 2s);
        if (!k.completes) {
            EXPECT_GE(took, SerialLink::kWriteFinishLimit - 100ms);
        }

        // The next run starts with what the last one did not carry, then the new message.
        const Bytes d = Message(6, 0xD4);
        f.Send(d);
        // d was queued while stopped; Restart must send whatever the stopped run still held before
        // d.
        f.link->Restart(115200);
        // Writes 0 and 1 are the primer and the a+b write, so the next run starts at index 2.
        // After a cancel, write 2 is the 17 uncarried bytes of b and d is write 3.
        std::size_t next = 2;
        if (!k.firstOfNextRun.empty()) {
            ASSERT_TRUE(f.calls.WaitForWrites(++next));
            EXPECT_EQ(f.calls.Writes()[next - 1], k.firstOfNextRun);
            f.calls.CompleteWrite(static_cast<DWORD>(k.firstOfNextRun.size()));
        }
        ASSERT_TRUE(f.calls.WaitForWrites(next + 1));
        EXPECT_EQ(f.calls.Writes()[next], d);
        f.calls.CompleteWrite(static_cast<DWORD>(d.size()));
        f.link->Stop();
        // The streamed front() only runs when the check fails, that is, when the list is not
        // empty.
        EXPECT_TRUE(f.notifier.Texts().empty()) << f.notifier.Texts().front();
    }
}

TEST(SerialLinkOverlapped, UnplugCodesAreOneHangUp) {
    // General failure, no such device, device removed: what USB-serial drivers give.
    const DWORD unplugCodes[] = {31, 433, 1617};
    for (const DWORD code : unplugCodes) {
        for (const bool onRead : {false, true}) {
            SCOPED_TRACE(std::to_string(code) + (onRead ? " on a read" : " on a write"));
            FakeLink f;
            f.Start();
            if (onRead) {
                // A read ending with 0 bytes and an unplug code should lose the port just as a
                // failed write does.
                f.calls.CompleteRead(0, code);
            } else {
                f.Send(Message(6, 1));
                ASSERT_TRUE(f.calls.WaitForWrites(1));
                f.calls.CompleteWrite(0, code);
            }
            ASSERT_TRUE(Eventually([&] { return f.link->HasLostPort(); }));
            // Messages queued after the unplug wait for a Restart, without a box each.
            f.Send(Message(6, 2));
            f.Send(Message(6, 3));
            f.link->Stop();
            // One disconnect notice in all, naming the port, whatever the code and whether it came
            // on a read or a write.
            EXPECT_EQ(f.notifier.Texts(), std::vector<std::string>{"Serial port COM9 was disconnected"});
        }
    }
}

TEST(SerialLinkOverlapped, ARefusedReadArmIsSaidAndTriedAgainOnTheNextPass) {
    FakeLink f;
    // Only the first read arm is refused; later arms succeed.
    f.calls.read_arm_errors = {ERROR_INVALID_PARAMETER};
    // Built without Start, so the test waits on the refusal's notices rather than on a read arm.
    f.link = std::make_unique<SerialLink>(&f.owner, kPort, 115200, f.notifier);
    // A refusal gives two notices: the system's text, then the link's own message.
    ASSERT_TRUE(Eventually([&] { return f.notifier.Texts().size() >= 2; }));
    EXPECT_FALSE(f.link->HasLostPort());
    // The next pass (a message to send) writes it and arms the read again.
    const Bytes m = Message(6, 1);
    f.Send(m);
    ASSERT_TRUE(f.calls.WaitForWrites(1));
    EXPECT_EQ(f.calls.Writes()[0], m);
    // The pass that writes m also arms the read again, and this time it succeeds.
    ASSERT_TRUE(f.calls.WaitForReadArms(1));
    f.calls.CompleteWrite(static_cast<DWORD>(m.size()));
    f.link->Stop();
    const auto notices = f.notifier.Notices();
    // Exactly two notices: the retried arm and the write added none.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text, SystemErrorText(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(notices[0].caption, "Error");
    EXPECT_EQ(notices[1].text, "Failed to setup receive of single byte");
    EXPECT_EQ(notices[1].caption, kApplicationTitle);
}

TEST(SerialPortOverlapped, RefusedLineSettingsAndAFailedCloseAreSaid) {
    struct Case {
        const char* name;
        DWORD buildError, setStateError, closeError;
        bool opens;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"settings text refused: the record is still applied", ERROR_INVALID_PARAMETER, 0, 0, false, {"error"}},
        {"settings not applied", 0, ERROR_GEN_FAILURE, 0, false, {"error"}},
        {"close fails", 0, 0, ERROR_INVALID_HANDLE, true, {"close handle failure"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeSerialCalls calls;
        calls.build_dcb_error = k.buildError;
        calls.set_state_error = k.setStateError;
        calls.close_error = k.closeError;
        ScopedSerialCalls scoped(calls);
        RecordingNotifier notifier;
        {
            SerialPort port(kPort, 115200, &notifier);
            EXPECT_EQ(port.Open(), k.opens);
            // SetCommState runs once even when building the settings record failed, so that record
            // is still applied.
            EXPECT_EQ(calls.SetStateCalls(), 1);
            if (!k.opens) {
                // Only one of the two errors is nonzero in each case, so the OR picks the one that
                // was set.
                EXPECT_EQ(port.LastError(), SystemErrorText(k.buildError | k.setStateError));
            }
        }
        EXPECT_EQ(notifier.Texts(), k.boxes);
        for (const auto& n : notifier.Notices()) EXPECT_EQ(n.caption, kApplicationTitle);
    }
}

}  // namespace
}  // namespace hostdeck
