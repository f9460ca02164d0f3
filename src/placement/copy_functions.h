// The functions that each copy of the placement code defines, declared in
// the namespace of the copy being compiled. The build compiles
// neighbours.cpp, colour_choice.cpp and step.cpp once for each copy, with
// HUESPIRAL_COPY naming its namespace (baseline, and wide where the target
// is x86-64, with the wider instructions enabled): a call among them finds
// the declaration here, in its own copy, so a step of the wide copy never
// calls into the baseline one (where the program's entry point of the same
// name is found too, the call is ambiguous and does not compile). Only
// those three sources include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cache_requests.h"
#include "common/canvas.h"
#include "common/types.h"
#include "placement/colour_choice.h"
#include "placement/neighbours.h"
#include "placement/placement_copy.h"
#include "placement/step.h"
#include "random/min_std.h"
#include "random/side_order.h"

#if !defined(HUESPIRAL_COPY) || !defined(HUESPIRAL_COPY_WIDE)
#error "the build names the copy being compiled: HUESPIRAL_COPY and HUESPIRAL_COPY_WIDE"
#endif

namespace huespiral {

struct Generation;

namespace HUESPIRAL_COPY {

// The search of sampleNeighbours from its side-order numbers: ring r's
// three are numbers 3 (r - 1) to 3 (r - 1) + 2 of the block, which holds
// SearchSideNumbers of them; it reads searchSideNumbers(sample.ring).
NeighbourSample searchAround(const Canvas& canvas, std::uint32_t pixel, SideNumberBlock numbers);

// sampleNeighbours and chooseColour (neighbours.h, colour_choice.h) in this copy.
NeighbourSample sampleNeighbours(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides);
ColourChoice chooseColour(const NeighbourSample& sample, ValueList& colourList, std::size_t colourFront,
                          MinStdEngine& engine);

// planChoice (colour_choice.h) in this copy, and the choice from its plan.
// Named apart from planChoice: the program's planChoice, found through the
// arguments' namespace, would make the call ambiguous.
// Its positions come from `kept` where that is not null (brought to count;
// see probePositions), else by division.
void planProbes(const NeighbourSample& sample, const PackedColour* remaining, std::uint32_t count, CacheLevel level,
                ProbeResidues* kept, ProbePlan& plan);
// probePositions (colour_choice.h) in this copy.
void probePositions(ProbeResidues& kept, std::uint32_t count, std::int32_t estimate, std::uint32_t* positions);
ColourChoice finishChoice(const ProbePlan& plan, ValueList& colourList, std::size_t colourFront, MinStdEngine& engine);

// placeSteps (generation.h) in this copy.
void placeSteps(Generation& generation, std::size_t from, std::size_t to, const StepHooks& hooks);

// This copy's entry in placementCopies().
extern const PlacementCopy Copy;

} // namespace HUESPIRAL_COPY
} // namespace huespiral
