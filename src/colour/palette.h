// The palette of a picture: how many levels each channel has, which byte
// values they are, and the test whether a byte is one of them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace huespiral {

// Levels per channel for a picture of `pixels` pixels: the first i >= 2 whose
// cube reaches the pixel count, at most 256.
std::uint32_t computeChannelSize(std::uint32_t pixels);

// channelSize^3 - pixels, in 32-bit unsigned arithmetic.
std::uint32_t extraColourCount(std::uint32_t channelSize, std::uint32_t pixels);

// channelSize ascending levels from 0 to 255, halves rounded away from zero;
// 2 <= channelSize <= 256.
std::vector<std::uint32_t> channelLevels(std::uint32_t channelSize);

// table[v] is true exactly when byte value v is one of `levels` (each <= 255).
std::array<bool, 256> levelTable(const std::vector<std::uint32_t>& levels);

} // namespace huespiral
