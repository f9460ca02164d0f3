// The way back from a picture to its seed: which engine states, after the
// visiting keys are drawn, make a seed pass that paints the picture's seed
// pixels, and which seed values start the engine in the state before them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/types.h"

namespace huespiral {

// Engine steps from seeding to the seed pass: two visiting-key draws a pixel.
inline std::uint64_t keyDrawSteps(ImageSize size) { return std::uint64_t{2} * pixelCount(size); }

// Where Canvas pixel `pixel` starts in a picture's bytes in reading order,
// the top row first: the Canvas's row 0 is the picture's bottom row.
inline std::size_t readingOffset(ImageSize size, std::uint32_t pixel) {
    return (std::size_t{size.height - 1 - pixel / size.width} * size.width + pixel % size.width) * 3;
}

// One way the seed pass can have painted a picture.
struct SeedPassOrigin {
    std::uint32_t seededState = 0; // the engine's state right after seeding
    bool blackSeed = false;        // one seed was painted black, so looks empty
};

// Every engine state after seeding whose seed pass paints each of the 100
// seed pixels of the picture with its colour (a black seed as zero bytes),
// in ascending order of the rejected draws before the first seed. Usually
// one or none; more only where those first draws were drawn again, since a
// state and its rejected successor then make the same seed pass. `pixels`:
// width * height pixels of red, green and blue bytes in reading order, the
// top row first, as the picture readers give them (the Canvas's row 0 is
// the bottom row). Empty for a size that cannot be painted (paintableSize).
std::vector<SeedPassOrigin> findSeedPassOrigins(std::span<const std::uint8_t> pixels, ImageSize size);

// The seed values whose seeding gives `seededState` (every 32-bit v with
// v mod (2^31 - 1) equal to it, and those with remainder 0 for the state 1),
// ascending. 1 <= seededState <= 2^31 - 2.
std::vector<std::uint32_t> seedValuesOf(std::uint32_t seededState);

// Of seedValuesOf(seededState), the smallest that a run's clock can give
// (a multiple of 8: the low 32 bits of a count of nanoseconds in whole
// microseconds), else the smallest.
std::uint32_t clockLikeSeedValue(std::uint32_t seededState);

} // namespace huespiral
