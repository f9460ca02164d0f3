// Reading PNG files for huespiral-check, through libspng.
#pragma once

#include <cstdint>
#include <span>

#include "image/bmp_reader.h"

namespace huespiral {

// The most pixels a PNG is decoded for: the size of the largest palette.
constexpr std::uint64_t PngPixelLimit = std::uint64_t{256} * 256 * 256;

// Parses a whole PNG file held in memory into rows from the bottom up, alpha
// dropped. 8-bit (and smaller) samples are read as they are, grey and indexed
// pictures as the red, green and blue they show; a 16-bit sample v * 257 is
// read as v, and a pixel with any other 16-bit sample goes to image.wide.
// Refuses, before decoding, pictures of more than PngPixelLimit pixels and
// sizes whose rows could not be compressed into a file this small.
BmpReadResult decodePng(std::span<const std::uint8_t> file);

} // namespace huespiral
