#include "placement/colour_choice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if HUESPIRAL_COPY_WIDE
#include <immintrin.h>
#elif defined(__SSE__)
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

// The plan forms its near positions four at a time. The compiler's vector
// extensions give SIMD code on any target (or plain code where there is
// none), from one portable form.
constexpr std::uint32_t Lanes = ProbeLanes;
using Integers = std::int32_t __attribute__((vector_size(Lanes * sizeof(std::int32_t))));
using Floats = float __attribute__((vector_size(Lanes * sizeof(float))));

// The choice measures eight probes at a time in the wide copy (one 256-bit
// vector) and four in the baseline one (SSE2's 128 bits): the first 32
// probes in whole vectors, the 33rd alone in four lanes. Every lane does the
// same single-precision operations as the scalar formula, so the results are
// the same to the bit.
constexpr std::uint32_t ChoiceLanes = HUESPIRAL_COPY_WIDE ? 8 : 4;
using ChoiceIntegers = std::int32_t __attribute__((vector_size(ChoiceLanes * sizeof(std::int32_t))));
using ChoiceFloats = float __attribute__((vector_size(ChoiceLanes * sizeof(float))));
static_assert(sizeof(ChoiceFloats) / sizeof(float) == ChoiceLanes && sizeof(ChoiceIntegers) == sizeof(ChoiceFloats));
constexpr std::uint32_t WholeVectors = (DistinctProbes - 1) / ChoiceLanes;
static_assert(WholeVectors * ChoiceLanes == DistinctProbes - 1 && WholeVectors <= 8 &&
                  std::has_single_bit(WholeVectors),
              "the first 32 probes fill whole vectors, halved into one by a tree");

// Four doubles at a time: one instruction each in the wide copy, two in the
// baseline one.
using Doubles = double __attribute__((vector_size(4 * sizeof(double))));
using Longs = std::int64_t __attribute__((vector_size(4 * sizeof(std::int64_t))));
static_assert(sizeof(Doubles) == sizeof(Longs) && sizeof(Doubles) == 2 * sizeof(Integers));

// The probe offsets as doubles, padded with copies of the 33rd.
constexpr std::array<double, ResidueSlots> makeRealOffsets() {
    std::array<double, ResidueSlots> real{};
    for (std::uint32_t slot = 0; slot < ResidueSlots; ++slot) {
        real[slot] = static_cast<double>(ProbeOffsets[std::min(slot, DistinctProbes - 1)]);
    }
    return real;
}
alignas(32) constexpr std::array<double, ResidueSlots> RealOffsets = makeRealOffsets();

// Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51
// to the nearest whole number (in the default rounding mode, which the
// program never changes; without -ffast-math the compiler keeps both steps).
constexpr double RoundingShift = 6755399441055744.0;

// The helpers below work lane by lane on vectors of either width: Reals
// of floats, Wholes of 32-bit whole numbers of the same width.
template <typename Reals, typename Wholes>
Reals absolute(Reals value) {
    return bitCast<Reals>(bitCast<Wholes>(value) & 0x7fffffff);
}

// std::max and std::min.
template <typename Reals>
Reals larger(Reals a, Reals b) {
    return a < b ? b : a;
}
template <typename Reals>
Reals smaller(Reals a, Reals b) {
    return b < a ? b : a;
}

// Every lane of `Vector` set to `value`, by one broadcast: taking away zero
// leaves every number as it is (in the default rounding mode), so the
// compiler drops the subtraction, where a lane-by-lane fill of four floats
// was compiled into four inserts.
template <typename Vector, typename Value>
Vector everyLane(Value value) {
    return value - Vector{};
}

// The Chebyshev distances of packed colours (their top byte zero) from the
// average, whose channels fill red, green and blue. Signed lanes convert to
// float in one instruction.
template <typename Reals, typename Wholes>
Reals chebyshev(Reals red, Reals green, Reals blue, Wholes colours) {
    const Reals r = __builtin_convertvector(colours & 0xff, Reals);
    const Reals g = __builtin_convertvector((colours >> 8) & 0xff, Reals);
    const Reals b = __builtin_convertvector(colours >> 16, Reals);
    return larger(absolute<Reals, Wholes>(red - r),
                  larger(absolute<Reals, Wholes>(green - g), absolute<Reals, Wholes>(blue - b)));
}

