// PNG output of a picture held as a Canvas holds it, through libspng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/publish.h"

namespace huespiral {

// How the rows are compressed: deflated looking only for runs of one byte
// (Z_RLE, at zlib's fastest level), with zlib's largest blocks (memory
// level 9), each block's codes fitted to 32,768 symbols instead of 16,384.
// A picture of distinct colours has few repeated strings to find; what
// deflate gains is the entropy of the bytes, and the runs of black of an
// early frame. The filter is the one pngFilterChoice picks. At 512 x 512
// the finished picture takes 590 KB in 5 ms (ImageMagick's convert: 701
// KB); at 4,096 x 4,096, 46.39 MB in 0.4 s (convert: 46.41 MB).
constexpr int PngCompressionLevel = 1;
constexpr int PngCompressionStrategy = 3; // zlib's Z_RLE
constexpr int PngMemoryLevel = 9;         // zlib's largest

// The picture data is handed on in chunks of this many bytes (the last one
// shorter): libspng ends one every 8 KB, and the 12 bytes of each chunk's
// frame were 74 KB of a 4,096 x 4,096 file.
constexpr std::size_t PngDataChunkBytes = std::size_t{1} << 20;

// libspng's filter choice for these pixel bytes: none where they take fewer
// than all 256 values, as a palette of fewer than 256 levels per channel
// leaves them, since unfiltered bytes then cost the few bits their values
// need and any filter's differences cost more (at 512 x 512, 590 KB
// against 702 KB with Average); else Average alone, whose differences
// between neighbouring colours take fewer bits than the bytes themselves
// (46.46 MB against 50.40 MB at 4,096 x 4,096), and as few as libspng's
// choice among all five takes, which costs more than twice the time.
int pngFilterChoice(std::span<const std::uint8_t> pixels);

// Hands a whole 8-bit RGB PNG file of the pixels to the sink, in file order,
// the top row on screen first (the Canvas's last row), so that it shows what
// the BMP of the same pixels shows. Returns false when the sink refused a
// block or the encoder failed. pixels.size() == width * height * 3, rows as
// a Canvas holds them, width and height at least 1.
bool producePng(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, const ByteSink& sink);

} // namespace huespiral
