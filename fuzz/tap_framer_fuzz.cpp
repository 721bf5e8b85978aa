// The monitor's resynchronisation: a byte stream from a tap, fed to a TapFramer in
// arbitrary cuts, with the quiet line's Idle at arbitrary points, then Finish.
//
// Input: 8 bytes of seed (cuts, Idle points), then the stream. Checks: every
// message framed is a plausible header and exactly the input bytes at the place it
// claims (after everything framed or skipped before it); nothing is read outside
// the input (ASan: each cut is a heap block of its own size); framed + skipped +
// pending bytes account for every byte fed at every step, framed + skipped +
// unfinished for all of them at the end; the held bytes keep their bound; the gaps
// said add up to the bytes skipped. Without Idle the framing does not depend on the
// cuts. Model: a stream of valid messages only, with Idle only where a quiet line
// could fall (between messages), is framed into exactly those messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cli/analyzer/tap_framer.h"
#include "fuzz_check.h"
#include "protocol/isc_message.h"
#include "protocol/message_table.h"

namespace {

using namespace hostdeck;
using analyzer::TapFramer;

// What the framer said, in order: a message at an offset of the stream, or a gap.
struct Event {
    bool message;
    std::size_t offset;  // messages only
    std::size_t length;  // message bytes, or bytes skipped
    bool operator==(const Event&) const = default;
};

class Checker : public analyzer::TapFramerListener {
public:
    explicit Checker(const std::uint8_t* stream) : stream_(stream) {}

    void MessageFramed(const std::uint8_t* bytes, std::size_t length) override {
        FUZZ_CHECK(length >= IscHeaderBytes && length <= MaxMessageBytes);
        FUZZ_CHECK(analyzer::IsPlausibleHeader(bytes) && MessageLength(bytes) == length);
        // Messages and skipped bytes come out in the stream's order.
        const std::size_t offset = framed_ + static_cast<std::size_t>(framer_->SkippedBytes());
        FUZZ_CHECK(offset + length <= fed_);
        FUZZ_CHECK(std::memcmp(bytes, stream_ + offset, length) == 0);
        FUZZ_CHECK(framer_->HeldBytes() <= analyzer::kTapFramerMaxHeld);
        framed_ += length;
        events.push_back({true, offset, length});
    }
    void GapClosed(std::uint64_t skipped) override {
        FUZZ_CHECK(skipped > 0);
        FUZZ_CHECK(framer_->HeldBytes() <= analyzer::kTapFramerMaxHeld);
        said_ += skipped;
        events.push_back({false, 0, static_cast<std::size_t>(skipped)});
    }

    void Attach(TapFramer& framer) { framer_ = &framer; }
    void Fed(std::size_t count) { fed_ += count; }
    // Every byte fed is framed, skipped or pending, and the held ones keep their bound.
    void CheckAccount() const {
        FUZZ_CHECK(framed_ + framer_->SkippedBytes() + framer_->PendingBytes() == fed_);
        FUZZ_CHECK(framer_->HeldBytes() <= analyzer::kTapFramerMaxHeld);
    }
    void CheckFinished() const {
        FUZZ_CHECK(framer_->PendingBytes() == 0);
        FUZZ_CHECK(framed_ + framer_->SkippedBytes() + framer_->UnfinishedBytes() == fed_);
        FUZZ_CHECK(said_ == framer_->SkippedBytes());
        FUZZ_CHECK(framer_->Messages() == static_cast<std::uint64_t>(std::count_if(
                                              events.begin(), events.end(), [](const Event& e) { return e.message; })));
        FUZZ_CHECK(framer_->Gaps() == events.size() - framer_->Messages());
    }

