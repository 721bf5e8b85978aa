/*
 * Checks the outgoing byte buffer between the transmit queue and the line. Refill moves whole
 * queued messages into it. WriteTo pushes its bytes through a line object, passes each accepted
 * run to a trace callback and passes each failure text to a report callback. A scripted line picks
 * each write's outcome and byte count per case. The tests cover three things: a failed write drops
 * only the message it hit, a full or hung-up line keeps the remainder for a later WriteTo, and
 * Refill bounds what it takes by bytes and by message count.
 */
#include "link/pending_output.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "link/message_queue.h"
#include "protocol/isc_message.h"

namespace hostdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a message of length bytes, all fill except the leading 16-bit length field, so the
// header's length agrees with the buffer's size.
Bytes Message(std::uint16_t length, std::uint8_t fill) {
    Bytes m(length, fill);
    WriteU16(m.data(), length);
    return m;
}

// A line that plays a script of write outcomes: Done takes up to `take` bytes.
class ScriptedLine {
public:
    struct Step {
        IoResult result;
        std::size_t take = 0;
    };
    explicit ScriptedLine(std::deque<Step> steps) : steps_(std::move(steps)) {}
    IoResult Write(const std::uint8_t* bytes, std::size_t count, std::size_t& written) {
        written = 0;
        // Once the script is used up, every later write succeeds and takes all it is given, so
        // each case ends by flushing whatever messages remain.
        const Step step = steps_.empty() ? Step{IoResult::Done, count} : steps_.front();
        if (!steps_.empty()) steps_.pop_front();
        // Each failure gets its own numbered text, so the reports show how many failures occurred
        // and in what order.
        if (step.result == IoResult::Failed) last_error_ = "failure " + std::to_string(++failures_);
        // A failed write may have carried part of what it was given.
        if (step.result == IoResult::Done || step.result == IoResult::Failed) {
            written = std::min(count, step.take);
            line.insert(line.end(), bytes, bytes + written);
        }
        // WouldBlock and HungUp carry no bytes to the line.
        return step.result;
    }
    const std::string& LastError() const { return last_error_; }
    Bytes line;

private:
    std::deque<Step> steps_;
    std::string last_error_;
    int failures_ = 0;
};

