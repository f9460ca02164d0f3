// The seed pass: the first coloured pixels of the picture.
#pragma once

#include <cstdint>
#include <vector>

#include "common/canvas.h"
#include "common/types.h"
#include "random/min_std.h"

namespace huespiral {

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