    std::vector<Event> events;

private:
    const std::uint8_t* stream_;
    TapFramer* framer_ = nullptr;
    std::size_t fed_ = 0;
    std::size_t framed_ = 0;
    std::uint64_t said_ = 0;
};

enum class Quiet { Never, Anywhere, BetweenMessages };

// Feeds the stream in cuts of random sizes (all of it at once when maxCut is 0),
// each cut copied to a heap block of exactly its size.
std::vector<Event> Run(const std::uint8_t* stream, std::size_t size, fuzz::SplitMix& random, std::size_t maxCut,
                       Quiet quiet, const std::vector<std::size_t>& boundaries = {}) {
    Checker checker(stream);
    TapFramer framer(checker);
    checker.Attach(framer);
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t cut = maxCut == 0 ? size - pos : std::min<std::size_t>(size - pos, 1 + random.Below(maxCut));
        const auto block = std::make_unique<std::uint8_t[]>(cut);
        std::memcpy(block.get(), stream + pos, cut);
        checker.Fed(cut);
        framer.Feed(block.get(), cut);
        pos += cut;
        checker.CheckAccount();
        // Anywhere now and then (a chain check walks all the bytes held); between
        // messages often.
        const bool atRest = (quiet == Quiet::Anywhere && random.Below(16) == 0) ||
                            (quiet == Quiet::BetweenMessages &&
                             std::binary_search(boundaries.begin(), boundaries.end(), pos) && random.Below(3) == 0);
        if (atRest) {
            framer.Idle();
            checker.CheckAccount();
        }
    }
    framer.Finish();
    checker.CheckFinished();
    return checker.events;
}

// Cuts of one byte, of a few, or of many (more than a held buffer's worth).
std::size_t MaxCut(fuzz::SplitMix& random) {
    switch (random.Below(4)) {
        case 0: return 1;
        case 1: return 16;
        case 2: return 700;
        default: return 3 * analyzer::kTapFramerMaxHeld;
    }
}

// Valid messages made from the input's bytes: identifiers from the catalogue, lengths
// mostly short, now and then up to the longest.
std::vector<std::uint8_t> ValidMessages(const std::uint8_t* data, std::size_t size, std::vector<Event>& messages,
                                        std::vector<std::size_t>& boundaries) {
    std::vector<std::uint8_t> stream;
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    while (at + 3 <= size && stream.size() < 3 * MaxMessageBytes) {
        const MessageInfo& info = kMessages[next() % kMessageCount];
        const std::uint8_t shape = next();
        std::size_t payload = shape % 32;
        if (shape >= 0xf0) {
            const std::size_t high = next();
            payload = (high << 8 | next()) % (MaxMessageBytes - IscHeaderBytes + 1);
        }
        const std::size_t offset = stream.size();
        stream.resize(offset + IscHeaderBytes + payload);
        WriteU16(stream.data() + offset, static_cast<std::uint16_t>(IscHeaderBytes + payload));
        WriteU16(stream.data() + offset + 2, static_cast<std::uint16_t>(info.id));
        for (std::size_t i = 0; i < payload; ++i) stream[offset + IscHeaderBytes + i] = next();
        messages.push_back({true, offset, IscHeaderBytes + payload});
        boundaries.push_back(stream.size());
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SplitMix random = fuzz::TakeSeed(data, size);

    // Anything: the invariants, with the line falling quiet anywhere.
    Run(data, size, random, MaxCut(random), Quiet::Anywhere);

    // Without Idle only the bytes decide: any cuts frame as the whole stream does.
    const std::vector<Event> whole = Run(data, size, random, 0, Quiet::Never);
    FUZZ_CHECK(Run(data, size, random, MaxCut(random), Quiet::Never) == whole);

    // Valid messages only: exactly those messages, nothing skipped.
    std::vector<Event> messages;
    std::vector<std::size_t> boundaries;
    const std::vector<std::uint8_t> valid = ValidMessages(data, size, messages, boundaries);
    FUZZ_CHECK(Run(valid.data(), valid.size(), random, MaxCut(random), Quiet::BetweenMessages, boundaries) == messages);
    return 0;
}
