// PNG output of a picture held as a Canvas holds it, through libspng.
#pragma once

#include <cstdint>
#include <span>

#include "image/publish.h"

namespace huespiral {

// How the rows are compressed: unfiltered, and deflated at zlib's fastest
// level looking only for runs of one byte (Z_RLE). A picture of distinct
// colours has few repeated strings to find; what deflate gains is the
// entropy of bytes that take only the palette's levels, and the runs of
// black of an early frame. At 512 x 512 this writes the finished picture
// in 590 KB in 7 ms, where libspng's defaults (every filter tried, level 6)
// take 49 ms for 711 KB; at 4,096 x 4,096, where every byte value is as
// common as any other, in 0.6 s and 50.4 MB instead of 2.8 s and 46.7 MB.
constexpr int PngCompressionLevel = 1;
constexpr int PngCompressionStrategy = 3; // zlib's Z_RLE

// Hands a whole 8-bit RGB PNG file of the pixels to the sink, in file order,
// the top row on screen first (the Canvas's last row), so that it shows what
// the BMP of the same pixels shows. Returns false when the sink refused a
// block or the encoder failed. pixels.size() == width * height * 3, rows as
// a Canvas holds them, width and height at least 1.
bool producePng(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, const ByteSink& sink);

} // namespace huespiral
