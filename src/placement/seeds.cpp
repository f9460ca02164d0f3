#include "placement/seeds.h"

#include <array>
#include <utility>

#include "common/assert.h"

namespace huespiral {
namespace {

// The colour list's places behind the current seed that its exchanges have
// given another colour; every other place still holds the colour built
// there. Each seed's exchange moves one colour behind it, so the pass keeps
// at most SeedPixelCount places, and a place once passed is never read again.
struct MovedColours {
    // Only the first `count` entries are ever read.
    std::array<std::uint32_t, SeedPixelCount> places;
    std::array<PackedColour, SeedPixelCount> colours;
    std::uint32_t count = 0;
};

} // namespace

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
    MovedColours moved;
    // The entry of place k among the moved ones, or null.
    auto movedAt = [&](std::uint32_t k) -> PackedColour* {
        for (std::uint32_t j = 0; j < moved.count; ++j) {
            if (moved.places[j] == k) {
                return &moved.colours[j];
            }
        }
        return nullptr;
    };
    auto colourAt = [&](std::uint32_t k) {
        const PackedColour* const entry = movedAt(k);
        return entry != nullptr ? *entry : built(k);
    };
    seedColours.resize(SeedPixelCount);
    for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
        const std::uint32_t r = uniformIndex(engine, pixels - 1 - i);
        std::swap(pixelOrder.values[i], pixelOrder.values[i + r]);
        std::swap(pixelOrder.keys[i], pixelOrder.keys[i + r]);
        const std::uint32_t s = uniformIndex(engine, colours - 1 - i);
        const PackedColour front = colourAt(i);
        if (s != 0) {
            // The exchange: the drawn colour comes to the front, the front's
            // goes to the drawn place.
            PackedColour* const drawn = movedAt(i + s);
            seedColours[i] = drawn != nullptr ? *drawn : built(i + s);
            if (drawn != nullptr) {
                *drawn = front;
            } else {
                HUESPIRAL_ASSERT(moved.count < SeedPixelCount);
                moved.places[moved.count] = i + s;
                moved.colours[moved.count] = front;
                ++moved.count;
            }
        } else {
            seedColours[i] = front;
        }
        paintPixel(canvas, pixelOrder.values[i], seedColours[i]);
    }
}

} // namespace huespiral
