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

// The tile map: a tile of TileSide x TileSide pixels is one word, a byte per
// row of the tile, bit TileSide * (y % TileSide) + x % TileSide for pixel
// (x, y) of it. TileMargin rows and columns of empty tiles lie all round the
// picture, so that the square around any pixel is read without bounds tests.
constexpr std::uint32_t TileSide = 8;                          // pixels
constexpr std::uint32_t TileRowBits = 0xff;                    // one row of a tile, at bit 0
constexpr std::uint64_t TileFirstColumn = 0x0101010101010101u; // column 0 of every row of a tile
constexpr std::uint32_t TileMargin = 1;                        // tiles on each side of the picture
constexpr std::uint32_t MarginPixels = TileMargin * TileSide;  // the margin's width in pixels
static_assert(TileSide * TileSide == 64, "a tile is one 64-bit word");
static_assert(TileRowBits == (1u << TileSide) - 1 && TileFirstColumn * TileRowBits == ~std::uint64_t{0},
              "a tile row is a byte");
static_assert(2 * WindowReach + 1 <= TileSide, "the square around a pixel must lie within two tiles either way");
static_assert(WindowReach <= MarginPixels, "the square around an edge pixel must stay within the margin");

// The column map: a band of BandRows rows is one word per column, bit
// y % BandRows for row y; one more band of zeros follows the last, so that
// a run of bits may read the word after its own.
constexpr std::uint32_t BandRows = 64; // rows
constexpr std::uint32_t SpareBands = 1;
static_assert(BandRows == 64, "a band is one 64-bit word per column");
// A picture fewer rows high than this has no column map: a word per column
// would hold at most that many bits, and for a picture one row high the map
// would take two words a pixel. Its columns are read from the tile map,
// where the whole picture lies in one row of tiles.
constexpr std::uint32_t ColumnMapRows = TileSide; // rows

// A pixel coordinate's tile (column or row, margin not counted) and its
// place within the tile.
constexpr std::uint32_t tileOf(std::uint32_t coordinate) { return coordinate / TileSide; }
constexpr std::uint32_t withinTile(std::uint32_t coordinate) { return coordinate % TileSide; }
// The bit of a tile word, or of the square cut around a pixel, that holds
// row `row`, column `column` of it (both below TileSide).
constexpr std::uint32_t tileBit(std::uint32_t row, std::uint32_t column) { return TileSide * row + column; }

// A row's band in the column map and its bit in that band's words.
constexpr std::uint32_t bandOf(std::uint32_t row) { return row / BandRows; }
constexpr std::uint32_t withinBand(std::uint32_t row) { return row % BandRows; }

// Which pixels of a Canvas are coloured (any byte non-zero), one bit each,
// kept twice. In the tile map the square around any pixel lies in two rows
// of two tiles, a cache line or two, and is cut out without bounds tests; a
// row of a ring is a byte of each tile it crosses. The column map keeps each
// column as a run of consecutive bits, the words of one band side by side
// for all columns, so that the columns around a pixel share a few cache
// lines.
struct Occupancy {
    std::uint32_t columnBands = 0; // bands, the spare ones included; 0 below ColumnMapRows rows
    std::uint32_t tileColumns = 0; // tiles per row of tiles, margins included
    std::vector<std::uint64_t, LargePageAllocator<std::uint64_t>> columns; // word columnWord(...): pixel (x, y)
    std::vector<std::uint64_t, LargePageAllocator<std::uint64_t>> tiles;   // word tileRowStart(y) + tileOf(x)
    // Canvas byte offset, from the centre pixel's, of each bit of the square
    // cut around a pixel (bit tileBit(r, c): row offset r - WindowReach,
    // column offset c - WindowReach).
    std::array<std::int32_t, 64> windowOffsets = {};
};

// The index in `tiles` of the first tile in the picture on the row of tiles
// that holds row y; the tile of column x is tileOf(x) words on.
inline std::size_t tileRowStart(const Occupancy& occupancy, std::uint32_t y) {
    return std::size_t{tileOf(y) + TileMargin} * occupancy.tileColumns + TileMargin;
}

// The index in `columns` of the word that holds pixel (x, y) of a picture
// `width` pixels wide.
inline std::size_t columnWord(std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    return std::size_t{bandOf(y)} * width + x;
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
