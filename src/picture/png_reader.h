// Reading PNG files for huespiral-check, through libspng.
#pragma once

#include <cstdint>
#include <span>

#include "picture/byte_stream.h"
#include "picture/decoded_picture.h"

namespace huespiral {

// Reads a PNG from `stream` and gives its pixels to `sink` a piece of a row
// at a time (an interlaced one a pass's row at a time), alpha dropped. 8-bit
// (and smaller) samples are given as they are, grey and indexed pictures as
// the red, green and blue they show; 16-bit samples are given as they are,
// beside their high bytes. Refuses pictures of more than DecodedPixelLimit
// pixels at their header (as tooManyPixels), a file that ends before its end
// chunk is complete, and picture data split by another chunk. Memory follows
// the row the filters need again, 3 bytes a pixel for the widest; the same
// bytes give the same result whether a file or a pipe, and reading stops as
// soon as the sink needs no more.
PictureReadResult readPng(ByteStream& stream, const PictureSink& sink);

} // namespace huespiral
