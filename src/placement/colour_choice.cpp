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
    const float fraction = hueFraction(hue.y, hue.x);
    return static_cast<std::int32_t>(static_cast<float>(count) * fraction);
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
