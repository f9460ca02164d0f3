#include "placement/seeds.h"

#include <utility>

namespace huespiral {

void placeSeeds(KeyedList& pixelOrder, KeyedList& colourList, Canvas& canvas,
                MinStdEngine& engine) {
    const auto pixels = static_cast<std::uint32_t>(pixelOrder.size());
    const auto colours = static_cast<std::uint32_t>(colourList.size());
    for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
        const std::uint32_t r = uniformIndex(engine, pixels - 1 - i);
        std::swap(pixelOrder[i], pixelOrder[i + r]);
        const std::uint32_t s = uniformIndex(engine, colours - 1 - i);
        std::swap(colourList[i], colourList[i + s]);
        paintPixel(canvas, pixelOrder[i].value, colourList[i].value);
    }
}

} // namespace huespiral
