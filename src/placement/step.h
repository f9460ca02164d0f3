// The records of the placement loop (placeSteps, placement/generation.h):
// what a step did, and what the loop calls between the steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "placement/colour_choice.h"

namespace huespiral {

// What one placement step did.
struct PlacedPixel {
    std::uint32_t pixel = 0; // index into the canvas
    PackedColour colour = 0; // painted there, and now at colourList[position]
    ChoiceKind kind = ChoiceKind::Random;
};

// What the loop calls between the steps: before(context, position) ahead of
// each step and after(context, placed) once it is done, either left out
// where null. Plain function pointers, so that one compiled loop serves
// every caller.
struct StepHooks {
    void* context = nullptr;
    void (*before)(void* context, std::size_t position) = nullptr;
    void (*after)(void* context, const PlacedPixel& placed) = nullptr;
};

} // namespace huespiral
