// The rows of a PNG, plain or interlaced, inflated and unfiltered here a
// piece at a time as the compressed bytes arrive: memory follows the row the
// filters need again, never the size the header declares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/byte_stream.h"
#include "picture/decoded_picture.h"

namespace huespiral {

// What the header and the palette say of the rows, as libspng has read and
// checked them.
struct PngRowsFormat {
    std::uint32_t width = 0;     // pixels, > 0
    std::uint32_t height = 0;    // pixels, > 0
    std::uint8_t colourType = 0; // 0 grey, 2 truecolour, 3 indexed, 4 grey and alpha, 6 truecolour and alpha
    std::uint8_t depth = 0;      // bits a sample, a depth the colour type allows
    bool interlaced = false;     // Adam7
    std::vector<std::array<std::uint8_t, 3>> palette; // indexed only: red, green, blue
    bool checkChecksums = true;                       // chunks' CRC-32 and the stream's Adler-32
};

// A 16-bit row above another is held as its samples' high bytes alone (3
// bytes a pixel) when holding all of them would take more than this: rows
// whose samples are all v * 257, the only ones that can pass, need no more.
constexpr std::size_t FullRowLimit = std::size_t{8} << 20; // bytes

// How the picture data ended: code is 0 or the libspng error code for what
// is wrong, or refusal says what cannot be read within the reader's memory.
// When every row was given, `next` holds the first nextLength (8 unless the
// stream ended) bytes of the chunk header after the last picture-data chunk,
// which the caller reads on from.
struct PngRowsResult {
    int code = 0;
    std::string refusal;
    bool afterRows = false; // the error found once every row was given
    bool stopped = false;   // the sink needed no more pixels: nothing more was read
    std::array<std::uint8_t, 8> next = {};
    std::size_t nextLength = 0;
};

// Reads the picture-data chunks from `stream`, which is at the data of the
// first one (its length and name read, length <= 2^31 - 1), and gives every
// pixel to `sink` a piece of a row at a time (an interlaced pass's row with
// its column step), as readPng does. Holds a row only while the next row of
// its pass needs it, its alpha left out; stops inflating at the last row
// (what follows it in the compressed stream is read, checked chunk by chunk
// and not inflated) and stops at once when the sink needs no more. Doesn't
// call sink.start.
PngRowsResult readPngRows(ByteStream& stream, std::uint32_t firstLength, const PngRowsFormat& format,
                          const PictureSink& sink);

} // namespace huespiral
