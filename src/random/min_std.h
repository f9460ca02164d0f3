// The run's seeded pseudo-random engine (Park-Miller minimal standard) and
// the two kinds of draw made from it.
#pragma once

#include <cstdint>

#include "common/assert.h"

namespace huespiral {

constexpr std::uint32_t MinStdModulus = 2147483647u; // 2^31 - 1
constexpr std::uint32_t MinStdMultiplier = 16807u;
constexpr std::uint32_t MinStdSpan = 2147483645u; // largest output - smallest output

struct MinStdEngine {
    std::uint32_t state = 1; // always in [1, MinStdModulus - 1]
};

// state = value mod (2^31 - 1), or 1 where that remainder is 0.
void seed(MinStdEngine& engine, std::uint32_t value);

// Advances one step and returns the new state, in [1, 2^31 - 2].
inline std::uint32_t next(MinStdEngine& engine) {
    // 16807 * state mod (2^31 - 1) without a division: 2^31 is 1 modulo
    // 2^31 - 1, so the high part of the product folds onto the low part.
    const std::uint64_t product = std::uint64_t{engine.state} * MinStdMultiplier;
    std::uint32_t folded = static_cast<std::uint32_t>((product & MinStdModulus) + (product >> 31));
    folded = folded >= MinStdModulus ? folded - MinStdModulus : folded;
    engine.state = folded;
    return folded;
}

// a * b mod (2^31 - 1), in 64-bit products; a, b < 2^31 - 1.
inline std::uint32_t multiplyModulo(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>(std::uint64_t{a} * b % MinStdModulus);
}

// The state `steps` engine steps after `state`, before it where steps is
// negative: one multiplication by 16807^steps, whose powers repeat every
// 2^31 - 2 steps. 1 <= state <= 2^31 - 2.
std::uint32_t jumpState(std::uint32_t state, std::int64_t steps);

// Uniform in [0, upper], for every 32-bit upper; draws again on rejection.
std::uint32_t uniformIndex(MinStdEngine& engine, std::uint32_t upper);

// Uniform in [low, high] in single precision (high only for the 62 largest
// outputs); low < high. Advances the engine exactly once.
inline float uniformFloat(MinStdEngine& engine, float low, float high) {
    HUESPIRAL_ASSERT(low < high);
    const std::uint32_t x = next(engine);
    // (x - 1) rounds to single first; the power-of-two scale is then exact.
    const float unit = static_cast<float>(x - 1) * 0x1p-31f;
    const float width = high - low;
    const float scaled = unit * width;
    return scaled + low;
}

} // namespace huespiral
