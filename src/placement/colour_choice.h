// The choice of each visited pixel's colour among the remaining colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.h"
#include "placement/neighbours.h"
#include "random/min_std.h"

namespace huespiral {

// Where the hue of the neighbours' average colour (averageRed, averageGreen,
// averageBlue: channel units, 0 to 255) is expected among `count` colours
// sorted by hue: in [0, count - 1]; count >= 1.
std::int32_t estimatedPosition(float averageRed, float averageGreen, float averageBlue, std::int32_t count);

// How a colour was chosen.
enum class ChoiceKind : std::uint8_t {
    Random,   // the neighbour search gave up: a remaining colour drawn at random
    Accepted, // the first probe within AcceptDistance of the average
    Closest,  // no probe within AcceptDistance: the earliest of the closest probed
};

struct ColourChoice {
    PackedColour colour = 0;
    ChoiceKind kind = ChoiceKind::Random;
};

// Moves the chosen colour to colourList[colourFront] (by exchange with the
// entry there) and returns it with the
// way it was chosen. Found: the first of up to ProbeLimit probes around the
// estimated position within AcceptDistance of the average, else the earliest
// closest probe; the engine is not touched. Not found: exactly one
// uniformIndex draw over the remaining colours. colourFront <
// colourList.size(): at least one colour remains.
ColourChoice chooseColour(const NeighbourSample& sample, ValueList& colourList, std::size_t colourFront,
                          MinStdEngine& engine);

} // namespace huespiral
