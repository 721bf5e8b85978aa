// Records every message the link hands to the pages, in order, so a test can check
// that each one the board sent was taken once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/traffic_observer.h"

namespace hostdeck::test {

class TakenMessages : public TrafficObserver {
public:
    void MessageSent(const std::uint8_t*, std::size_t) override {}
    void MessageReceived(const std::uint8_t* bytes, std::size_t length) override {
        taken.emplace_back(bytes, bytes + length);
    }
    std::vector<std::vector<std::uint8_t>> taken;
};

}  // namespace hostdeck::test
