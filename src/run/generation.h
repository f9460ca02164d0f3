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
};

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

// The placement loop: the steps at positions from to to - 1 in order,
// calling before(position) ahead of each and after(placedPixel) once it is
// done. SeedPixelCount <= from <= to <= pixelOrder.size().
template <class Before, class After>
void placeSteps(Generation& generation, std::size_t from, std::size_t to, Before&& before, After&& after) {
    for (std::size_t position = from; position < to; ++position) {
        before(position);
        after(placeStep(generation, position));
    }
}

// The same loop with nothing to do between the steps.
inline void placeSteps(Generation& generation, std::size_t from, std::size_t to) {
    placeSteps(
        generation, from, to, [](std::size_t) {}, [](const PlacedPixel&) {});
}

} // namespace huespiral
