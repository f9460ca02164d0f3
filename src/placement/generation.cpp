#include "placement/generation.h"

#include <utility>
#include <vector>

#include "colour/colour_list.h"
#include "colour/hue_order.h"
#include "colour/palette.h"
#include "colour/pixel_order.h"
#include "colour/sort_by_key.h"
#include "common/assert.h"
#include "placement/seeds.h"

namespace huespiral {

bool supportedSize(ImageSize size) { return paintableSize(size.width, size.height) == PaintableSize::Yes; }

bool neighbourhoodPrefetchPays(ImageSize size) {
    // Up to 1,024 x 1,024 the canvas and its maps stay in the last-level
    // cache, where the search made a step ahead finds them anyway and the
    // extra requests cost more than they hide; above it the whole
    // neighbourhood, and the second level, pay (docs/performance.md has
    // the measurements on both sides of the threshold).
    return pixelCount(size) > 1024u * 1024u;
}

Generation startGeneration(ImageSize size, std::uint32_t seedValue, SideOrderSource sides) {
    HUESPIRAL_ASSERT(supportedSize(size));
    Generation generation;
    seed(generation.engine, seedValue);
    generation.sides = std::move(sides);
    generation.channelSize = computeChannelSize(pixelCount(size));
    generation.canvas = makeCanvas(size);
    generation.prefetchNeighbourhoods = neighbourhoodPrefetchPays(size);
    generation.copy = &fastestPlacementCopy();
    return generation;
}

void buildLists(Generation& generation) {
    const std::vector<std::uint32_t> levels = channelLevels(generation.channelSize);
    generation.colourList.reserve(std::size_t{levels.size()} * levels.size() * levels.size());
    buildColourList(levels, generation.colourList);
    buildPixelOrder(generation.pixelOrder, generation.canvas.size, generation.engine);
}

void paintSeeds(Generation& generation) {
    placeSeeds(generation.pixelOrder, generation.colourList, generation.canvas, generation.engine);
}

void sortLists(Generation& generation) {
    // Once sorted, the pixel order is read by value only: its keys are
    // released before the colours are sorted, which bounds the peak memory
    // of large pictures.
    sortByKey(generation.pixelOrder, SeedPixelCount);
    generation.pixelOrder.keys = KeyList{};
    // The colours have few distinct hues: they are sorted by counting, with
    // no key per colour.
    dealColoursByHue(generation.colourList, SeedPixelCount, channelLevels(generation.channelSize));
}

void placeSteps(Generation& generation, std::size_t from, std::size_t to, const StepHooks& hooks) {
    HUESPIRAL_ASSERT(generation.copy != nullptr && from >= SeedPixelCount && from <= to &&
                     to <= generation.pixelOrder.size());
    generation.copy->placeSteps(generation, from, to, hooks);
}

Generation prepareGeneration(ImageSize size, std::uint32_t seedValue, SideOrderSource sides) {
    Generation generation = startGeneration(size, seedValue, std::move(sides));
    buildLists(generation);
    paintSeeds(generation);
    sortLists(generation);
    return generation;
}

} // namespace huespiral
