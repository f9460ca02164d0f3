// Reading PNG files for huespiral-check, through libspng.
#pragma once

#include <cstdint>
#include <span>

#include "image/bmp_reader.h"

namespace huespiral {

// Parses a whole PNG file held in memory into rows from the top down, alpha
// dropped. 8-bit (and smaller) samples are read as they are, grey and indexed
// pictures as the red, green and blue they show; a 16-bit sample v * 257 is
// read as v, and a pixel with any other 16-bit sample goes to image.wide.
// Refuses, before decoding, sizes whose rows could not be compressed into a
// file this small, then pictures of more than DecodedPixelLimit pixels (as
// tooManyPixels); refuses a file that ends before its end chunk is complete.
BmpReadResult decodePng(std::span<const std::uint8_t> file);

} // namespace huespiral
