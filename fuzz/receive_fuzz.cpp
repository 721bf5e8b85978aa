// Bytes from the line: split at random into reads, put into a ReceiveQueue, every
// message taken into a MaxMessageBytes buffer and turned into trace lines.
//
// Input: 8 bytes of split seed, then the byte stream. Checks against a plain model of
// the framing: the same messages in the same order whatever the split, none longer
// than MaxMessageBytes, one announcement per message, the log held to its limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link/message_queue.h"
#include "link/receive_owner.h"
#include "link/trace.h"
#include "protocol/isc_message.h"
#include "scripts/script_player.h"

namespace {

using namespace hostdeck;

struct CountingOwner : ReceiveOwner {
    std::size_t arrived = 0;
    void MessageArrived() override { ++arrived; }
};

// A message of the model: where it lies in the stream.
struct Span {
    std::size_t offset;
    std::size_t length;
};

struct Framed {
    std::vector<Span> messages;
    std::size_t dropped = 0;
    std::size_t shortHeaders = 0;
};

// The framing as the line defines it: a u16 length (header included); a header
// whose length is below 4 is dropped alone; messages above MaxMessageBytes are
// skipped whole.
Framed Model(const std::uint8_t* data, std::size_t size) {
    Framed out;
    std::size_t pos = 0;
    while (size - pos >= IscHeaderBytes) {
        const std::uint16_t length = ReadU16(data + pos);
        if (length < IscHeaderBytes) {
            ++out.shortHeaders;
            pos += IscHeaderBytes;
            continue;
        }
        const std::size_t declared = length;
        if (size - pos < declared) break;
        if (declared <= MaxMessageBytes) {
            out.messages.push_back({pos, declared});
        } else {
            ++out.dropped;
        }
        pos += declared;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SplitMix random = fuzz::TakeSeed(data, size);

    // The model first, so every message is compared as it is taken (no copies kept).
    const Framed expected = Model(data, size);
    CountingOwner owner;
    ReceiveQueue queue(&owner);
    // Exactly MaxMessageBytes on the heap, as every taker passes: a longer copy is caught.
    std::vector<std::uint8_t> buffer(MaxMessageBytes);
    std::size_t taken = 0;
    std::string log;
    std::string scriptTrace;

    // Reads of one byte (the original serial thread), of a few bytes, or of many.
    const unsigned long long maxRead = 1 + random.Below(3) * 700;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t chunk = static_cast<std::size_t>(1 + random.Below(maxRead));
        const std::size_t n = chunk < size - pos ? chunk : size - pos;
        FUZZ_CHECK(queue.PutBytes(data + pos, n));
        pos += n;
        // Taken as the owner does, on each announcement: every announced message is
        // there, and a message queued without one is left over at the end.
        while (taken < owner.arrived) {
            std::size_t length = 0;
            FUZZ_CHECK(queue.Take(MessageBuffer(buffer), length));
            FUZZ_CHECK(length >= IscHeaderBytes && length <= MaxMessageBytes);
            FUZZ_CHECK(ReadU16(buffer.data()) == length);
            // The same messages in the same order, whole and unchanged.
            FUZZ_CHECK(taken < expected.messages.size());
            const Span& want = expected.messages[taken++];
            FUZZ_CHECK(want.length == length && std::memcmp(buffer.data(), data + want.offset, length) == 0);
            FUZZ_CHECK(FormatTraceLine(buffer.data(), length, log, taken % 2 == 0));
            FUZZ_CHECK(log.size() <= kLogTriggerChars);
            scriptTrace = ScriptPlayer::TraceLine("RX", buffer.data(), length);
        }
    }

    FUZZ_CHECK(queue.IsEmpty());
    FUZZ_CHECK(taken == expected.messages.size());
    FUZZ_CHECK(owner.arrived == taken);
    FUZZ_CHECK(queue.OversizeDropped() == expected.dropped);
    FUZZ_CHECK(queue.ShortHeadersDropped() == expected.shortHeaders);

    // The trace also takes a message cut short (fields beyond the bytes read as 0).
    const std::size_t cut = size < MaxMessageBytes ? size : MaxMessageBytes;
    std::vector<std::uint8_t> raw(data, data + cut);
    FUZZ_CHECK(FormatTraceLine(raw.data(), raw.size(), log, false));
    FUZZ_CHECK(log.size() <= kLogTriggerChars);
    scriptTrace = ScriptPlayer::TraceLine("TX", raw.data(), raw.size());
    return 0;
}
