/*
 * Checks the two message queues that sit between a byte stream and the link's users. A
 * ReceiveQueue takes bytes in any split through Put or PutBytes and reads each 4-byte header (a
 * 16-bit length that counts the header, then a 16-bit id). It hands each completed message to Take
 * whole and in order, and calls the owner's MessageArrived once per stored message. Messages that
 * are too long, too short or find no room are dropped and counted, and the claim calls report each
 * overflow or short-header run once. A TransmitQueue frames outgoing messages the same way and
 * drives a QueueEvent: Set when a message completes, Reset after a Take.
 */
#include "link/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/receive_owner.h"
#include "protocol/isc_message.h"

namespace hostdeck {
namespace {

// Counts MessageArrived calls; the tests compare it with the number of messages stored, which can
// be fewer than the number put.
class CountingOwner : public ReceiveOwner {
public:
    void MessageArrived() override { ++arrivals; }
    std::atomic<int> arrivals{0};
};

// Records each Set and Reset call and the current state, so a test can tell a completed put from a
// partial one.
class RecordingEvent : public QueueEvent {
public:
    void Set() override {
        ++sets;
        set = true;
    }
    void Reset() override {
        ++resets;
        set = false;
    }
    int sets = 0;
    int resets = 0;
    bool set = false;
};

// Builds a framed message: a length field and an id field, two bytes each, then payload bytes fill
// + i for i from 4, wrapping within a byte (fill 0xA5 at i = 4 gives 0xA9). A length under 4 still
// yields a 4-byte buffer while the field keeps the short value.
std::vector<std::uint8_t> Message(std::uint16_t length, std::uint16_t id, std::uint8_t fill = 0xA5) {
    std::vector<std::uint8_t> m(length < 4 ? 4 : length, fill);
    WriteU16(m.data(), length);
    WriteU16(m.data() + 2, id);
    for (std::size_t i = 4; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(fill + i);
    return m;
}

// Takes one message into a full-size buffer prefilled with 0xEE and trims it to the reported
// length; an empty vector means Take found nothing complete.
std::vector<std::uint8_t> TakeOne(MessageQueue& q) {
    std::vector<std::uint8_t> buffer(MaxMessageBytes, 0xEE);
    std::size_t length = 0;
    if (!q.Take(MessageBuffer(buffer), length)) return {};
    buffer.resize(length);
    return buffer;
}

// Feeds one byte per Put, so every header and payload boundary falls between calls; ASSERT_TRUE in
// a void helper returns only from the helper, so the caller keeps running after a failed put.
void PutByteByByte(MessageQueue& q, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) ASSERT_TRUE(q.Put(&b, 1));
}

TEST(ReceiveQueue, StreamsComeOutAsMessagesWithOneNotificationEach) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> messages;
    };
    // The MaxMessageBytes case shows the length limit is inclusive: a message of exactly that size
    // is stored, not dropped.
    const Case cases[] = {
        {"empty 4-byte message", {Message(4, 0x0102)}},
        {"two back to back", {Message(12, 7), Message(6, 9)}},
        {"largest allowed then smallest", {Message(MaxMessageBytes, 1), Message(4, 2), Message(300, 3)}},
    };
    for (const auto& c : cases) {
        // Each case runs once as a single PutBytes and once byte by byte, so the results cannot
        // depend on where the input is split.
        for (bool blockPut : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (blockPut ? " (one block)" : " (byte by byte)"));
            CountingOwner owner;
            ReceiveQueue q(&owner);
            std::vector<std::uint8_t> stream;
            for (const auto& m : c.messages) stream.insert(stream.end(), m.begin(), m.end());
            if (blockPut) {
                q.PutBytes(stream.data(), stream.size());
            } else {
                // Announcements come as each message completes, not later.
                std::size_t done = 0, offset = 0;
                for (const auto& m : c.messages) {
                    for (std::size_t i = 0; i < m.size(); ++i, ++offset) {
                        // Before the last byte of message n goes in, exactly n arrivals have been
                        // announced; the checks after the inner loop show that the announcement
                        // and the return to Idle both happen inside the Put that completes the
                        // message.
                        EXPECT_EQ(owner.arrivals, static_cast<int>(done));
                        q.Put(&stream[offset], 1);
                    }
                    ++done;
                    EXPECT_EQ(owner.arrivals, static_cast<int>(done));
                    EXPECT_EQ(q.State(), ReassemblyState::Idle);
                }
            }
            EXPECT_EQ(owner.arrivals, static_cast<int>(c.messages.size()));
            for (const auto& m : c.messages) EXPECT_EQ(TakeOne(q), m);
            EXPECT_TRUE(q.IsEmpty());
        }
    }
}

