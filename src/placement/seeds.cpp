/*
 * Draws the seed pixels and colours from one shared engine and paints them, leaving both lists as
 * permutations of what they held.
 */
#include "placement/seeds.h"

#include <utility>

#include "common/assert.h"

namespace huespiral {

void placeSeeds(KeyedList& pixelOrder, ValueList& colourList, Canvas& canvas, MinStdEngine& engine) {
    const auto pixels = static_cast<std::uint32_t>(pixelOrder.size());
    const auto colours = static_cast<std::uint32_t>(colourList.size());
    HUESPIRAL_ASSERT(pixels >= SeedPixelCount && colours >= SeedPixelCount && pixelOrder.keys.size() == pixels);
    for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
        // The bound is inclusive, so i + r runs from i to the last entry; r = 0 keeps entry i in
        // place.
        const std::uint32_t r = uniformIndex(engine, pixels - 1 - i);
        std::swap(pixelOrder.values[i], pixelOrder.values[i + r]);
        std::swap(pixelOrder.keys[i], pixelOrder.keys[i + r]);
        const std::uint32_t s = uniformIndex(engine, colours - 1 - i);
        std::swap(colourList[i], colourList[i + s]);
        paintPixel(canvas, pixelOrder.values[i], colourList[i]);
    }
}

} // namespace huespiral
