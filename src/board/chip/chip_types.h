// Small pieces the chip's engines share: the clock, time scaling and the way
// they hand messages back to the chip.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "protocol/isc_message.h"

namespace hostdeck::board {

using Clock = std::chrono::steady_clock;
using Payload = std::vector<std::uint8_t>;

// Sends one message (identifier and payload) to the host.
using Emit = std::function<void(std::uint16_t id, Payload payload)>;

// How long the chip's own work takes: scale 1 is real time, 0 is instant.
struct Timing {
    double scale = 0.0;
    Clock::duration Scaled(double seconds) const {
        if (scale <= 0.0 || seconds <= 0.0) return Clock::duration::zero();
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * scale));
    }
};

inline Payload StatusPayload(std::uint16_t status, std::size_t size = 2) {
    Payload p(size < 2 ? 2 : size, 0);
    p[0] = static_cast<std::uint8_t>(status);
    p[1] = static_cast<std::uint8_t>(status >> 8);
    return p;
}

// One request from the host as the engine it is for sees it.
struct Request {
    std::uint16_t id;
    const std::uint8_t* payload;
    std::size_t size;
    Clock::time_point now;
    const Emit& send;  // not "emit": a macro where Qt's headers come first
    // The response (the request's identifier + 1) carrying just a status.
    void Respond(std::uint16_t status) const { send(static_cast<std::uint16_t>(id + 1), StatusPayload(status)); }
};

inline void PutU16(Payload& p, std::size_t at, std::uint16_t v) {
    if (p.size() < at + 2) p.resize(at + 2, 0);
    p[at] = static_cast<std::uint8_t>(v);
    p[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutU32(Payload& p, std::size_t at, std::uint32_t v) {
    if (p.size() < at + 4) p.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The on/off flag of a pause request: a u16, or a single byte when only one came.
inline bool PauseFlag(const FieldReader& f) {
    if (const auto word = f.U16(0)) return *word != 0;
    return f.U8(0).value_or(0) != 0;
}

}  // namespace hostdeck::board