TEST(ReceiveQueue, StatesFollowTheHeader) {
    ReceiveQueue q;
    const auto m = Message(6, 1);
    // For a 6-byte message: bytes 0 to 2 leave the header incomplete, byte 3 completes it and
    // starts collecting, byte 4 is payload, and byte 5 completes the message and returns to Idle.
    const ReassemblyState after[] = {ReassemblyState::HeaderIncomplete, ReassemblyState::HeaderIncomplete,
                                     ReassemblyState::HeaderIncomplete, ReassemblyState::Collecting,
                                     ReassemblyState::Collecting,       ReassemblyState::Idle};
    for (std::size_t i = 0; i < m.size(); ++i) {
        q.Put(&m[i], 1);
        EXPECT_EQ(q.State(), after[i]) << "after byte " << i;
    }
}

TEST(ReceiveQueue, RandomlySplitBlocksGiveTheSameMessages) {
    std::vector<std::vector<std::uint8_t>> messages;
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 50; ++i) {
        // Lengths 4 + (i * 397) % 4000 spread over many sizes, e.g. i = 1 gives 401 and i = 2
        // gives 798.
        messages.push_back(Message(static_cast<std::uint16_t>(4 + (i * 397) % 4000), static_cast<std::uint16_t>(i)));
        stream.insert(stream.end(), messages.back().begin(), messages.back().end());
    }
    CountingOwner owner;
    ReceiveQueue q(&owner);
    unsigned seed = 12345;
    for (std::size_t offset = 0; offset < stream.size();) {
        // A fixed linear congruential seed makes the split repeatable; blocks of 1 to 9000 bytes
        // land mid-header, mid-payload and across several whole messages.
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(1 + (seed >> 16) % 9000, stream.size() - offset);
        q.PutBytes(stream.data() + offset, n);
        offset += n;
    }
    EXPECT_EQ(owner.arrivals, 50);
    for (const auto& m : messages) EXPECT_EQ(TakeOne(q), m);
}

TEST(ReceiveQueue, OversizeMessagesAreSkippedWholeAndCounted) {
    struct Case {
        const char* name;
        std::uint16_t lengthField;
        std::size_t swallowed;  // bytes consumed by the dropped message, header included
    };
    // The whole length field is consumed, header included: a field of 5000 swallows 5000 bytes
    // before the following 10-byte message is framed again, so no byte of the dropped payload is
    // read as a header.
    const Case cases[] = {
        {"one byte over the limit", static_cast<std::uint16_t>(MaxMessageBytes + 1), MaxMessageBytes + 1},
        {"5000 bytes", 5000, 5000},
        {"largest length field", 0xFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        for (bool blockPut : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (blockPut ? " (one block)" : " (byte by byte)"));
            CountingOwner owner;
            ReceiveQueue q(&owner);
            std::vector<std::uint8_t> stream(c.swallowed, 0x5A);
            WriteU16(stream.data(), c.lengthField);
            WriteU16(stream.data() + 2, 0x0042);
            const auto next = Message(10, 0x0043);
            stream.insert(stream.end(), next.begin(), next.end());
            if (blockPut) {
                q.PutBytes(stream.data(), stream.size());
            } else {
                PutByteByByte(q, stream);
            }
            // Exactly one oversize drop, its size kept in LastOversizeBytes, and only the message
            // after it announced.
            EXPECT_EQ(q.OversizeDropped(), 1u);
            EXPECT_EQ(q.LastOversizeBytes(), c.swallowed);
            EXPECT_EQ(owner.arrivals, 1);
            // The taker's buffer holds exactly MaxMessageBytes: ASan catches any overrun.
            std::vector<std::uint8_t> buffer(MaxMessageBytes);
            std::size_t length = 0;
            ASSERT_TRUE(q.Take(MessageBuffer(buffer), length));
            buffer.resize(length);
            EXPECT_EQ(buffer, next);
            EXPECT_TRUE(q.IsEmpty());
        }
    }
}

