// One generation: its working memory, the phases that prepare it, and the
// placement loop over it. The run (run/run.h) calls the phases in turn and
// prints between them; tests and benchmarks call them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/canvas.h"
#include "common/types.h"
#include "placement/placement_copy.h"
#include "placement/step.h"
#include "random/min_std.h"
#include "random/side_order.h"

namespace huespiral {

// All working memory of a generation, which the run's phases and the
// placement steps work on.
struct Generation {
    std::uint32_t channelSize = 0;
    Canvas canvas;
    ValueList colourList; // PackedColour values; only the seeds' colours from paintSeeds to sortLists
    KeyedList pixelOrder; // pixel index values; keys (visiting keys) from buildLists to sortLists
    MinStdEngine engine;
    SideOrderSource sides; // the side-order numbers of the neighbour search
    // Whether each step asks the cache for the next step's whole
    // neighbourhood (not only its square's canvas rows), every request into
    // the second level, and the loop plans each step two steps ahead of its
    // choice instead of one; neighbourhoodPrefetchPays(size) by default.
    bool prefetchNeighbourhoods = false;
    // The copy of the placement code the steps run; fastestPlacementCopy()
    // by default.
    const PlacementCopy* copy = nullptr;
};

// True where asking the cache for each next step's whole neighbourhood,
// making every request into the second level and planning two steps ahead
// make the placement loop faster than asking for its square's canvas rows
// only, into the first, one step ahead: on canvases far larger than the
// processor's caches. Below that the extra work costs more than the waiting
// it hides, and the lines are mostly in the caches already.
bool neighbourhoodPrefetchPays(ImageSize size);

// True when `size` can be painted: more pixels than seeds, and no more than
// the largest palette holds.
bool supportedSize(ImageSize size);

// The phases, in their order. First a generation with nothing built: a
// zeroed canvas of `size`, its channel size, the engine seeded with
// seedValue and the side order from `sides`. supportedSize(size).
Generation startGeneration(ImageSize size, std::uint32_t seedValue, SideOrderSource sides);

// The PixelOrder (drawing the visiting keys); the ColourList is made whole
// only by sortLists.
void buildLists(Generation& generation);

// The seed pixels painted, their pixels moved to the front of the pixel
// order, their colours drawn as from the whole colour list and made the
// colour list; after buildLists.
void paintSeeds(Generation& generation);

// The pixel order sorted from SeedPixelCount on and its keys dropped, then
// the colour list completed behind the seeds' colours in its sorted order;
// afterwards neither keeps keys. After paintSeeds.
void sortLists(Generation& generation);

// All four phases: a generation ready for its first placement step.
Generation prepareGeneration(ImageSize size, std::uint32_t seedValue, SideOrderSource sides);

// The placement loop over a prepared generation, in generation.copy: the
// steps at positions from to to - 1 in order, calling hooks.before ahead of
// each and hooks.after once it is done. SeedPixelCount <= from <= to <=
// pixelOrder.size(), and nothing else paints the canvas meanwhile.
void placeSteps(Generation& generation, std::size_t from, std::size_t to, const StepHooks& hooks = {});

// The same loop calling before(position) ahead of each step and
// after(placedPixel) once it is done, through one pair of hooks.
template <class Before, class After>
void placeSteps(Generation& generation, std::size_t from, std::size_t to, Before&& before, After&& after) {
    struct Callbacks {
        Before& before;
        After& after;
    } callbacks{before, after};
    const StepHooks hooks{&callbacks,
                          [](void* context, std::size_t position) {
                              static_cast<Callbacks*>(context)->before(position);
                          },
                          [](void* context, const PlacedPixel& placed) {
                              static_cast<Callbacks*>(context)->after(placed);
                          }};
    placeSteps(generation, from, to, hooks);
}

} // namespace huespiral
