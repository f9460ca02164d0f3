// The seed pass: the first coloured pixels of the picture.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/canvas.h"
#include "common/types.h"
#include "random/min_std.h"

namespace huespiral {

// The entries a partial Fisher-Yates shuffle of the first seeds has moved,
// as pairs; every other entry still holds its own index. The seed pass moves
// at most two entries a seed.
struct SparseShuffle {
    // Only the first `count` pairs are ever read.
    std::array<std::uint32_t, 2 * SeedPixelCount> positions;
    std::array<std::uint32_t, 2 * SeedPixelCount> values;
    std::uint32_t count = 0;

    std::uint32_t at(std::uint32_t position) const {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (positions[i] == position) {
                return values[i];
            }
        }
        return position;
    }
    void set(std::uint32_t position, std::uint32_t value) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (positions[i] == position) {
                values[i] = value;
                return;
            }
        }
        positions[count] = position;
        values[count] = value;
        ++count;
    }
    void exchange(std::uint32_t i, std::uint32_t j) {
        const std::uint32_t atI = at(i);
        set(i, at(j));
        set(j, atI);
    }
};

// Moves 100 randomly drawn pixels and 100 randomly drawn colours to the fronts
// of the pixel order and of the colour list that buildColourList(levels)
// builds (two interleaved partial Fisher-Yates shuffles, pixel draw before
// colour draw; the pixels' keys move with their values), and paints colour i
// at pixel i. The colour list itself is never built: seedColours becomes
// the 100 drawn colours, in order. The pixel order and the list of levels^3
// colours hold at least SeedPixelCount entries; the canvas is all zero.
void placeSeeds(KeyedList& pixelOrder, const std::vector<std::uint32_t>& levels, ValueList& seedColours, Canvas& canvas,
                MinStdEngine& engine);

} // namespace huespiral