// At either limit a completed message is dropped, unannounced and counted; the gap is
// marked on the message before it; the episode's count is claimable once a message
// finds room again, and what comes then is whole and in order.
TEST(ReceiveQueue, FullQueueDropsCountsAndMarksTheGapThenTakesWholeMessagesAgain) {
    struct Case {
        const char* name;
        std::size_t maxMessages;
        std::size_t maxBytes;
        std::uint16_t length;  // of every message
        std::size_t fits;      // messages the queue holds
    };
    // Byte limit: 3 * 600 + 599 = 2399 bytes holds three 600-byte messages (1800 bytes), and a
    // fourth would make 2400, one over. Largest messages: 2 * MaxMessageBytes holds exactly two.
    // The message-limit case runs with no byte limit.
    const Case cases[] = {
        {"message limit", 8, SIZE_MAX, 4, 8},
        {"byte limit", 1000, 3 * 600 + 599, 600, 3},
        {"largest messages", 1000, 2 * MaxMessageBytes, static_cast<std::uint16_t>(MaxMessageBytes), 2},
    };
    for (const auto& c : cases) {
        for (bool blockPut : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (blockPut ? " (one block)" : " (byte by byte)"));
            CountingOwner owner;
            ReceiveQueue q(&owner, c.maxMessages, c.maxBytes);
            constexpr std::size_t kExtra = 5;
            std::vector<std::vector<std::uint8_t>> sent;
            std::vector<std::uint8_t> stream;
            for (std::size_t i = 0; i < c.fits + kExtra; ++i) {
                sent.push_back(Message(c.length, static_cast<std::uint16_t>(i)));
                stream.insert(stream.end(), sent.back().begin(), sent.back().end());
            }
            if (blockPut) {
                q.PutBytes(stream.data(), stream.size());
            } else {
                PutByteByByte(q, stream);
            }
            EXPECT_EQ(q.Count(), c.fits);
            EXPECT_LE(q.Bytes(), c.maxBytes);
            EXPECT_EQ(q.OverflowDropped(), kExtra);
            EXPECT_EQ(owner.arrivals, static_cast<int>(c.fits));
            EXPECT_EQ(q.ClaimOverflow(), 0u) << "the episode goes on while nothing was taken";

            std::vector<std::uint8_t> buffer(MaxMessageBytes);
            for (std::size_t i = 0; i < c.fits; ++i) {
                std::size_t length = 0;
                // Starts at 99 so the test sees Take overwrite it: 0 for every message but the
                // last one stored, which carries the five dropped after it.
                std::uint64_t droppedAfter = 99;
                ASSERT_TRUE(q.Take(MessageBuffer(buffer), length, droppedAfter));
                EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + length), sent[i]);
                EXPECT_EQ(droppedAfter, i + 1 == c.fits ? kExtra : 0u) << i;
            }
            // A message that finds room ends the overflow episode, which makes the episode's count
            // claimable exactly once.
            const auto after = Message(c.length, 0x7777);
            q.PutBytes(after.data(), after.size());
            EXPECT_EQ(q.ClaimOverflow(), kExtra);
            EXPECT_EQ(q.ClaimOverflow(), 0u) << "claimed once";
            EXPECT_EQ(TakeOne(q), after);
            EXPECT_EQ(owner.arrivals, static_cast<int>(c.fits) + 1);
            // Bytes returns to 0 after the last take, so the byte accounting of dropped messages
            // left nothing behind.
            EXPECT_EQ(q.Bytes(), 0u);
        }
    }
}

