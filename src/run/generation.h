// One generation: its working memory, the phases that prepare it, and the
// placement step. The run (run/run.h) calls the phases in turn and prints
// between them; tests and benchmarks call them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/canvas.h"
#include "common/types.h"
#include "placement/colour_choice.h"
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
    // Whether the placement loop makes each step's search while the step
    // before it waits for its colours (placeSteps). Measured faster at every
    // size from 512 x 512 to 4,096 x 4,096; the loop without it is the plain
    // form that tests compare it with.
    bool lookAhead = true;
    // Whether each step asks the cache for the next step's neighbourhood;
    // neighbourhoodPrefetchPays(size) by default.
    bool prefetchNeighbourhoods = false;
    std::uint64_t searchedAgain = 0; // look-ahead searches made again: the step before painted within their reach
};

// True where asking the cache for each next step's neighbourhood makes the
// placement loop faster: on canvases far larger than the processor's caches.
// Below that its extra work costs more than the waiting it hides.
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

// What one placement step did.
struct PlacedPixel {
    std::uint32_t pixel = 0; // index into the canvas
    PackedColour colour = 0; // painted there, and now at colourList[position]
    ChoiceKind kind = ChoiceKind::Random;
};

// One placement step: samples the pixel at `position` of the PixelOrder,
// chooses its colour into colourList[position] and paints it. The
// steps run in order, from position SeedPixelCount to the last, on a
// prepared generation; nothing else paints the canvas meanwhile.
PlacedPixel placeStep(Generation& generation, std::size_t position);

// A step searched and planned before the step ahead of it has painted.
struct PlannedStep {
    std::uint32_t pixel = 0;
    std::uint32_t ring = 0;    // the last ring its search looked at
    SideOrderMark sidesBefore; // the side-order source's place before its search
    ProbePlan plan;
};

// Searches around the pixel at `position` on the canvas as it is, and plans
// its choice among the colours that will remain once the steps before it are
// done (asking the cache for its first probes). Asks the cache for the next
// step's neighbourhood where generation.prefetchNeighbourhoods.
void planStep(Generation& generation, std::size_t position, PlannedStep& step);

// The step at `position`, from its plan: chooses and paints.
PlacedPixel finishStep(Generation& generation, std::size_t position, const PlannedStep& step);

// True when painting `pixel` may change what a planned step's search found:
// it lies within the last ring the search looked at.
bool disturbs(ImageSize size, std::uint32_t pixel, const PlannedStep& step);

// The placement loop: the steps at positions from to to - 1 in order,
// calling before(position) ahead of each and after(placedPixel) once it is
// done. SeedPixelCount <= from <= to <= pixelOrder.size().
//
// With generation.lookAhead, each step's search and plan are made while the
// step before it still waits for its colours, so that the two steps' memory
// requests overlap. The search is made again, from the same side-order
// numbers, in the rare case that the step before paints within its reach:
// every step chooses exactly what it would have chosen one after the other.
// The next step's later probes are asked of the cache once this step is done,
// so that its misses are spread over the step instead of arriving together.
template <class Before, class After>
void placeSteps(Generation& generation, std::size_t from, std::size_t to, Before&& before, After&& after) {
    if (!generation.lookAhead) {
        for (std::size_t position = from; position < to; ++position) {
            before(position);
            after(placeStep(generation, position));
        }
        return;
    }
    if (from >= to) {
        return;
    }
    PlannedStep steps[2];
    planStep(generation, from, steps[0]);
    for (std::size_t position = from; position < to; ++position) {
        before(position);
        const PlannedStep& current = steps[(position - from) & 1];
        PlannedStep& next = steps[(position - from + 1) & 1];
        const bool ahead = position + 1 < to;
        if (ahead) {
            planStep(generation, position + 1, next);
        }
        const PlacedPixel placed = finishStep(generation, position, current);
        if (ahead) {
            if (disturbs(generation.canvas.size, placed.pixel, next)) {
                restoreSideOrder(generation.sides, next.sidesBefore);
                planStep(generation, position + 1, next);
                ++generation.searchedAgain;
            }
            askLaterProbes(next.plan, generation.colourList.data() + position + 1);
        }
        after(placed);
    }
}

// The same loop with nothing to do between the steps.
inline void placeSteps(Generation& generation, std::size_t from, std::size_t to) {
    placeSteps(
        generation, from, to, [](std::size_t) {}, [](const PlacedPixel&) {});
}

} // namespace huespiral
