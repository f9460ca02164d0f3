// The search for the coloured pixels nearest to a visited pixel.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/cache_requests.h"
#include "common/canvas.h"
#include "common/types.h"
#include "random/side_order.h"

namespace huespiral {

// The numbering of a ring's sides is part of the behaviour: the side-order
// shuffle permutes these numbers.
enum RingSide : std::uint8_t {
    ColumnBefore = 0, // column x - ring, rows y - ring .. y + ring
    ColumnAfter = 1,  // column x + ring, rows y - ring .. y + ring
    RowBefore = 2,    // row y - ring, columns x - ring + 1 .. x + ring - 1
    RowAfter = 3,     // row y + ring, columns x - ring + 1 .. x + ring - 1
};

struct NeighbourSample {
    bool found = false; // the sums cover exactly NeighbourCount pixels
    float redSum = 0.0f;
    float greenSum = 0.0f;
    float blueSum = 0.0f;
    // The last ring the search looked at: the one that completed the count,
    // or RingLimit. The sample depends on no pixel farther away, which lets
    // the placement loop search a step ahead and search again only where
    // the step before paints within this ring.
    std::uint32_t ring = 0;
};

// The side order of one ring: 0, 1, 2, 3 shuffled forward by Fisher-Yates with
// j = number mod (i + 1) for i = 1, 2, 3 in turn.
std::array<std::uint8_t, 4> sideOrder(std::uint32_t first, std::uint32_t second, std::uint32_t third);

// The side-order numbers a search draws when it looks as far as `ring`:
// three a ring, drawn before the ring is looked at.
constexpr std::uint32_t searchSideNumbers(std::uint32_t ring) { return 3 * ring; }

// The most side-order numbers one search draws: three a ring, to the ring
// limit.
constexpr std::uint32_t SearchSideNumbers = searchSideNumbers(RingLimit);

// Sums the first NeighbourCount coloured pixels found ring by ring (Chebyshev
// radius 1 to RingLimit; within a ring by the shuffled side order, along a
// side by increasing row or column), drawing three side-order numbers per
// ring before the ring is looked at: searchSideNumbers(sample.ring) in all.
// Not found when the count reaches NeighbourCount only in ring RingLimit or
// never. In the code every processor runs (placement/placement_copy.h holds
// every copy). pixel < pixelCount(canvas.size).
NeighbourSample sampleNeighbours(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides);

// A coordinate of the square's first row or column, counted from the
// margin's start so that it is never negative.
constexpr std::uint32_t windowStart(std::uint32_t coordinate) { return coordinate + MarginPixels - WindowReach; }

// The tile that holds the top-left pixel, (x - 3, y - 3), of the square the
// search cuts around (x, y), which may be a margin tile; the square lies in
// it, the tile right of it and the two below them.
inline const std::uint64_t* windowTiles(const Occupancy& occupancy, std::uint32_t x, std::uint32_t y) {
    return occupancy.tiles.data() + std::size_t{tileOf(windowStart(y))} * occupancy.tileColumns +
           tileOf(windowStart(x));
}

// Asks the cache for the memory that a search around `pixel` usually reads
// (its nearest three rings), into the second level: called steps ahead on
// pictures far larger than the caches, it hides the misses that the
// scattered visiting order causes. Changes nothing. Always inlined, as
// askCache is.
[[gnu::always_inline]] inline void prefetchNeighbourhood(const Canvas& canvas, std::uint32_t pixel) {
    const Occupancy& occupancy = canvas.occupancy;
    const std::uint32_t width = canvas.size.width;
    const std::uint32_t height = canvas.size.height;
    const std::uint32_t x = pixel % width;
    const std::uint32_t y = pixel / width;
    const std::uint32_t left = x >= WindowReach ? x - WindowReach : 0;
    const std::uint32_t right = std::min(width - 1, x + WindowReach);
    const std::uint32_t top = y >= WindowReach ? y - WindowReach : 0;
    const std::uint32_t bottom = std::min(height - 1, y + WindowReach);
    for (std::uint32_t row = top; row <= bottom; ++row) {
        const std::uint8_t* line = canvas.bytes.data() + 3 * std::size_t{row} * width;
        askCache<CacheLevel::Second>(line + 3 * std::size_t{left});
        askCache<CacheLevel::Second>(line + 3 * std::size_t{right} + 2);
    }
    // The tiles that cutWindow reads (the second of each row is mostly in
    // the same line as the first).
    const std::uint64_t* tiles = windowTiles(occupancy, x, y);
    askCache<CacheLevel::Second>(tiles);
    askCache<CacheLevel::Second>(tiles + 1);
    askCache<CacheLevel::Second>(tiles + occupancy.tileColumns);
    askCache<CacheLevel::Second>(tiles + occupancy.tileColumns + 1);
    // The column-map words of ring 4's two columns, which lie on two
    // neighbouring lines with the pixel's own column (the word paintPixel
    // sets) between them, in the band of the ring's first row and in the
    // band after it, which cutting a column always reads too.
    if (occupancy.columnBands != 0) {
        constexpr std::uint32_t Ring = WindowReach + 1;
        const std::uint32_t first = y >= Ring ? y - Ring : 0;
        const std::uint64_t* band = occupancy.columns.data() + columnWord(width, 0, first);
        const std::uint32_t before = x >= Ring ? x - Ring : 0;
        const std::uint32_t after = std::min(width - 1, x + Ring);
        askCache<CacheLevel::Second>(band + before);
        askCache<CacheLevel::Second>(band + after);
        askCache<CacheLevel::Second>(band + width + before);
        askCache<CacheLevel::Second>(band + width + after);
    }
}

// Asks the cache only for the canvas line of each row of the 7 x 7 square
// around `pixel`, at its column: where the canvas and its maps stay in the
// last-level cache, the rows' colours are what a search waits for, and the
// whole neighbourhood's requests cost more than they save. Inline and
// without a division, for the same reason. The square of a pixel within
// WindowReach rows of the top or bottom is not asked for; such pixels are
// few. Changes nothing.
[[gnu::always_inline]] inline void prefetchWindowRows(const Canvas& canvas, std::uint32_t pixel) {
    const std::size_t reach = std::size_t{WindowReach} * canvas.size.width;
    if (pixel < reach || pixel + reach >= pixelCount(canvas.size)) {
        return;
    }
    const std::size_t rowBytes = 3 * std::size_t{canvas.size.width};
    const std::uint8_t* line = canvas.bytes.data() + 3 * (pixel - reach);
    for (std::uint32_t row = 0; row <= 2 * WindowReach; ++row, line += rowBytes) {
        askCache<CacheLevel::First>(line);
    }
}

} // namespace huespiral
