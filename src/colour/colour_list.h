// The palette: channel levels, every colour with its hue, and the hue itself.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"

namespace huespiral {

// Levels per channel for a picture of `pixels` pixels: the first i >= 2 whose
// cube reaches the pixel count, at most 256.
std::uint32_t computeChannelSize(std::uint32_t pixels);

// channelSize^3 - pixels, in 32-bit unsigned arithmetic.
std::uint32_t extraColourCount(std::uint32_t channelSize, std::uint32_t pixels);

// channelSize ascending levels from 0 to 255, halves rounded away from zero;
// 2 <= channelSize <= 256.
std::vector<std::uint32_t> channelLevels(std::uint32_t channelSize);

// Hue in radians, in (-pi, pi]: atan2(sqrt(3) * (g - b), 2r - g - b), 0 for greys.
double hueOf(double red, double green, double blue);

// Appends every combination of levels (red slowest, blue fastest) with its hue
// rounded to single precision as the key; every level is at most 255.
void buildColourList(const std::vector<std::uint32_t>& levels, KeyedList& colourList);

} // namespace huespiral
