// The choice of each visited pixel's colour among the remaining colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.h"
#include "placement/neighbours.h"
#include "random/min_std.h"

namespace huespiral {

// Where the hue of the average (aR, aG, aB) is expected among `count`
// hue-sorted colours: in [0, count - 1]; count >= 1.
std::int32_t estimatedPosition(float averageRed, float averageGreen, float averageBlue, std::int32_t count);

// Moves the chosen colour to colourList[colourFront] and returns it. Found:
// the first of up to ProbeLimit probes around the estimated position within
// AcceptDistance of the average (counted in acceptedChoices), else the
// earliest closest probe. Not found: one uniformIndex draw (counted in
// randomChoices). colourFront < colourList.size().
PackedColour chooseColour(const NeighbourSample& sample, KeyedList& colourList, std::size_t colourFront,
                          MinStdEngine& engine, RunCounters& counters);

} // namespace huespiral
