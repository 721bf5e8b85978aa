// The virtual board's request path as its thread drives it: bytes from the line cut
// into reads, the frame assembler, the chip model (its TTS engine and both decoders),
// and the chip's answers and indications, all on a fake clock (no line, no threads).
//
// Input: one configuration byte (time scale, whether the chip is heard through a
// sound port and a synchronous speech stand-in, the read sizes and the gaps between
// reads), then the request stream. The reads and gaps come from a generator seeded
// by the input. After the stream come MaxMessageBytes zero bytes in one read (they
// complete whatever message the stream left open and cannot start one) and an
// ISC_VERSION_REQ.
//
// Checks: the assembler cuts the same messages as a plain model of its documented
// rule (a header of length 4..MaxMessageBytes with a catalogue identifier starts a
// message, anything else loses its first byte), whatever the reads, and holds less
// than a message; every answer is a whole message of the catalogue that the host's
// reassembler takes unchanged, and none is a request; every request is answered
// first by its response (or the standby refusal, or the error indication for what
// is not a request); answers stay bounded by the requests and the clock's steps;
// between reads the chip reaches each deadline without spinning on one instant; the
// version request after the garbage is answered (after the standby exit when the
// garbage put the chip in standby); at the end the chip goes quiet within a bounded
// number of deadlines, or keeps only the decoder's periodic report of running dry.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "board/chip/chip_model.h"
#include "board/line/frame_assembler.h"
#include "fuzz_check.h"
#include "link/message_queue.h"
#include "protocol/catalogue.h"
#include "protocol/isc_message.h"
#include "protocol/message_ids.h"

namespace {

using namespace hostdeck;
using namespace hostdeck::board;
using Message = std::vector<std::uint8_t>;

// Synthesis at once, on the calling thread: a few silent frames per word.
class InstantSpeech : public SpeechPort {
public:
    std::uint64_t Submit(SpeechJob job) override {
        SpeechResult result;
        std::size_t words = 0;
        bool in_word = false;
        for (const char c : job.text) {
            const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
            if (!blank && !in_word) ++words;
            in_word = !blank;
        }
        result.ok = words % 7 != 3;  // now and then text the synthesiser cannot speak
        result.pcm.rate = job.sample_rate;
        result.pcm.samples.assign(std::min<std::size_t>(words, 64) * 40, 0);
        results_[++ticket_] = std::move(result);
        return ticket_;
    }
    std::optional<SpeechResult> Take(std::uint64_t ticket) override {
        const auto it = results_.find(ticket);
        if (it == results_.end()) return std::nullopt;
        SpeechResult result = std::move(it->second);
        results_.erase(it);
        return result;
    }
    void Forget(std::uint64_t ticket) override { results_.erase(ticket); }

private:
    std::uint64_t ticket_ = 0;
    std::map<std::uint64_t, SpeechResult> results_;
};

// The assembler's documented rule over the whole stream.
struct Framed {
    std::vector<std::pair<std::size_t, std::size_t>> messages;  // offset, length
    std::size_t discarded = 0;
    std::size_t pending = 0;
};

Framed Model(const std::uint8_t* data, std::size_t size) {
    Framed out;
    std::size_t pos = 0;
    while (size - pos >= IscHeaderBytes) {
        const std::size_t length = ReadU16(data + pos);
        const std::uint16_t id = ReadU16(data + pos + 2);
        if (length < IscHeaderBytes || length > MaxMessageBytes || !MessageName(id).found) {
            ++pos;
            ++out.discarded;
            continue;
        }
        if (size - pos < length) break;
        out.messages.emplace_back(pos, length);
        pos += length;
    }
    out.pending = size - pos;
    return out;
}

constexpr double kScales[4] = {0.0, 0.001, 0.05, 1.0};
constexpr Clock::duration kStarve = std::chrono::milliseconds(100);
// Deadlines the chip may ask for in one gap between reads, and at the end.
constexpr int kMaxSteps = 20000;
// Ticks in a row at a deadline that has already come: more is a busy loop.
constexpr int kMaxSpins = 8;

class Harness {
public:
    Harness(std::uint8_t config, unsigned long long seed)
        : chip_(ChipOptions{Timing{kScales[config & 3]}, kStarve}, Sound(config & 4),
                (config & 4) ? &speech_ : nullptr),
          random_(seed),
          max_read_(std::size_t{1} << (4 * ((config >> 3) & 3))),
          max_gap_ms_(std::array<unsigned, 4>{0, 5, 200, 3000}[(config >> 5) & 3]),
          now_(Clock::time_point{} + std::chrono::hours(1)) {}

