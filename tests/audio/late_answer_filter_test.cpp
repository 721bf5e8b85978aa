#include "audio/late_answer_filter.h"

#include <gtest/gtest.h>

#include <ostream>

#include "protocol/message_ids.h"

namespace hostdeck {
namespace {

using namespace std::chrono_literals;

struct Arrival {
    std::uint16_t id;
    std::optional<std::uint16_t> awaited;  // what the next stream waits for
    std::chrono::milliseconds at;          // since the give-up
    bool dropped;
};

struct FilterCase {
    const char* what;
    std::vector<std::uint16_t> late;  // answers the given-up stream waited for
    std::vector<Arrival> arrivals;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.what; }

class LateAnswerFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LateAnswerFilterTest, DropsOnlyWhatTheGivenUpStreamWaitedFor) {
    std::chrono::steady_clock::time_point now{};
    const auto gaveUp = now;
    LateAnswerFilter filter([&] { return now; });
    for (std::uint16_t id : GetParam().late) filter.Expect(id);
    for (const Arrival& a : GetParam().arrivals) {
        now = gaveUp + a.at;
        const char* note = filter.DropNote(a.id, a.awaited);
        EXPECT_EQ(note != nullptr, a.dropped) << "message " << a.id << " at " << a.at.count() << " ms";
        if (note != nullptr) {
            EXPECT_STREQ(note, kLateAnswerNote);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateAnswerFilterTest,
    ::testing::Values(
        FilterCase{"nothing given up", {}, {{ISC_AUDIODEC_STOP_RESP, ISC_AUDIODEC_STOP_RESP, 0ms, false}}},
        // Dropped once: the next one with that id answers the next stream.
        FilterCase{"late stop answer",
                   {ISC_AUDIODEC_STOP_RESP},
                   {{ISC_AUDIODEC_STOP_RESP, ISC_TTS_STOP_RESP, 300ms, true},
                    {ISC_TTS_STOP_RESP, ISC_TTS_STOP_RESP, 310ms, false},
                    {ISC_AUDIODEC_STOP_RESP, ISC_AUDIODEC_STOP_RESP, 2s, false}}},
        FilterCase{"refusal in its place",
                   {ISC_AUDIODEC_PAUSE_RESP},
                   {{ISC_MSG_BLOCK_RESP, ISC_TTS_STOP_RESP, 100ms, true},
                    {ISC_MSG_BLOCK_RESP, ISC_TTS_STOP_RESP, 200ms, false}}},
        // The chip answers in order: once the next stream's request is answered, the
        // older answer never comes, and the next stream's own stop answer is its own.
        FilterCase{"never answered",
                   {ISC_AUDIODEC_STOP_RESP},
                   {{ISC_TTS_STOP_RESP, ISC_TTS_STOP_RESP, 50ms, false},
                    {ISC_AUDIODEC_STOP_RESP, ISC_AUDIODEC_STOP_RESP, 900ms, false}}},
        // An indication is no answer: it says nothing of the order.
        FilterCase{"indication between",
                   {ISC_AUDIODEC_DECODE_RESP},
                   {{ISC_AUDIODEC_READY_IND, ISC_TTS_STOP_RESP, 10ms, false},
                    {ISC_AUDIODEC_DECODE_RESP, ISC_TTS_STOP_RESP, 20ms, true}}},
        FilterCase{"too late to be late",
                   {ISC_TTS_STOP_RESP},
                   {{ISC_TTS_STOP_RESP, ISC_TTS_STOP_RESP,
                     std::chrono::duration_cast<std::chrono::milliseconds>(kLateAnswerWindow), false}}},
        FilterCase{"two streams given up",
                   {ISC_AUDIODEC_DECODE_RESP, ISC_AUDIODEC_STOP_RESP},
                   {{ISC_AUDIODEC_STOP_RESP, std::nullopt, 100ms, true},
                    {ISC_AUDIODEC_DECODE_RESP, std::nullopt, 200ms, true},
                    {ISC_AUDIODEC_DECODE_RESP, std::nullopt, 300ms, false}}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

}  // namespace
}  // namespace hostdeck
