// The picture in memory and the map of its coloured pixels, kept in step by
// their one writer, paintPixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/large_pages.h"
#include "common/types.h"

namespace huespiral {

// Rings around a pixel that the neighbour search cuts out of the tile map at
// once.
constexpr std::uint32_t WindowReach = 3;
static_assert(2 * WindowReach + 1 <= 8, "the square around a pixel must lie within two tiles either way");

// Which pixels of a Canvas are coloured (any byte non-zero), one bit each,
// kept twice. The tile map has a word for each tile of 8 x 8 pixels, a byte
// per row of the tile, with a margin of empty tiles all round: the square
// around any pixel lies in two rows of two tiles, a cache line or two, and
// is cut out without bounds tests; a row of a ring is a byte of each tile it
// crosses. The column map keeps each column as a run of consecutive bits,
// the words of one band of 64 rows side by side for all columns, so that
// the columns around a pixel share a few cache lines.
struct Occupancy {
    std::uint32_t columnBands = 0; // bands of 64 rows, a spare zero band included
    std::uint32_t tileColumns = 0; // tiles per row of tiles, margins included
    std::vector<std::uint64_t, LargePageAllocator<std::uint64_t>>
        columns; // bit y % 64 of word (y / 64) * width + x: pixel (x, y)
    std::vector<std::uint64_t, LargePageAllocator<std::uint64_t>>
        tiles; // bit 8 (y % 8) + x % 8 of word (y / 8 + 1) * tileColumns + x / 8 + 1: pixel (x, y)
    // Canvas byte offset, from the centre pixel's, of each bit of the square
    // cut around a pixel (bit 8r + c: row offset r - 3, column offset c - 3).
    std::array<std::int32_t, 64> windowOffsets = {};
};

// The index in `tiles` of the first tile in the picture on the row of tiles
// that holds row y; the tile of column x is x / 8 words on.
inline std::size_t tileRowStart(const Occupancy& occupancy, std::uint32_t y) {
    return std::size_t{(y >> 3) + 1} * occupancy.tileColumns + 1;
}

// The picture: row-major, three bytes per pixel (red, green, blue), index =
// row * width + column. A pixel whose three bytes are zero is empty. Only
// paintPixel writes it, so `occupancy` always describes `bytes`.
struct Canvas {
    ImageSize size{}; // 0 x 0 until made
    std::vector<std::uint8_t, LargePageAllocator<std::uint8_t>> bytes;
    Occupancy occupancy;
};

// A Canvas of the given size with every byte zero and nothing coloured.
Canvas makeCanvas(ImageSize size);

// Writes the colour's three bytes at pixel and records whether it is now
// coloured (black is empty); pixel < pixelCount(canvas.size).
void paintPixel(Canvas& canvas, std::uint32_t pixel, PackedColour colour);

} // namespace huespiral
