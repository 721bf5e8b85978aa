// A look at each message a sequencer receives before it is matched to a step: the
// owner of an exchange it gave up names that exchange's answers, which must not be
// taken for the answers of what it sends next.
//
// Threading: user-interface thread only, like the sequencer that asks.
#pragma once

#include <cstdint>
#include <optional>

namespace hostdeck {

class ReceiveScreen {
public:
    virtual ~ReceiveScreen() = default;
    // id: the message received; awaited: the response the current step waits for,
    // when its request has gone out. Returns the note to append to the message's
    // trace line when the message is to be dropped, or nullptr to handle it.
    virtual const char* DropNote(std::uint16_t id, std::optional<std::uint16_t> awaited) = 0;
};

}  // namespace hostdeck
