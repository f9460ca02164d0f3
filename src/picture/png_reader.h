// Reading PNG files for huespiral-check, through libspng.
#pragma once

#include <cstdint>
#include <span>

#include "picture/byte_stream.h"
#include "picture/decoded_picture.h"

namespace huespiral {

// Reads a PNG from `stream` a row at a time (an interlaced one a pass's row
// at a time) and gives its pixels to `sink`, alpha dropped. 8-bit (and
// smaller) samples are given as they are, grey and indexed pictures as the
// red, green and blue they show; 16-bit samples are given as they are, beside
// their high bytes. Refuses, before decoding, sizes whose rows could not be
// compressed into a seekable stream this small, then pictures of more than
// DecodedPixelLimit pixels (as tooManyPixels); refuses a file that ends
// before its end chunk is complete. Memory follows a row of the picture.
PictureReadResult readPng(ByteStream& stream, const PictureSink& sink);

// Decoded rows wider than this are not left to libspng, which holds two
// stored rows and a decoded one as wide as the picture: a picture that is
// not interlaced has them inflated and unfiltered here, a piece at a time.
constexpr std::uint64_t LibspngRowLimit = std::uint64_t{2} << 20; // bytes of a row of 3 (8-bit) or 8 (16-bit) a pixel

// readPng with another limit for the rows left to libspng.
PictureReadResult readPngWithRowLimit(ByteStream& stream, const PictureSink& sink, std::uint64_t libspngRowBytes);

} // namespace huespiral
