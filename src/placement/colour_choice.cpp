#include "placement/colour_choice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "common/assert.h"
#include "common/bit_cast.h"
#include "placement/copy_functions.h"
#include "placement/hue_fraction.h"

// Compiled once for each copy of the placement code (placement/copy_functions.h).
namespace huespiral::HUESPIRAL_COPY {
namespace {

// The offset D becomes 1 - 2D in wrapping 32-bit arithmetic. From the 33rd
// probe on it wraps to itself, so those probes revisit the 33rd position and
// can never beat it: ProbeLimit probes choose exactly what the first
// DistinctProbes choose.
static_assert(ProbeLimit >= DistinctProbes, "fewer probes than 33 would need the limit checked");
static_assert(EarlyProbes <= DistinctProbes);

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

// Four probes at a time. The compiler's vector extensions give SIMD code on
// any target (or plain code where there is none), from one portable form; every lane does the same
// single-precision operations as the scalar formula, so the results are the
// same to the bit.
constexpr std::uint32_t Lanes = ProbeLanes;
using Floats = float __attribute__((vector_size(Lanes * sizeof(float))));
using Words = std::uint32_t __attribute__((vector_size(Lanes * sizeof(std::uint32_t))));
using Integers =
    std::int32_t __attribute__((vector_size(Lanes * sizeof(std::int32_t)))); // converts to float in one instruction
static_assert(sizeof(Floats) / sizeof(float) == Lanes && sizeof(Words) == sizeof(Floats) &&
              sizeof(Integers) == sizeof(Floats));
// The 33 probes padded to whole vectors (PlannedProbes) with copies of the
// 33rd, which, like the probes after it, revisit its position and cannot
// change the choice.
constexpr std::uint32_t Vectors = PlannedProbes / Lanes;

using Doubles = double __attribute__((vector_size(2 * sizeof(double))));
using Longs = std::int64_t __attribute__((vector_size(2 * sizeof(std::int64_t))));
using PositionPair = std::int32_t __attribute__((vector_size(2 * sizeof(std::int32_t))));
static_assert(sizeof(Doubles) == sizeof(Longs));

// The probe offsets padded with copies of the 33rd, as whole numbers for the
// near probes and as doubles for the far ones.
struct PaddedOffsets {
    std::int32_t whole[PlannedProbes] = {};
    double real[PlannedProbes] = {};
};
constexpr PaddedOffsets makePaddedOffsets() {
    PaddedOffsets padded;
    for (std::uint32_t probe = 0; probe < PlannedProbes; ++probe) {
        padded.whole[probe] = ProbeOffsets[std::min(probe, DistinctProbes - 1)];
        padded.real[probe] = static_cast<double>(padded.whole[probe]);
    }
    return padded;
}
alignas(16) constexpr PaddedOffsets Offsets = makePaddedOffsets();

// Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51
// to the nearest whole number (in the default rounding mode, which the
// program never changes; without -ffast-math the compiler keeps both steps).
constexpr double RoundingShift = 6755399441055744.0;

inline Floats absolute(Floats value) { return bitCast<Floats>(bitCast<Words>(value) & 0x7fffffffu); }

// Bit L set where lane L of a comparison's result is true: one instruction
// where the target has it.
inline std::uint32_t laneBits(Integers comparison) {
#if defined(__SSE__)
    return static_cast<std::uint32_t>(_mm_movemask_ps(bitCast<__m128>(comparison)));
#else
    std::uint32_t bits = 0;
    for (std::uint32_t lane = 0; lane < Lanes; ++lane) {
        bits |= (comparison[lane] != 0 ? 1u : 0u) << lane;
    }
    return bits;
#endif
}

inline Floats larger(Floats a, Floats b) { return a < b ? b : a; }  // std::max lane by lane
inline Floats smaller(Floats a, Floats b) { return b < a ? b : a; } // std::min lane by lane

// The Chebyshev distances of four packed colours from the average.
inline Floats chebyshev(Floats red, Floats green, Floats blue, Words colours) {
    const Floats r = __builtin_convertvector(bitCast<Integers>(colours & 0xffu), Floats);
    const Floats g = __builtin_convertvector(bitCast<Integers>((colours >> 8) & 0xffu), Floats);
    const Floats b = __builtin_convertvector(bitCast<Integers>(colours >> 16), Floats);
    return larger(absolute(red - r), larger(absolute(green - g), absolute(blue - b)));
}

// estimatedPosition (colour_choice.h), inlined into the plan.
inline std::int32_t estimatedPosition(float averageRed, float averageGreen, float averageBlue, std::int32_t count) {
    HUESPIRAL_ASSERT(count >= 1);
    const HueArguments hue = hueArguments(averageRed, averageGreen, averageBlue);
    return huePosition(hue.y, hue.x, count);
}

// The two halves of a choice, written once and inlined into each caller: the
// whole choice keeps the plan in its own stack frame. The plan asks the
// cache, into `level`, for its first `asked` probes.
[[gnu::always_inline]] inline void makePlan(const NeighbourSample& sample, const PackedColour* remaining,
                                            std::uint32_t count32, std::uint32_t asked, CacheLevel level,
                                            ProbePlan& plan) {
    HUESPIRAL_ASSERT(count32 >= 1 && asked <= DistinctProbes);
    plan.found = false;
    if (!sample.found) {
        return;
    }
    plan.found = true;
    const auto count = static_cast<std::int32_t>(count32);
    plan.averageRed = sample.redSum / static_cast<float>(NeighbourCount);
    plan.averageGreen = sample.greenSum / static_cast<float>(NeighbourCount);
    plan.averageBlue = sample.blueSum / static_cast<float>(NeighbourCount);
    const std::int32_t estimate = estimatedPosition(plan.averageRed, plan.averageGreen, plan.averageBlue, count);
    // Positions of the probes: (E + D) mod count, four or two at a time. For
    // the near probes, whose |D| is below count, the sum is in range or one
    // count away. For the far ones, x = E + D (|x| < 2^31) is divided in
    // double: q, x / count rounded to the nearest whole number, is off by at
    // most 1/2 + 2^-20 (x and the reciprocal are exact to 2^-52 relative), so
    // x - q count, exact in double, lies within (-count, count) and one
    // correction puts it in [0, count).
    // The probes whose offset lies within (-count, count): |D_k| is close to
    // 2^k / 3, so their number is close to the bit width of 3 count.
    auto isNear = [&](std::uint32_t probe) { return ProbeOffsets[probe] < count && ProbeOffsets[probe] > -count; };
    std::uint32_t near =
        std::min(static_cast<std::uint32_t>(std::bit_width(3 * std::uint64_t{count32})), DistinctProbes);
    while (near > 0 && !isNear(near - 1)) {
        --near;
    }
    while (near < DistinctProbes && isNear(near)) {
        ++near;
    }
    std::array<std::uint32_t, PlannedProbes>& positions = plan.positions;
    // Lanes past the near probes get sums that the far probes overwrite
    // (E < 2^24 and |D| < 1.5 * 2^30, so no sum overflows).
    const Integers estimates = {estimate, estimate, estimate, estimate};
    const Integers counts = {count, count, count, count};
    for (std::uint32_t first = 0; first < near; first += Lanes) {
        Integers p;
        std::memcpy(&p, Offsets.whole + first, sizeof p);
        p += estimates;
        p += (p < 0) & counts;
        p -= (p >= counts) & counts;
        std::memcpy(positions.data() + first, &p, sizeof p);
    }
    const double modulusReal = static_cast<double>(count);
    const Doubles moduli = {modulusReal, modulusReal};
    const Doubles reciprocals = {1.0 / modulusReal, 1.0 / modulusReal};
    const Doubles estimatesReal = {static_cast<double>(estimate), static_cast<double>(estimate)};
    const Doubles shift = {RoundingShift, RoundingShift};
    const Doubles zero = {0.0, 0.0};
    for (std::uint32_t first = near; first < DistinctProbes; first += 2) {
        Doubles x;
        std::memcpy(&x, Offsets.real + first, sizeof x);
        x += estimatesReal;
        const Doubles quotient = (x * reciprocals + shift) - shift;
        Doubles remainder = x - quotient * moduli;
        remainder += bitCast<Doubles>(bitCast<Longs>(moduli) & (remainder < zero));
        // The second of a pair past the 33rd probe lands in the padding, which is written below.
        // Both are converted at once (each in [0, count), below 2^31).
        const PositionPair pair = __builtin_convertvector(remainder, PositionPair);
        std::memcpy(positions.data() + first, &pair, sizeof pair);
    }
    // The positions are asked of the cache together: beyond the first few
    // probes they lie far apart in the list, and their misses then overlap
    // instead of queueing.
    askProbes(positions.data(), remaining, 0, asked, level);
    for (std::uint32_t probe = DistinctProbes; probe < PlannedProbes; ++probe) {
        positions[probe] = positions[DistinctProbes - 1];
    }
}

[[gnu::always_inline]] inline ColourChoice choose(const ProbePlan& plan, ValueList& colourList, std::size_t colourFront,
                                                  MinStdEngine& engine) {
    HUESPIRAL_ASSERT(colourFront < colourList.size());
    PackedColour* remaining = colourList.data() + colourFront;
    if (!plan.found) {
        const auto count = static_cast<std::uint32_t>(colourList.size() - colourFront);
        const std::uint32_t r = uniformIndex(engine, count - 1);
        std::swap(remaining[0], remaining[r]);
        return {remaining[0], ChoiceKind::Random};
    }
    const float averageRed = plan.averageRed;
    const float averageGreen = plan.averageGreen;
    const float averageBlue = plan.averageBlue;
    const std::array<std::uint32_t, PlannedProbes>& positions = plan.positions;
    // All distances at once, then the probe the sequential search stops at:
    // the first within AcceptDistance, which ends the probing, or else the
    // earliest of the closest.
    const Floats red = {averageRed, averageRed, averageRed, averageRed};
    const Floats green = {averageGreen, averageGreen, averageGreen, averageGreen};
    const Floats blue = {averageBlue, averageBlue, averageBlue, averageBlue};
    std::array<Floats, Vectors> distances; // every one written below
#pragma GCC unroll Vectors
    for (std::uint32_t v = 0; v < Vectors; ++v) {
        const std::uint32_t* at = positions.data() + Lanes * v;
        const Words colours = {remaining[at[0]], remaining[at[1]], remaining[at[2]], remaining[at[3]]};
        distances[v] = chebyshev(red, green, blue, colours);
    }
    // The smallest distance by a tree, four comparisons deep rather than
    // eight in a chain: the choice, and so the next exchange, waits on it.
    // No distance is NaN or -0.0, so the order of the comparisons cannot
    // change the result.
    static_assert(Vectors == 9);
    const Floats lowest =
        smaller(smaller(smaller(smaller(distances[0], distances[1]), smaller(distances[2], distances[3])),
                        smaller(smaller(distances[4], distances[5]), smaller(distances[6], distances[7]))),
                distances[8]);
    const float closest = std::min(std::min(lowest[0], lowest[1]), std::min(lowest[2], lowest[3]));
    // Within AcceptDistance: the first probe that is; otherwise the first
    // at the closest distance. Either exists among the 33. Nothing is closer
    // than the closest, so both are the first probe at most `threshold` away.
    const bool accepted = closest <= AcceptDistance;
    const float threshold = accepted ? AcceptDistance : closest;
    // The first probe within the threshold, found without a loop whose end
    // the processor keeps guessing wrong: bit p of one word for probe p,
    // four bits from each vector, and a last bit past every probe.
    const Floats limit = {threshold, threshold, threshold, threshold};
    std::uint64_t within = std::uint64_t{1} << PlannedProbes;
#pragma GCC unroll Vectors
    for (std::uint32_t v = 0; v < Vectors; ++v) {
        within |= std::uint64_t{laneBits(distances[v] <= limit)} << (Lanes * v);
    }
    const auto chosen = static_cast<std::uint32_t>(std::countr_zero(within));
    const std::uint32_t bestPosition = positions[chosen];
    std::swap(remaining[0], remaining[bestPosition]);
    return {remaining[0], accepted ? ChoiceKind::Accepted : ChoiceKind::Closest};
}

} // namespace

void planProbes(const NeighbourSample& sample, const PackedColour* remaining, std::uint32_t count, CacheLevel level,
                ProbePlan& plan) {
    makePlan(sample, remaining, count, EarlyProbes, level, plan);
}

ColourChoice finishChoice(const ProbePlan& plan, ValueList& colourList, std::size_t colourFront, MinStdEngine& engine) {
    return choose(plan, colourList, colourFront, engine);
}

ColourChoice chooseColour(const NeighbourSample& sample, ValueList& colourList, std::size_t colourFront,
                          MinStdEngine& engine) {
    HUESPIRAL_ASSERT(colourFront < colourList.size());
    const auto count = static_cast<std::uint32_t>(colourList.size() - colourFront);
    ProbePlan plan;
    makePlan(sample, colourList.data() + colourFront, count, DistinctProbes, CacheLevel::First, plan);
    return choose(plan, colourList, colourFront, engine);
}

} // namespace huespiral::HUESPIRAL_COPY

// The program's own entry points are the baseline copy's.
#if !HUESPIRAL_COPY_WIDE
namespace huespiral {

std::int32_t estimatedPosition(float averageRed, float averageGreen, float averageBlue, std::int32_t count) {
    return baseline::estimatedPosition(averageRed, averageGreen, averageBlue, count);
}

ColourChoice chooseColour(const NeighbourSample& sample, ValueList& colourList, std::size_t colourFront,
                          MinStdEngine& engine) {
    return baseline::chooseColour(sample, colourList, colourFront, engine);
}

void planChoice(const NeighbourSample& sample, const PackedColour* remaining, std::uint32_t count, CacheLevel level,
                ProbePlan& plan) {
    baseline::planProbes(sample, remaining, count, level, plan);
}

} // namespace huespiral
#endif
