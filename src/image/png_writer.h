// PNG output of a picture held as a Canvas holds it, through libspng.
#pragma once

#include <cstdint>
#include <span>

#include "image/publish.h"

namespace huespiral {

// The zlib level of the pictures: the fastest. A picture of distinct
// colours barely compresses at any level, and higher ones cost several
// times the time at 4,096 x 4,096.
constexpr int PngCompressionLevel = 1;

// Hands a whole 8-bit RGB PNG file of the pixels to the sink, in file order,
// the top row on screen first (the Canvas's last row), so that it shows what
// the BMP of the same pixels shows. Returns false when the sink refused a
// block or the encoder failed. pixels.size() == width * height * 3, rows as
// a Canvas holds them, width and height at least 1.
bool producePng(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, const ByteSink& sink);

} // namespace huespiral
