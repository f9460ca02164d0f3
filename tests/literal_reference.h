// The visiting key, the search and the choice exactly as they are defined,
// step by step, pixel by pixel and probe by probe, and the colours keyed
// before their sort: slow, kept only to prove the program's faster forms
// equal.
#pragma once

#include <cstddef>
#include <vector>

#include "common/canvas.h"
#include "common/types.h"
#include "placement/colour_choice.h"
#include "placement/neighbours.h"
#include "random/min_std.h"
#include "random/side_order.h"

namespace huespiral {

// The visiting key of one pixel with the library's sqrt, sin, atan2 and
// fmod, drawing its two noises from the engine (inner noise first).
// column < size.width, row < size.height.
float literalVisitingKey(std::uint32_t column, std::uint32_t row, ImageSize size, MinStdEngine& engine);

// The seed pass on lists as they stand, the colour list built in full:
// seed i exchanges entry i of each list with one drawn from i on (pixel
// draw first, the pixel's key moving with it) and paints colour i at pixel
// i. Both lists hold at least SeedPixelCount entries.
void literalPlaceSeeds(KeyedList& pixelOrder, ValueList& colourList, Canvas& canvas, MinStdEngine& engine);

// Gives every colour its sort key, colourHueKey: the keys the colour list's
// sort orders by.
void keyByHue(KeyedList& colourList);

// Walks every pixel of every ring in order, testing its bytes.
NeighbourSample literalSampleNeighbours(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides);

// All ProbeLimit probes, each position reduced with two remainders.
ColourChoice literalChooseColour(const NeighbourSample& sample, ValueList& colourList, std::size_t colourFront,
                                 MinStdEngine& engine);

} // namespace huespiral