TEST(ReceiveQueue, OverflowStillGoingWhenTheRunEndsIsClaimedOnce) {
    // No owner, a two-message limit and no byte limit, so the third, fourth and fifth puts
    // overflow. EndOverflow closes the episode without a new message arriving; a second
    // EndOverflow with nothing dropped leaves nothing to claim.
    ReceiveQueue q(nullptr, 2, SIZE_MAX);
    for (int i = 0; i < 5; ++i) {
        const auto m = Message(4, static_cast<std::uint16_t>(i));
        q.PutBytes(m.data(), m.size());
    }
    EXPECT_EQ(q.ClaimOverflow(), 0u);
    q.EndOverflow();
    EXPECT_EQ(q.ClaimOverflow(), 3u);
    q.EndOverflow();
    EXPECT_EQ(q.ClaimOverflow(), 0u);
}

TEST(ReceiveQueue, LengthFieldBelowFourDropsOnlyItsHeaderAndTheNextMessageIsFramed) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> shortLengths;  // headers with these length fields come first
    };
    const Case cases[] = {
        {"length 0", {0}},
        {"length 1", {1}},
        {"length 2", {2}},
        {"length 3", {3}},
        {"three short headers in a row", {2, 0, 3}},
    };
    for (const auto& c : cases) {
        for (bool blockPut : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (blockPut ? " (one block)" : " (byte by byte)"));
            CountingOwner owner;
            ReceiveQueue q(&owner);
            std::vector<std::uint8_t> stream;
            for (std::uint16_t length : c.shortLengths) {
                // The length goes in the first byte with a zero second byte; the expected claims
                // show the queue reads these two bytes back as that length. Each short header
                // costs only its own four bytes.
                const std::uint8_t header[4] = {static_cast<std::uint8_t>(length), 0, 0x42, 0x00};
                stream.insert(stream.end(), header, header + 4);
            }
            const auto first = Message(10, 0x0043);
            // A largest-size message after the short headers shows framing stays aligned all the
            // way to the limit.
            const auto second = Message(MaxMessageBytes, 0x0044);
            stream.insert(stream.end(), first.begin(), first.end());
            stream.insert(stream.end(), second.begin(), second.end());
            if (blockPut) {
                q.PutBytes(stream.data(), stream.size());
            } else {
                PutByteByByte(q, stream);
            }
            EXPECT_EQ(q.ShortHeadersDropped(), c.shortLengths.size());
            // For the run {2, 0, 3} the claim gives 2 and then -1: one claim per run, reporting
            // its first length.
            EXPECT_EQ(q.ClaimShortHeader(), c.shortLengths.front());  // the first of a run
            EXPECT_EQ(q.ClaimShortHeader(), -1);
            EXPECT_EQ(q.OversizeDropped(), 0u);
            EXPECT_EQ(owner.arrivals, 2);
            EXPECT_EQ(TakeOne(q), first);
            EXPECT_EQ(TakeOne(q), second);
            EXPECT_TRUE(q.IsEmpty());
            EXPECT_EQ(q.State(), ReassemblyState::Idle);
        }
    }
}

TEST(ReceiveQueue, ResetReassemblyForgetsTheFragmentButKeepsCompletedMessages) {
    CountingOwner owner;
    ReceiveQueue q(&owner);
    const auto whole = Message(12, 1);
    const auto cut = Message(40, 2);
    const auto next = Message(9, 3);
    q.PutBytes(whole.data(), whole.size());
    // A cut after 2 bytes leaves the header incomplete, and a cut after 17 of 40 bytes leaves
    // payload being collected. ResetReassembly forgets both, so next is framed from its own header
    // each time and is stored twice in all.
    for (std::size_t fragment : {std::size_t{2}, std::size_t{17}}) {  // in the header, in the payload
        SCOPED_TRACE(fragment);
        q.PutBytes(cut.data(), fragment);
        q.ResetReassembly();
        EXPECT_EQ(q.State(), ReassemblyState::Idle);
        q.PutBytes(next.data(), next.size());
    }
    EXPECT_EQ(TakeOne(q), whole);
    EXPECT_EQ(TakeOne(q), next);
    EXPECT_EQ(TakeOne(q), next);
    EXPECT_TRUE(q.IsEmpty());
    // Three arrivals: the two cut messages were never announced.
    EXPECT_EQ(owner.arrivals, 3);
}

