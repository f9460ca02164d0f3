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

bool supportedSize(ImageSize size) {
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    return pixels > SeedPixelCount && pixels <= LargestPalette;
}

bool neighbourhoodPrefetchPays(ImageSize size) {
    // Measured against asking for the square's canvas rows only: 1 % slower
    // at 1,024 x 1,024, where the canvas (3 MB) and its maps stay in the
    // last-level cache, and 5 % faster at 2,048 x 2,048. Against asking for
    // nothing, 12 % faster at 2,048 x 2,048 and 18 % at 4,096 x 4,096.
    // Every request into the second level rather than the first: 2 % slower
    // at 512 x 512, 13 % faster at 2,048 x 2,048 and about a fifth faster at
    // 4,096 x 4,096.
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
