// Bytes from the line into a ReceiveQueue with small limits, taken by an owner that
// falls behind at random.
//
// Input: 8 bytes of seed (the limits, the reads, when and how much the owner takes),
// then the byte stream. Checks against the framing model: the queue never holds more
// than its limits; every message taken is the next one the model frames after the
// last taken and the drops that message's gap mark counts, so none is lost without
// being counted, none is duplicated and the order holds; the drops add up to the
// queue's own count and to what its overflow episodes give to claim. With only a
// message limit, exactly the messages that came while it was full are dropped.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "fuzz_check.h"
#include "link/message_queue.h"
#include "link/receive_owner.h"
#include "protocol/isc_message.h"

namespace {

using namespace hostdeck;

struct CountingOwner : ReceiveOwner {
    std::size_t arrived = 0;
    void MessageArrived() override { ++arrived; }
};

struct Span {
    std::size_t offset;
    std::size_t length;
};

// Whole messages as the line frames them (see receive_fuzz.cpp): short headers
// dropped alone, oversize messages skipped whole.
std::vector<Span> Model(const std::uint8_t* data, std::size_t size) {
    std::vector<Span> out;
    std::size_t pos = 0;
    while (size - pos >= IscHeaderBytes) {
        const std::uint16_t length = ReadU16(data + pos);
        if (length < IscHeaderBytes) {
            pos += IscHeaderBytes;
            continue;
        }
        if (size - pos < length) break;
        if (length <= MaxMessageBytes) out.push_back({pos, length});
        pos += length;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SplitMix random = fuzz::TakeSeed(data, size);

    const std::vector<Span> expected = Model(data, size);
    const std::size_t maxMessages = 1 + random.Below(12);
    const bool countOnly = random.Below(2) == 0;
    const std::size_t maxBytes = countOnly ? SIZE_MAX : MaxMessageBytes + random.Below(3 * MaxMessageBytes);
    CountingOwner owner;
    ReceiveQueue queue(&owner, maxMessages, maxBytes);
    std::vector<std::uint8_t> buffer(MaxMessageBytes);

    std::size_t next = 0;  // model index of the next message to be taken
    std::size_t taken = 0;
    std::uint64_t marked = 0;  // drops counted by the gap marks
    std::uint64_t claimed = 0;
    // Count-only: the exact queue, as model indexes, and the messages completed so far.
    std::deque<std::size_t> exact;
    std::size_t completed = 0;

    const auto take = [&] {
        std::size_t length = 0;
        std::uint64_t droppedAfter = 0;
        if (!queue.Take(MessageBuffer(buffer), length, droppedAfter)) return false;
        FUZZ_CHECK(next < expected.size());
        const Span& want = expected[next];
        FUZZ_CHECK(want.length == length && std::memcmp(buffer.data(), data + want.offset, length) == 0);
        if (countOnly) {
            FUZZ_CHECK(!exact.empty() && exact.front() == next);
            exact.pop_front();
        }
        next += 1 + droppedAfter;
        marked += droppedAfter;
        ++taken;
        return true;
    };

    const unsigned long long maxRead = 1 + random.Below(3) * 700;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t chunk = static_cast<std::size_t>(1 + random.Below(maxRead));
        const std::size_t n = chunk < size - pos ? chunk : size - pos;
        FUZZ_CHECK(queue.PutBytes(data + pos, n));
        pos += n;
        if (countOnly) {
            // Messages ending within this read, each queued only if there was room.
            while (completed < expected.size() && expected[completed].offset + expected[completed].length <= pos) {
                if (exact.size() < maxMessages) exact.push_back(completed);
                ++completed;
            }
            FUZZ_CHECK(queue.Count() == exact.size());
        }
        FUZZ_CHECK(queue.Count() <= maxMessages);
        FUZZ_CHECK(queue.Bytes() <= maxBytes);
        claimed += queue.ClaimOverflow();
        // The owner takes nothing, a few, or everything waiting.
        const unsigned long long mode = random.Below(4);
        const std::size_t want = mode == 0 ? 0 : mode == 3 ? SIZE_MAX : static_cast<std::size_t>(random.Below(4));
        for (std::size_t i = 0; i < want && take();) ++i;
    }
    while (take()) {}
    queue.EndOverflow();
    claimed += queue.ClaimOverflow();

    FUZZ_CHECK(queue.IsEmpty() && queue.Bytes() == 0);
    FUZZ_CHECK(owner.arrived == taken);
    // Drops after the last message taken are marked on it: every model message is
    // accounted for, taken or counted.
    FUZZ_CHECK(next == expected.size());
    FUZZ_CHECK(taken + marked == expected.size());
    FUZZ_CHECK(queue.OverflowDropped() == marked);
    FUZZ_CHECK(claimed == marked);
    return 0;
}
