// Reading back BMP files: the writer's uncompressed 24-bit form and the
// 24- and 32-bit forms other programs write, OS/2's among them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "picture/byte_stream.h"

namespace huespiral {

// The most pixels a picture is decoded for: the colours of the largest
// palette, 256 levels a channel. A larger one can never pass.
constexpr std::uint64_t DecodedPixelLimit = std::uint64_t{256} * 256 * 256; // pixels

// A pixel whose 16-bit samples are not all of the form v * 257, so that it
// has no 8-bit colour: where it is and its samples.
struct WidePixel {
    std::uint32_t pixel = 0;               // index in DecodedPicture::pixels order
    std::array<std::uint16_t, 3> rgb = {}; // red, green, blue
};

// A picture read from a file: rows of red, green, blue bytes in reading
// order, the top row on screen first, whichever order the file stores its
// rows in; pixel index = row from the top * width + column from the left.
// (The writer stores the Canvas's row 0 as the bottom row, so a written
// Canvas reads back with its rows in reverse order.)
struct DecodedPicture {
    std::uint32_t width = 0;          // pixels
    std::uint32_t height = 0;         // pixels
    std::vector<std::uint8_t> pixels; // width * height * 3 bytes
    // Only for 16-bit files: the pixels that have no 8-bit colour, by
    // increasing index; their bytes in `pixels` are their samples' high bytes.
    std::vector<WidePixel> wide;
};

struct DecodedPictureResult {
    bool read = false;
    DecodedPicture image; // empty unless read, but for its size when tooManyPixels
    std::string error;    // what is wrong with the file when not read
    // A well-formed picture of more than DecodedPixelLimit pixels, which is
    // not decoded: read is false, error says why, image has its width and
    // height but no pixels.
    bool tooManyPixels = false;
};

// Pixels of one row as a reader gives them: a whole row, a piece of a long
// one, or an interlaced pass's pixels of the row.
struct PictureRow {
    std::uint32_t row = 0;             // from the top
    std::uint32_t firstColumn = 0;     // of the first pixel given, from the left
    std::uint32_t columnStep = 1;      // columns from one pixel given to the next
    std::size_t count = 0;             // pixels given
    const std::uint8_t* rgb = nullptr; // count * 3 bytes: red, green, blue (of 16 bits, the high bytes)
    // 16-bit pictures only: count * 3 samples, red, green, blue; else null.
    const std::uint16_t* samples = nullptr;
};

// What a reader tells as it reads: the size once, before any pixel, then
// every pixel once, in the order the file holds them (rows of a bottom-up
// BMP read from a pipe bottom row first, an interlaced PNG pass by pass).
// Either may throw (std::bad_alloc); the reader then holds nothing more.
struct PictureSink {
    std::function<void(std::uint32_t width, std::uint32_t height)> start;
    std::function<void(const PictureRow&)> row;
};

// How a streamed read ended: the sink was given every pixel exactly when
// read is true.
struct PictureReadResult {
    bool read = false;
    std::uint32_t width = 0;    // pixels, known when read or tooManyPixels
    std::uint32_t height = 0;   // pixels
    std::string error;          // what is wrong with the file when not read
    bool tooManyPixels = false; // as in DecodedPictureResult; no pixel given
};

// Reads a BMP from `stream` (see decodeBmp for the forms read) and gives its
// pixels to `sink` a piece of a row at a time, holding no more than such a
// piece. A seekable stream's rows are given top row first, and every size is
// checked against the file's before any pixel is given; a pipe's rows come as
// stored, and a truncation is found where it ends.
PictureReadResult readBmp(ByteStream& stream, const PictureSink& sink);

// A sink that stores every pixel given into `image`: sized on start, wide
// pixels collected as given. Call finishHeldPicture after a successful read.
PictureSink holdPicture(DecodedPicture& image);

// Puts image.wide in increasing pixel order, whatever order it was given in.
void finishHeldPicture(DecodedPicture& image);

// Parses a whole file held in memory. Accepts the signature "BM", an
// information header of 12 bytes (OS/2 1.x: 16-bit sizes, 24 bits per pixel,
// rows bottom-up) or of 40, 52, 56, 108 or 124 bytes, one plane, 24 or 32 bits
// per pixel, either no compression (blue, green, red and for 32 bits an unused
// byte) or bit fields whose red, green and blue masks each cover one whole
// byte of the pixel (an alpha mask is ignored), a width of zero or more, a
// height of either sign (negative: rows stored top-down), and rows padded to
// four bytes from the pixel-data offset on; bytes after the last row are
// ignored, and so are the file-size and image-size fields. Never reads outside
// `file` and allocates no more than the rows it holds; a picture whose rows
// fit the file but that has more than DecodedPixelLimit pixels is refused as
// tooManyPixels without decoding them.
DecodedPictureResult decodeBmp(std::span<const std::uint8_t> file);

} // namespace huespiral
