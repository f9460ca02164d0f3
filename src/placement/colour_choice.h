// The choice of each visited pixel's colour among the remaining colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/cache_requests.h"
#include "common/types.h"
#include "placement/neighbours.h"
#include "random/min_std.h"

namespace huespiral {

// Where the hue of the neighbours' average colour (averageRed, averageGreen,
// averageBlue: channel units, 0 to 255) is expected among `count` colours
// sorted by hue: in [0, count - 1]; count >= 1.
std::int32_t estimatedPosition(float averageRed, float averageGreen, float averageBlue, std::int32_t count);

// How a colour was chosen. A whole word: as a byte, the step's result was
// put together in memory, the byte stored and read back as part of a wider
// load, which waits for the store to complete instead of taking its value.
enum class ChoiceKind : std::uint32_t {
    Random,   // the neighbour search gave up: a remaining colour drawn at random
    Accepted, // the first probe within AcceptDistance of the average
    Closest,  // no probe within AcceptDistance: the earliest of the closest probed
};

struct ColourChoice {
    PackedColour colour = 0;
    ChoiceKind kind = ChoiceKind::Random;
};

// Moves the chosen colour to colourList[colourFront] (by exchange with the
// entry there) and returns it with the
// way it was chosen. Found: the first of up to ProbeLimit probes around the
// estimated position within AcceptDistance of the average, else the earliest
// closest probe; the engine is not touched. Not found: exactly one
// uniformIndex draw over the remaining colours. In the code every processor
// runs (placement/placement_copy.h holds every copy). colourFront <
// colourList.size(): at least one colour remains.
ColourChoice chooseColour(const NeighbourSample& sample, ValueList& colourList, std::size_t colourFront,
                          MinStdEngine& engine);

// The probes of one choice, known before any colour is read: the distinct
// probe positions (padded with copies of the last to whole groups of four)
// among the remaining colours, and the average they are measured against.
// They depend only on the sample and the number of remaining colours, so
// they can be made, and their memory asked of the cache, before the step
// before this one has chosen; the colours are read when the choice is
// finished.
//
// The probe offsets repeat from the 33rd probe on, so the first 33 choose
// what all ProbeLimit probes would; the plan forms the positions four at a
// time, so it holds them padded to 36.
constexpr std::uint32_t DistinctProbes = 33;
constexpr std::uint32_t ProbeLanes = 4;
constexpr std::uint32_t PlannedProbes = (DistinctProbes + ProbeLanes - 1) / ProbeLanes * ProbeLanes;
static_assert(PlannedProbes == 36);
struct ProbePlan {
    bool found = false; // false: the choice is a random draw
    float averageRed = 0.0f;
    float averageGreen = 0.0f;
    float averageBlue = 0.0f;
    std::array<std::uint32_t, PlannedProbes> positions; // indexes into the remaining colours; set when found
};

// The probe offsets' residues modulo a number of colours, kept by the loop
// from one plan to the next: the number of remaining colours changes by one
// from a plan to the next (down a step, or up for a step planned again), and
// the residues follow it in an add and one correction each, where working a
// position out afresh takes a division. Padded, like the plan's positions,
// with copies of the 33rd probe's, to whole groups of eight.
constexpr std::uint32_t ResidueSlots = (DistinctProbes + 7) / 8 * 8;
static_assert(ResidueSlots >= PlannedProbes);
struct ProbeResidues {
    std::uint32_t count = 0;                                        // what they are modulo; 0: none kept yet
    alignas(32) std::array<std::int32_t, ResidueSlots> residues{};  // D_k mod count, in [0, count)
    alignas(32) std::array<std::int32_t, ResidueSlots> quotients{}; // D_k / count rounded down
};

// The smallest count whose residues are kept: below it a quotient (up to
// 1.5 * 2^30 / count) may be large enough that one correction does not
// settle the residue, and each plan makes its residues afresh by division.
constexpr std::uint32_t KeptResiduesFrom = 40000;

// Writes into positions[0, PlannedProbes) the probe positions (estimate +
// D_k) mod count, with `kept` brought to count first where count >=
// KeptResiduesFrom (by one step from count + 1 or count - 1, else made
// afresh) and untouched below it. count >= 1, 0 <= estimate < count. The
// plan's own arithmetic, for the tests.
void probePositions(ProbeResidues& kept, std::uint32_t count, std::int32_t estimate, std::uint32_t* positions);

// Writes into `plan` the plan of a choice among `count` remaining colours
// that start at `remaining`; count >= 1. It asks the cache, into `level`,
// for the lines of the first EarlyProbes probes, and askLaterProbes for
// those of the others, once other work has passed: all 33 misses at once
// are more than the processor keeps in flight, and it would stall on the
// surplus.
//
// The plan is written where the caller keeps it, not returned: copied whole,
// its positions, just stored eight and four at a time, would be read back in
// wider pieces than they were written, which the processor cannot pass on
// from its stores.
//
// In the code every processor runs, as chooseColour is; each copy's loop
// calls its own.
constexpr std::uint32_t EarlyProbes = 16;
void planChoice(const NeighbourSample& sample, const PackedColour* remaining, std::uint32_t count, CacheLevel level,
                ProbePlan& plan);

// Asks the cache, into `level`, for the lines of probes first to last - 1
// of `positions`. Always inlined, as askCache is.
[[gnu::always_inline]] inline void askProbes(const std::uint32_t* positions, const PackedColour* remaining,
                                             std::uint32_t first, std::uint32_t last, CacheLevel level) {
    // Unrolled whole: never more than the distinct probes are asked for.
    if (level == CacheLevel::Second) {
#pragma GCC unroll DistinctProbes
        for (std::uint32_t probe = first; probe < last; ++probe) {
            askCache<CacheLevel::Second>(&remaining[positions[probe]]);
        }
    } else {
#pragma GCC unroll DistinctProbes
        for (std::uint32_t probe = first; probe < last; ++probe) {
            askCache<CacheLevel::First>(&remaining[positions[probe]]);
        }
    }
}

[[gnu::always_inline]] inline void askLaterProbes(const ProbePlan& plan, const PackedColour* remaining,
                                                  CacheLevel level) {
    if (plan.found) {
        askProbes(plan.positions.data(), remaining, EarlyProbes, DistinctProbes, level);
    }
}

} // namespace huespiral
