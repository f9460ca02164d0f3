// The copies of the placement code and the one the program runs. The step
// loop, the neighbour search and the colour choice are compiled once for
// every processor and, on x86-64, once more with AVX2, BMI1, BMI2 and
// POPCNT enabled, which do the same operations in fewer instructions
// (three-operand forms, and bit counts and shifts of their own). Both
// copies compute the same integers and the same roundings: no fused
// multiply-add is among the extensions, so every picture is the same
// whichever copy paints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/canvas.h"
#include "common/types.h"
#include "placement/colour_choice.h"
#include "placement/neighbours.h"
#include "placement/step.h"
#include "random/min_std.h"
#include "random/side_order.h"

namespace huespiral {

struct Generation;

// One copy's entry points.
struct PlacementCopy {
    const char* name = "";         // "baseline" or "wide"
    bool wideInstructions = false; // runs only where wideInstructionsRun()
    // placeSteps of placement/generation.h.
    void (*placeSteps)(Generation& generation, std::size_t from, std::size_t to, const StepHooks& hooks) = nullptr;
    // sampleNeighbours of placement/neighbours.h.
    NeighbourSample (*sampleNeighbours)(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides) = nullptr;
    // chooseColour of placement/colour_choice.h.
    ColourChoice (*chooseColour)(const NeighbourSample& sample, ValueList& colourList, std::size_t colourFront,
                                 MinStdEngine& engine) = nullptr;
    // probePositions of placement/colour_choice.h.
    void (*probePositions)(ProbeResidues& kept, std::uint32_t count, std::int32_t estimate,
                           std::uint32_t* positions) = nullptr;
};

// Every copy built into the program, the baseline one first.
std::span<const PlacementCopy* const> placementCopies();

// True where this processor runs `copy`.
bool copyRuns(const PlacementCopy& copy);

// The last copy of placementCopies() that this processor runs, found once,
// on the first call.
const PlacementCopy& fastestPlacementCopy();

} // namespace huespiral