// Bit L set where lane L of a comparison's result is true: one instruction
// where the target has it.
inline std::uint32_t laneBits(ChoiceIntegers comparison) {
#if HUESPIRAL_COPY_WIDE
    return static_cast<std::uint32_t>(_mm256_movemask_ps(bitCast<__m256>(comparison)));
#elif defined(__SSE__)
    return static_cast<std::uint32_t>(_mm_movemask_ps(bitCast<__m128>(comparison)));
#else
    std::uint32_t bits = 0;
    for (std::uint32_t lane = 0; lane < ChoiceLanes; ++lane) {
        bits |= (comparison[lane] != 0 ? 1u : 0u) << lane;
    }
    return bits;
#endif
}

// The colours at the ChoiceLanes positions from `positions` on, one a lane.
inline ChoiceIntegers probedColours(const std::uint32_t* positions, const PackedColour* remaining) {
    const auto colour = [&](std::uint32_t lane) { return static_cast<std::int32_t>(remaining[positions[lane]]); };
#if HUESPIRAL_COPY_WIDE
    return ChoiceIntegers{colour(0), colour(1), colour(2), colour(3), colour(4), colour(5), colour(6), colour(7)};
#else
    return ChoiceIntegers{colour(0), colour(1), colour(2), colour(3)};
#endif
}

// Lane by lane the lowest of the distances, by a tree of pairs, folded into
// four lanes.
inline Floats lowestLanes(std::array<ChoiceFloats, WholeVectors> distances) {
#pragma GCC unroll 4
    for (std::uint32_t width = WholeVectors / 2; width >= 1; width /= 2) {
#pragma GCC unroll 4
        for (std::uint32_t v = 0; v < width; ++v) {
            distances[v] = smaller(distances[v], distances[v + width]);
        }
    }
#if HUESPIRAL_COPY_WIDE
    return smaller(__builtin_shufflevector(distances[0], distances[0], 0, 1, 2, 3),
                   __builtin_shufflevector(distances[0], distances[0], 4, 5, 6, 7));
#else
    return distances[0];
#endif
}

// estimatedPosition (colour_choice.h), inlined into the plan.
inline std::int32_t estimatedPosition(float averageRed, float averageGreen, float averageBlue, std::int32_t count) {
    HUESPIRAL_ASSERT(count >= 1);
    const HueArguments hue = hueArguments(averageRed, averageGreen, averageBlue);
    return huePosition(hue.y, hue.x, count);
}

// The residues are moved eight at a time: one instruction each in the wide
// copy, two in the baseline one.
constexpr std::uint32_t WideLanes = 8;
using WideIntegers = std::int32_t __attribute__((vector_size(WideLanes * sizeof(std::int32_t))));
static_assert(ResidueSlots % WideLanes == 0 && PlannedProbes % WideLanes == Lanes);

// The largest |D_k|, that of the 33rd probe.
constexpr std::int32_t LargestOffset = 1431655765;
static_assert(-ProbeOffsets[DistinctProbes - 1] == LargestOffset);
// From modulus m to c = m -/+ 1, D = q m + r = q c + (r +/- q), and |q| <=
// LargestOffset / m + 1: where that is below c - 1, the moved residue lies
// in (-c, 2c) and one correction settles it.
static_assert(LargestOffset / KeptResiduesFrom + 2 < KeptResiduesFrom, "one correction must settle a residue");

// The residues D_k mod count made afresh into `residues`, and their
// quotients into `quotients` where that is not null, four at a time. Each D is divided in double: q, D / count
// rounded to the nearest whole number, is off by at most 1/2 + 2^-20 (|D| <
// 2^31, and D and the reciprocal are exact to 2^-52 relative), so D - q
// count, exact in double, lies within (-count, count) and one correction puts
// it in [0, count). They depend on the count alone, so this work need not
// wait for the estimate.
inline void makeResidues(std::uint32_t count, std::int32_t* residues, std::int32_t* quotients) {
    const auto modulus = static_cast<double>(count);
    const Doubles moduli = {modulus, modulus, modulus, modulus};
    const Doubles reciprocals = {1.0 / modulus, 1.0 / modulus, 1.0 / modulus, 1.0 / modulus};
    const Doubles shift = {RoundingShift, RoundingShift, RoundingShift, RoundingShift};
    for (std::uint32_t first = 0; first < ResidueSlots; first += 4) {
        Doubles offsets;
        std::memcpy(&offsets, RealOffsets.data() + first, sizeof offsets);
        Doubles quotient = (offsets * reciprocals + shift) - shift;
        Doubles residue = offsets - quotient * moduli;
        const Longs negative = residue < 0.0;
        residue = negative ? residue + moduli : residue;
        const Integers whole = __builtin_convertvector(residue, Integers);
        std::memcpy(residues + first, &whole, sizeof whole);
        if (quotients != nullptr) {
            quotient = negative ? quotient - 1.0 : quotient;
            const Integers wholeQuotient = __builtin_convertvector(quotient, Integers);
            std::memcpy(quotients + first, &wholeQuotient, sizeof wholeQuotient);
        }
    }
}