    // Feeds the bytes as the line hands them over, in reads of random sizes, with
    // the clock moving between reads as the board's loop would see it.
    void Line(const std::uint8_t* data, std::size_t size) {
        for (std::size_t at = 0; at < size;) {
            const std::size_t n = std::min<std::size_t>(size - at, 1 + random_.Below(max_read_));
            Read(data + at, n);
            at += n;
            // Most reads follow each other at once; now and then the line is quiet.
            if (max_gap_ms_ > 0 && random_.Below(8) == 0) Wait(std::chrono::milliseconds(random_.Below(max_gap_ms_)));
        }
    }

    void Read(const std::uint8_t* bytes, std::size_t count) {
        std::vector<Message> messages;
        assembler_.Feed(bytes, count, messages);
        FUZZ_CHECK(assembler_.Pending() < MaxMessageBytes);
        for (const Message& m : messages) {
            stream_.push_back(m);
            Handle(m);
        }
        Tick();
    }

    // Lets time pass up to now + gap, waking at every deadline on the way.
    void Wait(Clock::duration gap) {
        const Clock::time_point until = now_ + gap;
        int spins = 0;
        for (int step = 0;; ++step) {
            FUZZ_CHECK(step < kMaxSteps);
            const Clock::time_point deadline = chip_.NextDeadline();
            if (deadline > until) break;
            if (deadline <= now_) {
                // The board's loop would poll without waiting: allowed once or twice.
                FUZZ_CHECK(++spins <= kMaxSpins);
                now_ += std::chrono::microseconds(1);
            } else {
                spins = 0;
                now_ = deadline;
            }
            Tick();
        }
        now_ = std::max(now_, until);
        Tick();
    }

    // Runs the clock on from deadline to deadline until nothing is due, or only the
    // decoder's reminder that it ran dry.
    void Settle() {
        int spins = 0;
        for (int step = 0;; ++step) {
            FUZZ_CHECK(step < kMaxSteps);
            const Clock::time_point deadline = chip_.NextDeadline();
            if (deadline == Clock::time_point::max()) return;
            if (deadline <= now_) {
                FUZZ_CHECK(++spins <= kMaxSpins);
                now_ += std::chrono::microseconds(1);
            } else {
                spins = 0;
                now_ = deadline;
            }
            const std::size_t before = answers_.size();
            Tick();
            // Each decoder (both may have run dry at the same moment) says it again
            // only after several quiet periods.
            const bool only_reminders =
                answers_.size() > before &&
                std::all_of(answers_.begin() + static_cast<std::ptrdiff_t>(before), answers_.end(),
                            [](const Message& m) { return Id(m) == ISC_AUDIO_PAUSE_IND; });
            if (only_reminders && chip_.NextDeadline() - now_ >= kStarve * 5) return;
        }
    }

    // A well-formed request after whatever came before is answered.
    void CheckVersionAnswered() {
        static constexpr std::uint8_t kVersion[4] = {4, 0, ISC_VERSION_REQ, 0};
        const bool standby = chip_.InStandby();
        const std::size_t before = answers_.size();
        Line(kVersion, sizeof kVersion);
        FUZZ_CHECK(answers_.size() > before);
        const Message& first = answers_[before];
        if (!standby) {
            FUZZ_CHECK(Id(first) == ISC_VERSION_RESP && first.size() == IscHeaderBytes + 16);
            return;
        }
        FUZZ_CHECK(Id(first) == ISC_MSG_BLOCK_RESP && ReadU16(first.data() + IscHeaderBytes) == ISC_VERSION_REQ);
        static constexpr std::uint8_t kWake[4] = {4, 0, ISC_PMAN_STANDBY_EXIT_IND, 0};
        Line(kWake, sizeof kWake);
        FUZZ_CHECK(!chip_.InStandby());
        CheckVersionAnswered();
    }

    // Every answer went to the host's reassembler whole and unchanged, and their
    // number stayed within what the requests and the clock's steps can cause.
    void CheckAnswers() {
        ReceiveQueue queue;
        std::vector<std::uint8_t> wire;
        for (const Message& m : answers_) wire.insert(wire.end(), m.begin(), m.end());
        if (!wire.empty()) FUZZ_CHECK(queue.PutBytes(wire.data(), wire.size()));
        std::vector<std::uint8_t> buffer(MaxMessageBytes);
        for (const Message& m : answers_) {
            std::size_t length = 0;
            FUZZ_CHECK(queue.Take(MessageBuffer(buffer), length));
            FUZZ_CHECK(length == m.size() && std::memcmp(buffer.data(), m.data(), length) == 0);
        }
        FUZZ_CHECK(queue.IsEmpty());
        FUZZ_CHECK(queue.OversizeDropped() == 0 && queue.ShortHeadersDropped() == 0);
        // A request is answered once, twice at most (a close with the finished
        // indication); each data or speak request adds one ready indication and each
        // utterance one finished; a tick adds at most a report of running dry per decoder.
        FUZZ_CHECK(answers_.size() <= 4 * stream_.size() + 2 * ticks_with_answers_);
    }

