#include "placement/seeds.h"

#include "common/assert.h"

namespace huespiral {

void placeSeeds(KeyedList& pixelOrder, KeyedList& colourList, Canvas& canvas, MinStdEngine& engine) {
    const auto pixels = static_cast<std::uint32_t>(pixelOrder.size());
    const auto colours = static_cast<std::uint32_t>(colourList.size());
    HUESPIRAL_ASSERT(pixels >= SeedPixelCount && colours >= SeedPixelCount);
    for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
        const std::uint32_t r = uniformIndex(engine, pixels - 1 - i);
        exchangeEntries(pixelOrder, i, i + r);
        const std::uint32_t s = uniformIndex(engine, colours - 1 - i);
        exchangeEntries(colourList, i, i + s);
        paintPixel(canvas, pixelOrder.values[i], colourList.values[i]);
    }
}

} // namespace huespiral
