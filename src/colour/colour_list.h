// The colour list: every colour of the palette, sorted by hue, and the hue
// itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.h"

namespace huespiral {

// Hue in radians, in (-pi, pi]: atan2(sqrt(3) * (g - b), 2r - g - b), 0 for greys.
double hueOf(double red, double green, double blue);

// float(atan2(y, x)), to the bit, mostly without the library's atan2.
float hueKey(double y, double x);

// Appends every combination of levels (red slowest, blue fastest) to the
// colours; every level is at most 255.
void buildColourList(const std::vector<std::uint32_t>& levels, ValueList& colourList);

// The colour's sort key: its hue rounded to single precision,
// float(hueOf(red, green, blue)) to the bit.
float colourHueKey(PackedColour colour);

} // namespace huespiral
