#include "random/min_std.h"

namespace huespiral {

void seed(MinStdEngine& engine, std::uint32_t value) {
    const std::uint32_t remainder = value % MinStdModulus;
    engine.state = remainder == 0 ? 1 : remainder;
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
