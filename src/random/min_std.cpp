#include "random/min_std.h"

namespace huespiral {

void seed(MinStdEngine& engine, std::uint32_t value) {
    const std::uint32_t remainder = value % MinStdModulus;
    engine.state = remainder == 0 ? 1 : remainder;
}

std::uint32_t jumpState(std::uint32_t state, std::int64_t steps) {
    HUESPIRAL_ASSERT(state >= 1 && state < MinStdModulus);
    // 16807 is a primitive root of 2^31 - 1: its powers repeat with period
    // 2^31 - 2, so going back n steps is going forward period - n.
    constexpr std::int64_t period = MinStdModulus - 1;
    auto exponent = static_cast<std::uint64_t>(((steps % period) + period) % period);
    std::uint32_t factor = 1;
    std::uint32_t power = MinStdMultiplier;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1) {
            factor = multiplyModulo(factor, power);
        }
        power = multiplyModulo(power, power);
    }
    return multiplyModulo(state, factor);
}

std::uint32_t uniformIndex(MinStdEngine& engine, std::uint32_t upper) {
    if (upper < MinStdSpan) {
        // Scale down: every result owns exactly `scale` accepted values of v,
        // the values at and above `limit` are drawn again.
        const std::uint32_t buckets = upper + 1;
        const std::uint32_t scale = MinStdSpan / buckets;
        const std::uint32_t limit = buckets * scale;
        std::uint32_t v = 0;
        do {
            v = next(engine) - 1;
        } while (v >= limit);
        return v / scale;
    }
    if (upper == MinStdSpan) {
        return next(engine) - 1;
    }
    // Scale up: a high digit in base (span + 1) by the first case, then the
    // low digit; sums beyond upper are drawn again.
    const std::uint32_t high = upper / (MinStdSpan + 1);
    std::uint64_t sum = 0;
    do {
        const std::uint64_t base = std::uint64_t{MinStdSpan + 1} * uniformIndex(engine, high);
        sum = base + (next(engine) - 1);
    } while (sum > upper);
    return static_cast<std::uint32_t>(sum);
}

} // namespace huespiral