TEST(ReceiveQueue, TakeFromEmptyQueueLeavesBufferAndLengthAlone) {
    ReceiveQueue q;
    std::vector<std::uint8_t> buffer(MaxMessageBytes, 0x77);
    std::size_t length = 1234;
    // On an empty queue Take returns false and touches neither the length nor the buffer.
    EXPECT_FALSE(q.Take(MessageBuffer(buffer), length));
    EXPECT_EQ(length, 1234u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(MaxMessageBytes, 0x77));
    // A half-received message is not takeable either.
    const auto m = Message(8, 1);
    // Five of eight bytes: the header is complete but the payload is not, so nothing is takeable
    // yet.
    q.Put(m.data(), 5);
    EXPECT_FALSE(q.Take(MessageBuffer(buffer), length));
    EXPECT_EQ(length, 1234u);
}

TEST(ReceiveQueue, OwnerCanBeReplacedAndRemoved) {
    CountingOwner first, second;
    ReceiveQueue q(&first);
    const auto m = Message(4, 1);
    q.Put(m.data(), m.size());
    q.SetReceiveOwner(&second);
    q.Put(m.data(), m.size());
    q.SetReceiveOwner(nullptr);
    q.Put(m.data(), m.size());
    EXPECT_EQ(first.arrivals, 1);
    EXPECT_EQ(second.arrivals, 1);
    // Count is 3 because a message is stored even with no owner; only the announcement depends on
    // the owner set when the message completes.
    EXPECT_EQ(q.Count(), 3u);
}

TEST(ReceiveQueue, DestroyingWithMessagesDiscardsThem) {
    // Runs clean under ASan/LSan: queued and half-built messages are freed.
    auto q = std::make_unique<ReceiveQueue>();
    const auto m = Message(100, 1);
    // Five whole 100-byte messages are queued and half of a sixth is left in reassembly when reset
    // destroys the queue.
    for (int i = 0; i < 5; ++i) q->Put(m.data(), m.size());
    q->Put(m.data(), 50);
    EXPECT_EQ(q->Count(), 5u);
    q.reset();
}

TEST(TransmitQueue, CompletedPutSetsEventOnceAndTakeResetsIt) {
    RecordingEvent event;
    TransmitQueue q(&event);
    const auto request = Message(12, 0x0020);
    q.Put(request.data(), request.size());
    EXPECT_EQ(event.sets, 1);
    EXPECT_TRUE(event.set);
    EXPECT_EQ(TakeOne(q), request);
    EXPECT_FALSE(event.set);
    EXPECT_EQ(event.resets, 1);

    // A put of part of a message sets nothing until the message is complete.
    q.Put(request.data(), 7);
    EXPECT_EQ(event.sets, 1);
    q.Put(request.data() + 7, 5);
    EXPECT_EQ(event.sets, 2);
}

TEST(TransmitQueue, MessagesLeaveInPutOrder) {
    RecordingEvent event;
    TransmitQueue q(&event);
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::uint16_t i = 0; i < 20; ++i) {
        // Lengths 4, 7, 10 up to 61, each with its index as id, so any reordering shows in the
        // comparison.
        sent.push_back(Message(static_cast<std::uint16_t>(4 + i * 3), i));
        q.Put(sent.back().data(), sent.back().size());
    }
    EXPECT_EQ(q.Count(), 20u);
    for (const auto& m : sent) EXPECT_EQ(TakeOne(q), m);
    EXPECT_TRUE(q.IsEmpty());
}

}  // namespace
}  // namespace hostdeck
