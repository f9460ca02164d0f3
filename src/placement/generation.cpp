#include "placement/generation.h"

#include <cstddef>
#include <utility>
#include <vector>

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
    buildPixelOrder(generation.pixelOrder, generation.canvas.size, generation.engine);
}

void paintSeeds(Generation& generation) {
    // The seeds draw from the colour list as built, but the sort writes every
    // place behind them from the palette alone: only the seeds' colours are
    // kept until then.
    placeSeeds(generation.pixelOrder, channelLevels(generation.channelSize), generation.colourList, generation.canvas,
               generation.engine);
}

void sortLists(Generation& generation) {
    // Once sorted, the pixel order is read by value only: its keys are
    // released before the colours are sorted, which bounds the peak memory
    // of large pictures.
    sortByKey(generation.pixelOrder, SeedPixelCount);
    generation.pixelOrder.keys = KeyList{};
    // The colour list gets its full length only now, so that it never
    // exists beside the keys (at 4,096 x 4,096 the memory the keys left is
    // the memory it takes). The colours have few distinct hues: they are
    // dealt by counting, with no key per colour, every place behind the
    // seeds written from the palette.
    const std::vector<std::uint32_t> levels = channelLevels(generation.channelSize);
    const std::size_t colours = std::size_t{levels.size()} * levels.size() * levels.size();
    generation.colourList.reserve(colours);
    generation.colourList.resize(colours);
    dealColoursByHue(generation.colourList, SeedPixelCount, levels);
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
