// The visiting order of the pixels: a noisy spiral outward from the centre.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "random/min_std.h"

namespace huespiral {

// std::fmod(turn, 2 pi) for every turn in (-2 pi, 6 pi), the range of the
// visiting key's turn (at most pi + pi + 10 * sqrt(0.5) + 0.1 and at least
// -0.1), without the general remainder's loop.
double spinRemainder(double turn);

// Columns of one row whose sine and angle estimates are kept at a time
// while the keys are made.
constexpr std::uint32_t KeptColumns = 8192;

// Makes the list one entry per pixel, entry j pixel j with its visiting key,
// keyed in index order: exactly two engine steps per pixel.
void buildPixelOrder(KeyedList& pixelOrder, ImageSize size, MinStdEngine& engine);

} // namespace huespiral