    const std::vector<Message>& Stream() const { return stream_; }
    const FrameAssembler& Assembler() const { return assembler_; }

private:
    static SoundPort Sound(bool heard) {
        if (!heard) return {};
        SoundPort port;
        port.play = [](SoundSource, PcmBlock block) { FUZZ_CHECK(block.channels >= 1 && block.channels <= 2); };
        port.drop = [](SoundSource) {};
        return port;
    }
    static std::uint16_t Id(const Message& m) { return MessageIdOf(m.data()); }

    void Handle(const Message& m) {
        FUZZ_CHECK(m.size() >= IscHeaderBytes && m.size() <= MaxMessageBytes && ReadU16(m.data()) == m.size());
        const std::uint16_t id = Id(m);
        const bool standby = chip_.InStandby();
        chip_.Handle(m.data(), m.size(), now_);
        const std::size_t before = answers_.size();
        const std::size_t taken = Take();
        if (id == ISC_PMAN_STANDBY_EXIT_IND) {
            FUZZ_CHECK(taken == 0 && !chip_.InStandby());
            return;
        }
        FUZZ_CHECK(taken >= 1 && taken <= 2);
        const Message& first = answers_[before];
        if (!IsRequest(id)) {
            FUZZ_CHECK(Id(first) == ISC_ERROR_IND);
        } else if (standby) {
            FUZZ_CHECK(Id(first) == ISC_MSG_BLOCK_RESP && ReadU16(first.data() + IscHeaderBytes) == id);
        } else {
            FUZZ_CHECK(Id(first) == id + 1);
        }
    }

    void Tick() {
        chip_.Tick(now_);
        if (Take() > 0) ++ticks_with_answers_;
    }

    // Takes the chip's output, checking each message as the host will read it.
    std::size_t Take() {
        std::size_t count = 0;
        for (Message& m : chip_.TakeOutput()) {
            FUZZ_CHECK(m.size() >= IscHeaderBytes && m.size() <= MaxMessageBytes);
            FUZZ_CHECK(ReadU16(m.data()) == m.size());
            FUZZ_CHECK(MessageName(Id(m)).found);
            FUZZ_CHECK(!IsRequest(Id(m)));
            answers_.push_back(std::move(m));
            ++count;
        }
        return count;
    }

    InstantSpeech speech_;  // outlives the chip
    ChipModel chip_;
    FrameAssembler assembler_;
    fuzz::SplitMix random_;
    std::size_t max_read_;
    unsigned max_gap_ms_;
    Clock::time_point now_;
    std::vector<Message> stream_;   // what the assembler cut, in order
    std::vector<Message> answers_;  // what the chip sent, in order
    std::size_t ticks_with_answers_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t config = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t stream_size = size - 1;
    unsigned long long seed = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;

    Harness board(config, seed);
    board.Line(stream, stream_size);

    // The assembler cut what its rule says, whatever the reads.
    const Framed expected = Model(stream, stream_size);
    FUZZ_CHECK(board.Stream().size() == expected.messages.size());
    for (std::size_t i = 0; i < expected.messages.size(); ++i) {
        const auto [offset, length] = expected.messages[i];
        const std::vector<std::uint8_t>& got = board.Stream()[i];
        FUZZ_CHECK(got.size() == length && std::memcmp(got.data(), stream + offset, length) == 0);
    }
    FUZZ_CHECK(board.Assembler().DiscardedBytes() == expected.discarded);
    FUZZ_CHECK(board.Assembler().Pending() == expected.pending);

    // Zero bytes cannot start a message: MaxMessageBytes of them end whatever the
    // stream left open and leave at most three behind, which cannot join the
    // version request's header into another one.
    static const std::vector<std::uint8_t> kFiller(MaxMessageBytes, 0);
    board.Read(kFiller.data(), kFiller.size());
    FUZZ_CHECK(board.Assembler().Pending() < IscHeaderBytes);
    board.Settle();
    board.CheckVersionAnswered();
    board.Settle();
    board.CheckAnswers();
    return 0;
}
