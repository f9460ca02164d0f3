#include "placement/seeds.h"

#include <utility>

namespace huespiral {
namespace {

// Exchanges entries i and j, with their keys where the list has them.
void swapEntries(KeyedList& list, std::uint32_t i, std::uint32_t j) {
    std::swap(list.values[i], list.values[j]);
    if (!list.keys.empty()) {
        std::swap(list.keys[i], list.keys[j]);
    }
}

} // namespace

void placeSeeds(KeyedList& pixelOrder, KeyedList& colourList, Canvas& canvas, MinStdEngine& engine) {
    const auto pixels = static_cast<std::uint32_t>(pixelOrder.size());
    const auto colours = static_cast<std::uint32_t>(colourList.size());
    for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
        const std::uint32_t r = uniformIndex(engine, pixels - 1 - i);
        swapEntries(pixelOrder, i, i + r);
        const std::uint32_t s = uniformIndex(engine, colours - 1 - i);
        swapEntries(colourList, i, i + s);
        paintPixel(canvas, pixelOrder.values[i], colourList.values[i]);
    }
}

} // namespace huespiral