TEST(PendingOutput, FailedWriteDropsOnlyItsMessageAndTheRestGoesOut) {
    const Bytes a = Message(10, 0xA1), b = Message(20, 0xB2), c = Message(8, 0xC3), d = Message(6, 0xD4);
    struct Case {
        const char* name;
        std::deque<ScriptedLine::Step> steps;
        Bytes expected;
        std::vector<std::string> reports;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Bytes aHead(a.begin(), a.begin() + 4);
    const Bytes bHead(b.begin(), b.begin() + 13);
    // The messages are 10, 20, 8 and 6 bytes long, so they start at offsets 0, 10, 30 and 38. A
    // failure drops the rest of whichever message the line had reached. With Done 23, offset 23
    // falls inside b, so b's last 7 bytes are lost and c and d follow. With Done 30, the line
    // stops exactly where c starts, so the failure drops all of c.
    const Case cases[] = {
        {"first message fails at once", {{IoResult::Failed}}, cat({b, c, d}), {"failure 1"}},
        {"fails mid first message", {{IoResult::Done, 4}, {IoResult::Failed}}, cat({aHead, b, c, d}), {"failure 1"}},
        {"fails mid second message after a block ending inside it",
         {{IoResult::Done, 23}, {IoResult::Failed}},
         cat({a, bHead, c, d}),
         {"failure 1"}},
        {"fails inside the second after carrying part of the block",
         {{IoResult::Failed, 23}},
         cat({a, bHead, c, d}),
         {"failure 1"}},
        {"fails at the start of the third", {{IoResult::Done, 30}, {IoResult::Failed}}, cat({a, b, d}), {"failure 1"}},
        {"two messages fail, each once",
         {{IoResult::Failed}, {IoResult::Done, 20}, {IoResult::Failed}},
         cat({b, d}),
         {"failure 1", "failure 2"}},
        {"every message fails",
         {{IoResult::Failed}, {IoResult::Failed}, {IoResult::Failed}, {IoResult::Failed}},
         {},
         {"failure 1", "failure 2", "failure 3", "failure 4"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PendingOutput pending;
        // All four messages are pending before the single WriteTo call, which must keep going past
        // every failure until the buffer is empty.
        for (const Bytes* m : {&a, &b, &c, &d}) pending.Append(m->data(), m->size());
        ScriptedLine line(k.steps);
        std::vector<std::string> reports;
        Bytes traced;
        const IoResult result = pending.WriteTo(
            line, [&](const std::uint8_t* bytes, std::size_t n) { traced.insert(traced.end(), bytes, bytes + n); },
            [&](const std::string& text) { reports.push_back(text); });
        EXPECT_EQ(result, IoResult::Done);
        EXPECT_EQ(line.line, k.expected);
        // The trace sees exactly the bytes the line accepted, including partial messages, and
        // nothing from a dropped tail.
        EXPECT_EQ(traced, k.expected);
        EXPECT_EQ(reports, k.reports);
        EXPECT_TRUE(pending.IsEmpty());
    }
}

TEST(PendingOutput, FullLineAndHangUpKeepWhatIsLeft) {
    const Bytes a = Message(10, 1), b = Message(12, 2);
    for (IoResult stop : {IoResult::WouldBlock, IoResult::HungUp}) {
        PendingOutput pending;
        pending.Append(a.data(), a.size());
        pending.Append(b.data(), b.size());
        // 15 bytes cover all of a and the first 5 bytes of b, which leaves 7 of b's 12 bytes
        // pending when the line stops.
        ScriptedLine line({{IoResult::Done, 15}, {stop}});
        int reports = 0;
        EXPECT_EQ(pending.WriteTo(
                      line, [](const std::uint8_t*, std::size_t) {}, [&](const std::string&) { ++reports; }),
                  stop);
        EXPECT_EQ(pending.Size(), 7u);
        // Neither WouldBlock nor HungUp counts as a failed message, so nothing is reported and
        // nothing is dropped.
        EXPECT_EQ(reports, 0);
        // The line takes the rest later, from where it stopped.
        ScriptedLine later({});
        EXPECT_EQ(pending.WriteTo(
                      later, [](const std::uint8_t*, std::size_t) {}, [](const std::string&) {}),
                  IoResult::Done);
        EXPECT_EQ(later.line, Bytes(b.begin() + 5, b.end()));
    }
}

TEST(PendingOutput, RefillTakesWholeMessagesInPutOrderUpToTheFill) {
    TransmitQueue queue(nullptr);
    std::vector<Bytes> put;
    for (int i = 0; i < 10; ++i) {
        put.push_back(Message(static_cast<std::uint16_t>(100 + i), static_cast<std::uint8_t>(i)));
        queue.Put(put.back().data(), put.back().size());
    }
    PendingOutput pending;
    // The messages are 100 to 109 bytes long. After 100 + 101 = 201, the next message brings the
    // total to 303, so the fill is a threshold reached with whole messages rather than a cap that
    // splits one.
    pending.Refill(queue, 300);  // stops once 300 bytes are pending
    EXPECT_EQ(pending.Size(), 100u + 101u + 102u);
    EXPECT_EQ(queue.Count(), 7u);
    pending.Refill(queue, 300);  // only when empty
    EXPECT_EQ(queue.Count(), 7u);
    ScriptedLine line({});
    pending.WriteTo(
        line, [](const std::uint8_t*, std::size_t) {}, [](const std::string&) {});
    Bytes expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), put[i].begin(), put[i].end());
    EXPECT_EQ(line.line, expected);
}

// A rate change lets the ending run take only the messages put before it.
TEST(PendingOutput, RefillTakesNoMoreMessagesThanAllowedAndTheQueueCountsThem) {
    TransmitQueue queue(nullptr);
    for (int i = 0; i < 10; ++i) {
        const Bytes m = Message(static_cast<std::uint16_t>(100 + i), static_cast<std::uint8_t>(i));
        queue.Put(m.data(), m.size());
    }
    PendingOutput pending;
    // The third argument caps the message count: two messages are taken although 64 KiB would hold
    // all ten.
    pending.Refill(queue, 64 * 1024, 2);
    EXPECT_EQ(pending.Size(), 100u + 101u);
    EXPECT_EQ(queue.MessagesPut(), 10u);
    EXPECT_EQ(queue.MessagesTaken(), 2u);
    pending.Clear();
    // A cap of zero takes nothing, so all eight remaining messages stay queued.
    pending.Refill(queue, 64 * 1024, 0);
    EXPECT_TRUE(pending.IsEmpty());
    EXPECT_EQ(queue.Count(), 8u);
}

}  // namespace
}  // namespace hostdeck
