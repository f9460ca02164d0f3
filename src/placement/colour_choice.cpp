#include "placement/colour_choice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr double Pi = 3.141592653589793;
constexpr double Sqrt3 = 1.7320508075688772;
constexpr double HueDivisor = 2.0001; // keeps the fraction below 1
constexpr float StartDistance = 1000.0f; // above any Chebyshev distance (at most 255)

// The offset D becomes 1 - 2D in wrapping 32-bit arithmetic. From the 33rd
// probe on it wraps to itself, so those probes revisit the 33rd position and
// can never beat it: ProbeLimit probes choose exactly what these 33 choose.
constexpr std::uint32_t DistinctProbes = 33;

// D_k = (1 - (-2)^k) / 3: the offsets of the first 33 probes, formed as the
// wrapping recurrence D = 1 - 2D gives them.
constexpr std::array<std::int32_t, DistinctProbes> makeProbeOffsets() {
    std::array<std::int32_t, DistinctProbes> offsets{};
    std::uint32_t offset = 0;
    for (auto& slot : offsets) {
        slot = static_cast<std::int32_t>(offset);
        offset = 1u - 2u * offset;
    }
    return offsets;
}
constexpr std::array<std::int32_t, DistinctProbes> ProbeOffsets = makeProbeOffsets();
static_assert(ProbeOffsets[31] == 715827883 && ProbeOffsets[32] == -1431655765);
static_assert(static_cast<std::int32_t>(1u - 2u * static_cast<std::uint32_t>(ProbeOffsets[32])) == ProbeOffsets[32],
              "the offset is fixed from the 33rd probe on");

// E + D lies within (-2^31, 2^31): shifted by 2^31 it fits an unsigned
// 32-bit word, whose remainder is then corrected by the shift's own.
constexpr std::int64_t Shift = std::int64_t{1} << 31;

// x mod m for any 32-bit x and m >= 1, given reciprocal = ceil(2^64 / m)
// (Lemire, Kaser and Kurz's multiply-based remainder; m = 1 gives
// reciprocal 0 and the right answer 0).
inline std::uint32_t fastRemainder(std::uint32_t x, std::uint64_t reciprocal, std::uint32_t m) {
    __extension__ using Wide = unsigned __int128;
    const std::uint64_t fraction = reciprocal * x;
    return static_cast<std::uint32_t>((static_cast<Wide>(fraction) * m) >> 64);
}

inline float chebyshev(float red, float green, float blue, PackedColour colour) {
    const float dr = std::fabs(red - static_cast<float>(redOf(colour)));
    const float dg = std::fabs(green - static_cast<float>(greenOf(colour)));
    const float db = std::fabs(blue - static_cast<float>(blueOf(colour)));
    return std::max(dr, std::max(dg, db));
}

} // namespace

std::int32_t estimatedPosition(float averageRed, float averageGreen, float averageBlue, std::int32_t count) {
    const double y = Sqrt3 * static_cast<double>(averageGreen - averageBlue);
    const double x = (2.0 * static_cast<double>(averageRed) - static_cast<double>(averageGreen)) -
                     static_cast<double>(averageBlue);
    const double hue = std::atan2(y, x);
    const auto fraction = static_cast<float>(((hue + Pi) / Pi) / HueDivisor);
    return static_cast<std::int32_t>(static_cast<float>(count) * fraction);
}

PackedColour chooseColour(const NeighbourSample& sample, KeyedList& colourList, std::size_t colourFront,
                          MinStdEngine& engine, RunCounters& counters) {
    KeyedEntry* remaining = colourList.data() + colourFront;
    const auto count = static_cast<std::int32_t>(colourList.size() - colourFront);
    if (!sample.found) {
        const std::uint32_t r = uniformIndex(engine, static_cast<std::uint32_t>(count - 1));
        ++counters.randomChoices;
        std::swap(remaining[r], remaining[0]);
        return remaining[0].value;
    }
    const float red = sample.redSum / static_cast<float>(NeighbourCount);
    const float green = sample.greenSum / static_cast<float>(NeighbourCount);
    const float blue = sample.blueSum / static_cast<float>(NeighbourCount);
    const std::int32_t estimate = estimatedPosition(red, green, blue, count);

    // Positions of the probes: (E + D) mod count. Near E the sum is already
    // in range; the far offsets are reduced with a multiply-based remainder
    // (one division per choice instead of two per probe).
    const auto modulus = static_cast<std::uint32_t>(count);
    const std::uint64_t reciprocal = ~std::uint64_t{0} / modulus + 1;
    const std::uint32_t shiftResidue = fastRemainder(static_cast<std::uint32_t>(Shift), reciprocal, modulus);
    std::array<std::uint32_t, DistinctProbes> positions{};
    std::array<std::uint32_t, DistinctProbes> candidates{};
    for (std::uint32_t probe = 0; probe < DistinctProbes; ++probe) {
        const std::int64_t sum = std::int64_t{estimate} + ProbeOffsets[probe];
        std::uint32_t p = static_cast<std::uint32_t>(sum);
        if (sum < 0 || sum >= count) {
            const std::uint32_t shifted = fastRemainder(static_cast<std::uint32_t>(sum + Shift), reciprocal, modulus);
            p = shifted >= shiftResidue ? shifted - shiftResidue : shifted + modulus - shiftResidue;
        }
        positions[probe] = p;
        // The far probes land anywhere in the list; asking for them all at
        // once lets their cache misses overlap instead of queueing.
        __builtin_prefetch(&remaining[p]);
    }
    for (std::uint32_t probe = 0; probe < DistinctProbes; ++probe) {
        candidates[probe] = remaining[positions[probe]].value;
    }
    // All distances at once (a loop the compiler vectorises), then the probe
    // the sequential search stops at: the first within AcceptDistance, which
    // ends the probing, or else the earliest of the closest.
    std::array<float, DistinctProbes> distances{};
    for (std::uint32_t probe = 0; probe < DistinctProbes; ++probe) {
        distances[probe] = chebyshev(red, green, blue, candidates[probe]);
    }
    float bestDistance = StartDistance;
    std::uint32_t bestPosition = positions[0];
    for (std::uint32_t probe = 0; probe < DistinctProbes; ++probe) {
        if (distances[probe] < bestDistance) {
            bestDistance = distances[probe];
            bestPosition = positions[probe];
            if (bestDistance <= AcceptDistance) {
                break;
            }
        }
    }
    if (bestDistance <= AcceptDistance) {
        ++counters.acceptedChoices;
    }
    std::swap(remaining[bestPosition], remaining[0]);
    return remaining[0].value;
}
