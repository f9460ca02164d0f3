// The seed pass: the first coloured pixels of the picture.
#pragma once

#include "common/canvas.h"
#include "common/types.h"
#include "random/min_std.h"

namespace huespiral {

// Moves 100 randomly drawn pixels and 100 randomly drawn colours to the fronts
// of both lists (two interleaved partial Fisher-Yates shuffles, pixel draw
// before colour draw; the pixels' keys move with their values) and
// paints colour i at pixel i. Both lists hold at least SeedPixelCount entries;
// the canvas is all zero.
void placeSeeds(KeyedList& pixelOrder, ValueList& colourList, Canvas& canvas, MinStdEngine& engine);

} // namespace huespiral
