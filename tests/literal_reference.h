// The search and the choice exactly as they are defined, pixel by pixel and
// probe by probe: slow, kept only to prove the program's faster forms equal.
#pragma once

#include <cstddef>
#include <vector>

#include "common/types.h"
#include "placement/colour_choice.h"
#include "placement/neighbours.h"
#include "random/min_std.h"
#include "random/side_order.h"

namespace huespiral {

// Walks every pixel of every ring in order, testing its bytes.
NeighbourSample literalSampleNeighbours(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides);

// All ProbeLimit probes, each position reduced with two remainders.
ColourChoice literalChooseColour(const NeighbourSample& sample, ValueList& colourList, std::size_t colourFront,
                                 MinStdEngine& engine);

} // namespace huespiral
