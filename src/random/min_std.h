// The run's seeded pseudo-random engine (Park-Miller minimal standard) and
// the two kinds of draw made from it.
#pragma once

#include <cstdint>

constexpr std::uint32_t MinStdModulus = 2147483647u; // 2^31 - 1
constexpr std::uint32_t MinStdMultiplier = 16807u;
constexpr std::uint32_t MinStdSpan = 2147483645u;    // largest output - smallest output

struct MinStdEngine {
    std::uint32_t state = 1; // always in [1, MinStdModulus - 1]
};

// state = value mod (2^31 - 1), or 1 where that remainder is 0.
void seed(MinStdEngine& engine, std::uint32_t value);

// Advances one step and returns the new state, in [1, 2^31 - 2].
inline std::uint32_t next(MinStdEngine& engine) {
    engine.state = static_cast<std::uint32_t>(std::uint64_t{engine.state} * MinStdMultiplier % MinStdModulus);
    return engine.state;
}

// Uniform in [0, upper], for every 32-bit upper; draws again on rejection.
std::uint32_t uniformIndex(MinStdEngine& engine, std::uint32_t upper);

// Uniform in [low, high] in single precision (high only for the 62 largest
// outputs); low < high. Advances the engine exactly once.
float uniformFloat(MinStdEngine& engine, float low, float high);
