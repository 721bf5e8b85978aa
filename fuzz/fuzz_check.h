// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding: print it and abort, so libFuzzer saves the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace hostdeck::fuzz {

// Deterministic pseudo-random numbers from the input's own bytes, so a saved input
// reproduces the same run.
class SplitMix {
public:
    explicit SplitMix(unsigned long long seed) : state_(seed) {}
    unsigned long long Next() {
        unsigned long long z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. bound-1 (bound > 0)
    unsigned long long Below(unsigned long long bound) { return Next() % bound; }

private:
    unsigned long long state_;
};

// Targets whose input opens with up to 8 bytes of seed (for the cuts of the stream,
// the sends, the quiet points): takes them off the input and seeds the generator.
inline SplitMix TakeSeed(const std::uint8_t*& data, std::size_t& size) {
    unsigned long long seed = 0;
    const std::size_t seedBytes = size < 8 ? size : 8;
    for (std::size_t i = 0; i < seedBytes; ++i) seed = (seed << 8) | data[i];
    data += seedBytes;
    size -= seedBytes;
    return SplitMix(seed);
}

}  // namespace hostdeck::fuzz
