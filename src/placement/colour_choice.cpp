#include "placement/colour_choice.h"

#include <algorithm>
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

PackedColour chooseColour(const NeighbourSample& sample, std::vector<KeyedEntry>& colourList, std::size_t colourFront,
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

    float bestDistance = StartDistance;
    std::int32_t bestPosition = estimate;
    std::uint32_t offset = 0; // wrapping two's complement, never signed overflow
    for (std::uint32_t probe = 0; probe < DistinctProbes; ++probe) {
        const std::int64_t sum = std::int64_t{estimate} + static_cast<std::int32_t>(offset);
        const auto p = static_cast<std::int32_t>((sum % count + count) % count);
        const float distance = chebyshev(red, green, blue, remaining[p].value);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestPosition = p;
        }
        offset = 1u - 2u * offset;
        if (bestDistance <= AcceptDistance) {
            break;
        }
    }
    if (bestDistance <= AcceptDistance) {
        ++counters.acceptedChoices;
    }
    std::swap(remaining[bestPosition], remaining[0]);
    return remaining[0].value;
}