// kept, for count + 1 (Down) or count - 1, moved to `count`.
template <bool Down>
inline void moveResiduesByOne(ProbeResidues& kept, std::int32_t count) {
    const WideIntegers counts = {count, count, count, count, count, count, count, count};
    for (std::uint32_t first = 0; first < ResidueSlots; first += WideLanes) {
        WideIntegers residues;
        WideIntegers quotients;
        std::memcpy(&residues, kept.residues.data() + first, sizeof residues);
        std::memcpy(&quotients, kept.quotients.data() + first, sizeof quotients);
        residues = Down ? residues + quotients : residues - quotients;
        const WideIntegers over = residues >= counts; // all ones where true
        residues -= over & counts;
        quotients -= over;
        const WideIntegers under = residues < 0;
        residues += under & counts;
        quotients += under;
        std::memcpy(kept.residues.data() + first, &residues, sizeof residues);
        std::memcpy(kept.quotients.data() + first, &quotients, sizeof quotients);
    }
    kept.count = static_cast<std::uint32_t>(count);
}

// kept brought to `count`; count >= KeptResiduesFrom. Kept residues are
// never below it, so a count one away is always a step it can take.
inline void moveResidues(ProbeResidues& kept, std::uint32_t count) {
    HUESPIRAL_ASSERT(count >= KeptResiduesFrom);
    if (kept.count == count) {
        return;
    }
    if (kept.count == count + 1) {
        moveResiduesByOne<true>(kept, static_cast<std::int32_t>(count));
    } else if (kept.count == count - 1) {
        moveResiduesByOne<false>(kept, static_cast<std::int32_t>(count));
    } else {
        makeResidues(count, kept.residues.data(), kept.quotients.data());
        kept.count = count;
    }
}

// The probe positions E + r, less count where that reaches it (E and r both
// in [0, count)), from the residues for count.
inline void positionsFromResidues(const std::int32_t* residues, std::uint32_t count32, std::int32_t estimate,
                                  std::uint32_t* positions) {
    const auto count = static_cast<std::int32_t>(count32);
    const WideIntegers estimates = {estimate, estimate, estimate, estimate, estimate, estimate, estimate, estimate};
    const WideIntegers counts = {count, count, count, count, count, count, count, count};
    std::uint32_t first = 0;
    for (; first + WideLanes <= PlannedProbes; first += WideLanes) {
        WideIntegers p;
        std::memcpy(&p, residues + first, sizeof p);
        p += estimates;
        p -= (p >= counts) & counts;
        std::memcpy(positions + first, &p, sizeof p);
    }
    Integers p;
    std::memcpy(&p, residues + first, sizeof p);
    p += Integers{estimate, estimate, estimate, estimate};
    p -= (p >= Integers{count, count, count, count}) & Integers{count, count, count, count};
    std::memcpy(positions + first, &p, sizeof p);
}

// The positions from `kept`, already brought to count, where that is not
// null and count >= KeptResiduesFrom; else from residues made afresh.
inline void formPositions(const ProbeResidues* kept, std::uint32_t count, std::int32_t estimate,
                          std::uint32_t* positions) {
    if (kept != nullptr && count >= KeptResiduesFrom) {
        positionsFromResidues(kept->residues.data(), count, estimate, positions);
        return;
    }
    alignas(32) std::int32_t residues[ResidueSlots];
    makeResidues(count, residues, nullptr);
    positionsFromResidues(residues, count, estimate, positions);
}

