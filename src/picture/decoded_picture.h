// What every picture reader gives: the pixels row by row to a sink, or held
// whole, and how a read ended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/byte_stream.h"

namespace huespiral {

// The most pixels a picture is decoded for: the colours of the largest
// palette, 256 levels a channel. A larger one can never pass.
constexpr std::uint64_t DecodedPixelLimit = std::uint64_t{256} * 256 * 256; // pixels

// Pixels a reader converts and gives to the sink at a time, so that a row of
// any width is held a piece at a time; a multiple of 8, the pixels of a byte
// of 1-bit samples.
constexpr std::size_t PiecePixels = 16384; // pixels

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
// every pixel once, in the order the file holds them (the rows of a
// bottom-up BMP bottom row first, an interlaced PNG pass by pass), by name
// as through a pipe. `row` returns false when it needs no more pixels (its
// verdict is known): the reader then stops at once, reading no further.
// Either may throw (std::bad_alloc); the reader then holds nothing more.
struct PictureSink {
    std::function<void(std::uint32_t width, std::uint32_t height)> start;
    std::function<bool(const PictureRow&)> row;
};

// How a streamed read ended: the sink was given every pixel exactly when
// read is true, and asked for no more when stopped is.
struct PictureReadResult {
    bool read = false;
    std::uint32_t width = 0;    // pixels, known when read, stopped or tooManyPixels
    std::uint32_t height = 0;   // pixels
    std::string error;          // what is wrong with the file when not read nor stopped
    bool tooManyPixels = false; // as in DecodedPictureResult; no pixel given
    bool stopped = false;       // the sink's row returned false; nothing read after it
};

// The read that ended where the sink asked for no more pixels.
PictureReadResult stoppedBySink(std::uint32_t width, std::uint32_t height);

// A read that failed for the reason `error`, with no size known.
PictureReadResult unreadable(std::string error);

// The read of a well-formed picture of width * height > DecodedPixelLimit
// pixels, refused before any pixel is given, with a message that says why.
PictureReadResult tooManyPixels(std::uint32_t width, std::uint32_t height);

// Reads one picture from a stream into a sink: readBmp, readPng, or
// readPicture for either.
using PictureReader = std::function<PictureReadResult(ByteStream& stream, const PictureSink& sink)>;

// The whole picture `read` finds in `stream`, held: 3 bytes a pixel, and
// image.wide in increasing pixel order; when not read, image holds the size
// the reader gave and no pixels. std::bad_alloc when it does not fit in memory.
DecodedPictureResult holdWholePicture(ByteStream& stream, const PictureReader& read);

} // namespace huespiral
