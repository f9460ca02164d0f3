#include "run/generation.h"

#include <utility>
#include <vector>

#include "colour/colour_list.h"
#include "colour/hue_order.h"
#include "colour/palette.h"
#include "colour/pixel_order.h"
#include "colour/sort_by_key.h"
#include "common/assert.h"
#include "placement/neighbours.h"
#include "placement/seeds.h"

namespace huespiral {

bool supportedSize(ImageSize size) {
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    return pixels > SeedPixelCount && pixels <= LargestPalette;
}

bool neighbourhoodPrefetchPays(ImageSize size) {
    // Measured: a loss of 1 to 2 % at 1,024 x 1,024 and below, where the
    // canvas (3 MB) stays in the last-level cache and the search one step
    // ahead finds it there; a gain of 12 % at 2,048 x 2,048 and 18 % at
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

Generation prepareGeneration(ImageSize size, std::uint32_t seedValue, SideOrderSource sides) {
    Generation generation = startGeneration(size, seedValue, std::move(sides));
    buildLists(generation);
    paintSeeds(generation);
    sortLists(generation);
    return generation;
}

PlacedPixel placeStep(Generation& generation, std::size_t position) {
    HUESPIRAL_ASSERT(position >= SeedPixelCount && position < generation.pixelOrder.size());
    const std::uint32_t pixel = generation.pixelOrder.values[position];
    if (generation.prefetchNeighbourhoods && position + 1 < generation.pixelOrder.size()) {
        prefetchNeighbourhood(generation.canvas, generation.pixelOrder.values[position + 1]);
    }
    const NeighbourSample sample = sampleNeighbours(generation.canvas, pixel, generation.sides);
    // The remaining colours start where the painted ones end: colourFront
    // equals the position.
    const ColourChoice choice = chooseColour(sample, generation.colourList, position, generation.engine);
    paintPixel(generation.canvas, pixel, choice.colour);
    return {pixel, choice.colour, choice.kind};
}

void planStep(Generation& generation, std::size_t position, PlannedStep& step) {
    HUESPIRAL_ASSERT(position >= SeedPixelCount && position < generation.pixelOrder.size());
    step.pixel = generation.pixelOrder.values[position];
    static_assert(SearchSideNumbers <= SideOrderReach, "a search must not end its own mark");
    step.sidesBefore = markSideOrder(generation.sides, SearchSideNumbers);
    const NeighbourSample sample = sampleNeighbours(generation.canvas, step.pixel, generation.sides);
    step.ring = sample.ring;
    // Asked for after the search, not before: right after the probes the
    // loop asked for last, these requests would wait for them.
    if (generation.prefetchNeighbourhoods && position + 1 < generation.pixelOrder.size()) {
        prefetchNeighbourhood(generation.canvas, generation.pixelOrder.values[position + 1]);
    }
    const auto count = static_cast<std::uint32_t>(generation.colourList.size() - position);
    step.plan = planChoice(sample, generation.colourList.data() + position, count);
}

PlacedPixel finishStep(Generation& generation, std::size_t position, const PlannedStep& step) {
    const ColourChoice choice = finishChoice(step.plan, generation.colourList, position, generation.engine);
    paintPixel(generation.canvas, step.pixel, choice.colour);
    return {step.pixel, choice.colour, choice.kind};
}

bool disturbs(ImageSize size, std::uint32_t pixel, const PlannedStep& step) {
    const std::uint32_t x = pixel % size.width;
    const std::uint32_t y = pixel / size.width;
    const std::uint32_t px = step.pixel % size.width;
    const std::uint32_t py = step.pixel / size.width;
    const std::uint32_t dx = x > px ? x - px : px - x;
    const std::uint32_t dy = y > py ? y - py : py - y;
    return dx <= step.ring && dy <= step.ring;
}

} // namespace huespiral