// The two halves of a choice, written once and inlined into each caller: the
// whole choice keeps the plan in its own stack frame. The plan asks the
// cache, into `level`, for its first `asked` probes, and forms its positions
// from `kept` where that is not null and the count is large enough.
[[gnu::always_inline]] inline void makePlan(const NeighbourSample& sample, const PackedColour* remaining,
                                            std::uint32_t count32, std::uint32_t asked, CacheLevel level,
                                            ProbeResidues* kept, ProbePlan& plan) {
    HUESPIRAL_ASSERT(count32 >= 1 && asked <= DistinctProbes);
    // Moved whether or not this step probes, so that the next plan's count
    // is one step away.
    if (kept != nullptr && count32 >= KeptResiduesFrom) {
        moveResidues(*kept, count32);
    }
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
    formPositions(kept, count32, estimate, plan.positions.data());
    // The positions are asked of the cache together: beyond the first few
    // probes they lie far apart in the list, and their misses then overlap
    // instead of queueing.
    askProbes(plan.positions.data(), remaining, 0, asked, level);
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
    const auto red = everyLane<ChoiceFloats>(averageRed);
    const auto green = everyLane<ChoiceFloats>(averageGreen);
    const auto blue = everyLane<ChoiceFloats>(averageBlue);
    std::array<ChoiceFloats, WholeVectors> distances; // every one written below
#pragma GCC unroll 8
    for (std::uint32_t v = 0; v < WholeVectors; ++v) {
        distances[v] = chebyshev(red, green, blue, probedColours(positions.data() + ChoiceLanes * v, remaining));
    }
    const auto lastColour = static_cast<std::int32_t>(remaining[positions[DistinctProbes - 1]]);
    const Floats last = chebyshev(everyLane<Floats>(averageRed), everyLane<Floats>(averageGreen),
                                  everyLane<Floats>(averageBlue), everyLane<Integers>(lastColour));
    // The smallest distance by a tree, three or four comparisons deep rather
    // than a chain: the choice, and so the next exchange, waits on it. No
    // distance is NaN or -0.0, so the order of the comparisons cannot change
    // the result.
    const Floats lowest = smaller(lowestLanes(distances), last);
    const float closest = std::min(std::min(lowest[0], lowest[1]), std::min(lowest[2], lowest[3]));
    // Within AcceptDistance: the first probe that is; otherwise the first
    // at the closest distance. Either exists among the 33. Nothing is closer
    // than the closest, so both are the first probe at most `threshold` away.
    const bool accepted = closest <= AcceptDistance;
    const float threshold = accepted ? AcceptDistance : closest;
    // The first probe within the threshold, found without a loop whose end
    // the processor keeps guessing wrong: bit p of one word for each of the
    // first 32 probes p. Where none of them is within it the 33rd is, and
    // the count of trailing zeros of the empty word is 32, its number.
    const auto limit = everyLane<ChoiceFloats>(threshold);
    std::uint32_t within = 0;
#pragma GCC unroll 8
    for (std::uint32_t v = 0; v < WholeVectors; ++v) {
        within |= laneBits(distances[v] <= limit) << (ChoiceLanes * v);
    }
    const auto chosen = static_cast<std::uint32_t>(std::countr_zero(within));
    const std::uint32_t bestPosition = positions[chosen];
    std::swap(remaining[0], remaining[bestPosition]);
    return {remaining[0], accepted ? ChoiceKind::Accepted : ChoiceKind::Closest};
}

} // namespace

void planProbes(const NeighbourSample& sample, const PackedColour* remaining, std::uint32_t count, CacheLevel level,
                ProbeResidues* kept, ProbePlan& plan) {
    makePlan(sample, remaining, count, EarlyProbes, level, kept, plan);
}

void probePositions(ProbeResidues& kept, std::uint32_t count, std::int32_t estimate, std::uint32_t* positions) {
    HUESPIRAL_ASSERT(count >= 1 && estimate >= 0 && static_cast<std::uint32_t>(estimate) < count);
    if (count >= KeptResiduesFrom) {
        moveResidues(kept, count);
    }
    formPositions(&kept, count, estimate, positions);
}

ColourChoice finishChoice(const ProbePlan& plan, ValueList& colourList, std::size_t colourFront, MinStdEngine& engine) {
    return choose(plan, colourList, colourFront, engine);
}

ColourChoice chooseColour(const NeighbourSample& sample, ValueList& colourList, std::size_t colourFront,
                          MinStdEngine& engine) {
    HUESPIRAL_ASSERT(colourFront < colourList.size());
    const auto count = static_cast<std::uint32_t>(colourList.size() - colourFront);
    ProbePlan plan;
    makePlan(sample, colourList.data() + colourFront, count, DistinctProbes, CacheLevel::First, nullptr, plan);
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
    baseline::planProbes(sample, remaining, count, level, nullptr, plan);
}

void probePositions(ProbeResidues& kept, std::uint32_t count, std::int32_t estimate, std::uint32_t* positions) {
    baseline::probePositions(kept, count, estimate, positions);
}

} // namespace huespiral
#endif
