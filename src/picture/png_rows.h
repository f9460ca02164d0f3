// The rows of a PNG that is not interlaced, inflated and unfiltered here a
// piece at a time: for pictures whose rows are too wide for libspng, which
// holds two stored rows and a decoded one at the picture's full width.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
    std::vector<std::array<std::uint8_t, 3>> palette; // indexed only: red, green, blue
    bool checkChecksums = true;                       // chunks' CRC-32 and the stream's Adler-32
};

// How the picture data ended: code is 0 or the libspng error code for what
// is wrong. On success every row was given and `next` holds the first
// nextLength (8 unless the stream ended) bytes of the chunk header after the
// last picture-data chunk, which the caller reads on from.
struct PngRowsResult {
    int code = 0;
    bool afterRows = false; // the error found once every row was given
    std::array<std::uint8_t, 8> next = {};
    std::size_t nextLength = 0;
};

// Reads the picture-data chunks from `stream`, which is at the data of the
// first one (its length and name read, length <= 2^31 - 1), and gives every
// pixel to `sink` a piece of a row at a time, as readPng does. Holds one row
// only when height > 1 (Up, Average and Paeth need the row above; a single
// row has none, and is read in pieces): then width <= 2^23 and a row is at
// most 64 MiB. Doesn't call sink.start.
PngRowsResult readPngRows(ByteStream& stream, std::uint32_t firstLength, const PngRowsFormat& format,
                          const PictureSink& sink);

} // namespace huespiral
