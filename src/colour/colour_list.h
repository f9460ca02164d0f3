// The colour list: every colour of the palette with its hue as the sort key,
// and the hue itself.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"

namespace huespiral {

// Hue in radians, in (-pi, pi]: atan2(sqrt(3) * (g - b), 2r - g - b), 0 for greys.
double hueOf(double red, double green, double blue);

// Appends every combination of levels (red slowest, blue fastest) with its hue
// rounded to single precision as the key; every level is at most 255.
void buildColourList(const std::vector<std::uint32_t>& levels, KeyedList& colourList);

} // namespace huespiral
