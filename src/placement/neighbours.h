// The search for the coloured pixels nearest to a visited pixel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/types.h"
#include "random/side_order.h"

namespace huespiral {

// The numbering of a ring's sides is part of the behaviour: the side-order
// shuffle permutes these numbers.
enum RingSide : std::uint8_t {
    ColumnBefore = 0, // column x - l, rows y - l .. y + l
    ColumnAfter = 1,  // column x + l, rows y - l .. y + l
    RowBefore = 2,    // row y - l, columns x - l + 1 .. x + l - 1
    RowAfter = 3,     // row y + l, columns x - l + 1 .. x + l - 1
};

struct NeighbourSample {
    bool found = false; // the sums cover exactly NeighbourCount pixels
    float redSum = 0.0f;
    float greenSum = 0.0f;
    float blueSum = 0.0f;
};

// Which pixels of a Canvas are coloured (any byte non-zero), one bit each,
// kept twice: along the rows and along the columns, so that any side of a
// ring is a run of consecutive bits. The row map has margins of zero bits
// (a word left and right of every row, WindowReach rows above and below) so
// that the square around any pixel can be cut out without bounds tests. The
// column map keeps the words of one band of 64 rows side by side for all
// columns, so that the columns around a pixel share a few cache lines.
struct Occupancy {
    ImageSize size{};
    std::uint32_t rowWords = 0;    // 64-bit words per row, margins included
    std::uint32_t columnBands = 0; // bands of 64 rows, a spare zero band included
    std::vector<std::uint64_t, LargePageAllocator<std::uint64_t>>
        rows; // bit x + 64 of row y + WindowReach: pixel (x, y)
    std::vector<std::uint64_t, LargePageAllocator<std::uint64_t>>
        columns; // bit y % 64 of word (y / 64) * width + x: pixel (x, y)
    // Canvas byte offset, from the centre pixel's, of each bit of the square
    // cut around a pixel (see sampleNeighbours).
    std::array<std::int32_t, 64> windowOffsets = {};
};

// Rings searched from the square cut around the pixel at once.
constexpr std::uint32_t WindowReach = 3;

// The occupancy of the canvas as it is now.
Occupancy makeOccupancy(const Canvas& canvas);

// Records that `pixel` was painted `colour`; black stays empty.
void markPainted(Occupancy& occupancy, std::uint32_t pixel, PackedColour colour);

// The side order of one ring: 0, 1, 2, 3 shuffled forward by Fisher-Yates with
// j = number mod (i + 1) for i = 1, 2, 3 in turn.
std::array<std::uint8_t, 4> sideOrder(std::uint32_t first, std::uint32_t second, std::uint32_t third);

// Sums the first NeighbourCount coloured pixels found ring by ring (Chebyshev
// radius 1 to RingLimit; within a ring by the shuffled side order, along a
// side by increasing row or column), drawing three side-order numbers per
// ring before the ring is looked at. Not found when the count reaches
// NeighbourCount only in ring RingLimit or never. `occupancy` describes
// `canvas`; pixel < pixelCount(canvas.size).
NeighbourSample sampleNeighbours(const Canvas& canvas, const Occupancy& occupancy, std::uint32_t pixel,
                                 SideOrderSource& sides);

// Asks the cache for the memory that a search around `pixel` usually reads
// (its nearest three rings): called one step ahead, it hides the misses that
// the scattered visiting order causes. Changes nothing.
void prefetchNeighbourhood(const Canvas& canvas, const Occupancy& occupancy, std::uint32_t pixel);

// The same search on a canvas without a kept occupancy (builds one: for
// tests and single calls, not for the placement loop).
NeighbourSample sampleNeighbours(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides);

} // namespace huespiral
