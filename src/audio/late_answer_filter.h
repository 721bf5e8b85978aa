// Answers still on their way to a stream the page gave up (the board fell silent or
// answered too slowly). The chip answers in order, so such an answer comes before
// the answer to anything sent after the give-up; taken for the next stream's answer
// it would end that stream's exchange early. The filter drops it instead, with a
// note on its trace line.
//
// An answer counts as late until it arrives, until the chip answers something sent
// later (then the older answer will not come any more), or for kLateAnswerWindow.
//
// Threading: user-interface thread only, like the sequencer it screens for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "chip/receive_screen.h"

namespace hostdeck {

inline constexpr char kLateAnswerNote[] = " (late answer to a stream given up: dropped)";
inline constexpr std::chrono::seconds kLateAnswerWindow{5};

class LateAnswerFilter : public ReceiveScreen {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit LateAnswerFilter(Clock now) : now_(std::move(now)) {}

    // The given-up stream's exchange waits for `id` (ISC_MSG_BLOCK_RESP may come in its place).
    void Expect(std::uint16_t id);

    const char* DropNote(std::uint16_t id, std::optional<std::uint16_t> awaited) override;

private:
    struct Late {
        std::uint16_t id;
        std::chrono::steady_clock::time_point since;
    };
    Clock now_;
    std::vector<Late> late_;  // oldest first
};

}  // namespace hostdeck
