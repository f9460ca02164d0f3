#include "placement/seeds.h"

#include <utility>

#include "common/assert.h"

namespace huespiral {

void placeSeeds(KeyedList& pixelOrder, const std::vector<std::uint32_t>& levels, ValueList& seedColours, Canvas& canvas,
                MinStdEngine& engine) {
    const auto pixels = static_cast<std::uint32_t>(pixelOrder.size());
    const auto channel = static_cast<std::uint32_t>(levels.size());
    const std::uint32_t colours = channel * channel * channel;
    HUESPIRAL_ASSERT(channel <= 256 && pixels >= SeedPixelCount && colours >= SeedPixelCount &&
                     pixelOrder.keys.size() == pixels);
    // The colour at place k of the list as built: red slowest, blue fastest.
    auto built = [&](std::uint32_t k) {
        return packColour(levels[k / (channel * channel)], levels[k / channel % channel], levels[k % channel]);
    };
    // Which built place each place of the colour list holds after the
    // exchanges so far.
    SparseShuffle places;
    seedColours.resize(SeedPixelCount);
    for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
        const std::uint32_t r = uniformIndex(engine, pixels - 1 - i);
        std::swap(pixelOrder.values[i], pixelOrder.values[i + r]);
        std::swap(pixelOrder.keys[i], pixelOrder.keys[i + r]);
        places.exchange(i, i + uniformIndex(engine, colours - 1 - i));
        seedColours[i] = built(places.at(i));
        paintPixel(canvas, pixelOrder.values[i], seedColours[i]);
    }
}

} // namespace huespiral
