// One generation: its working memory, the phases that prepare it, and the
// placement loop over it. The run (run/run.h) calls the phases in turn and
// prints between them; tests and benchmarks call them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/canvas.h"
#include "common/types.h"
#include "placement/step.h"
#include "random/min_std.h"
#include "random/side_order.h"

namespace huespiral {

// All working memory of a generation.
struct Generation {
    std::uint32_t channelSize = 0;
    Canvas canvas;
    ValueList colourList; // PackedColour values
    KeyedList pixelOrder; // pixel index values; keys (visiting keys) from buildLists to sortLists
    MinStdEngine engine;
    SideOrderSource sides; // the side-order numbers of the neighbour search
    // Whether each step asks the cache for the next step's whole
    // neighbourhood (not only its square's canvas rows), every request into
    // the second level; neighbourhoodPrefetchPays(size) by default.
    bool prefetchNeighbourhoods = false;
    // Whether the placement steps run the code made for wider instructions;
    // wideCodeRuns() by default.
    bool wideCode = false;
};

// True where asking the cache for each next step's whole neighbourhood, and
// making every request into the second level, makes the placement loop
// faster than asking for its square's canvas rows only, into the first: on
// canvases far larger than the processor's caches. Below that the extra
// work costs more than the waiting it hides, and the lines are mostly in
// the caches already.
bool neighbourhoodPrefetchPays(ImageSize size);

// True when `size` can be painted: more pixels than seeds, and no more than
// the largest palette holds.
bool supportedSize(ImageSize size);

// The phases, in their order. First a generation with nothing built: a
// zeroed canvas of `size`, its channel size, the engine seeded with
// seedValue and the side order from `sides`. supportedSize(size).
Generation startGeneration(ImageSize size, std::uint32_t seedValue, SideOrderSource sides);

// The ColourList (values only), then the PixelOrder (drawing the visiting keys).
void buildLists(Generation& generation);

// The seed pixels painted, their pixels and colours moved to the fronts of
// the lists; after buildLists.
void paintSeeds(Generation& generation);

// Both lists sorted from SeedPixelCount on; afterwards neither keeps keys.
// After paintSeeds.
void sortLists(Generation& generation);

// All four phases: a generation ready for its first placement step.
Generation prepareGeneration(ImageSize size, std::uint32_t seedValue, SideOrderSource sides);

// The generation's memory as the placement steps see it.
inline Placement placementOf(Generation& generation) {
    return {generation.canvas, generation.pixelOrder.values,      generation.colourList, generation.engine,
            generation.sides,  generation.prefetchNeighbourhoods, generation.wideCode};
}

// The placement loop (placement/step.h) over the generation: the steps at
// positions from to to - 1 in order, calling before(position) ahead of each
// and after(placedPixel) once it is done. On a prepared generation,
// SeedPixelCount <= from <= to <= pixelOrder.size().
template <class Before, class After>
void placeSteps(Generation& generation, std::size_t from, std::size_t to, Before&& before, After&& after) {
    placeSteps(placementOf(generation), from, to, before, after);
}

// The same loop with nothing to do between the steps.
inline void placeSteps(Generation& generation, std::size_t from, std::size_t to) {
    placeSteps(
        generation, from, to, [](std::size_t) {}, [](const PlacedPixel&) {});
}

} // namespace huespiral
