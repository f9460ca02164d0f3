#include "placement/neighbours.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/assert.h"
#include "placement/copy_functions.h"

// Compiled once for each copy of the placement code (placement/copy_functions.h).
namespace huespiral::HUESPIRAL_COPY {
namespace {

// Whole-number sums: at most 20 * 255, so the float sums they become are
// exactly the ones that adding pixel by pixel in float gives.
struct Sums {
    std::uint32_t count = 0;
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
};

NeighbourSample foundSample(const Sums& sums, std::uint32_t ring) {
    return NeighbourSample{true, static_cast<float>(sums.red), static_cast<float>(sums.green),
                           static_cast<float>(sums.blue), ring};
}

// Each byte of the result holds the number of set bits of that byte of
// `bits` (at most 8), so that the counts of several words add up bytewise
// before one multiplication sums them.
constexpr std::uint64_t byteCounts(std::uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    return (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
}

// The total of byte counts added bytewise (each byte below 256).
constexpr std::uint32_t sumByteCounts(std::uint64_t counts) {
    return static_cast<std::uint32_t>((counts * 0x0101010101010101ull) >> 56);
}

// Bit count without the library call that baseline x86-64 code needs.
constexpr std::uint32_t countBits(std::uint64_t bits) { return sumByteCounts(byteCounts(bits)); }

// Adds the three bytes at `at` to the sums, without counting them.
inline void addColour(const std::uint8_t* at, Sums& sums) {
    sums.red += at[0];
    sums.green += at[1];
    sums.blue += at[2];
}

inline void addPixel(const std::uint8_t* bytes, std::uint32_t pixel, Sums& sums) {
    addColour(bytes + 3 * std::size_t{pixel}, sums);
    ++sums.count;
}

// Adds the pixels of the set bits of `bits` (bit i: pixel firstPixel + i *
// stride) in increasing order until the count is complete. True once it is.
inline bool takeBits(std::uint64_t bits, std::uint32_t firstPixel, std::uint32_t stride, const std::uint8_t* bytes,
                     Sums& sums) {
    while (bits != 0) {
        const auto bit = static_cast<std::uint32_t>(std::countr_zero(bits));
        bits &= bits - 1;
        addPixel(bytes, firstPixel + bit * stride, sums);
        if (sums.count == NeighbourCount) {
            return true;
        }
    }
    return false;
}

// Walks the set bits first..last (inclusive) of a bit line (its word i at
// words[i * wordStride]) in increasing order, adding their pixels (the pixel
// of bit `first` is firstPixel, then one every `stride`) until the count is
// complete. True once it is. Runs of up to 64 bits are cut out of two
// neighbouring words at once (every bit line ends in a spare zero word, so
// the second word always exists).
inline bool takeRun(const std::uint64_t* words, std::size_t wordStride, std::uint32_t first, std::uint32_t last,
                    std::uint32_t firstPixel, std::uint32_t stride, const std::uint8_t* bytes, Sums& sums) {
    const std::uint32_t length = last - first + 1;
    if (length <= 64) {
        const std::uint32_t word = bandOf(first);
        const std::uint32_t shift = withinBand(first);
        // Two shifts for the high word keep every shift count below 64.
        std::uint64_t bits =
            (words[word * wordStride] >> shift) | ((words[(word + 1) * wordStride] << 1) << (63 - shift));
        if (length < 64) {
            bits &= (std::uint64_t{1} << length) - 1;
        }
        return takeBits(bits, firstPixel, stride, bytes, sums);
    }
    // More than 64 bits span at least two words, so the last word is never
    // the first: it starts at its bit 0 and needs only its top cut off.
    const std::uint32_t lastWord = bandOf(last);
    for (std::uint32_t word = bandOf(first); word <= lastWord; ++word) {
        std::uint64_t bits = words[word * wordStride];
        std::uint32_t from = word * BandRows;
        if (word == bandOf(first)) {
            bits >>= withinBand(first);
            from = first;
        }
        if (word == lastWord) {
            bits &= ~std::uint64_t{0} >> (BandRows - 1 - withinBand(last));
        }
        if (takeBits(bits, firstPixel + (from - first) * stride, stride, bytes, sums)) {
            return true;
        }
    }
    return false;
}

// Walks the pixels of `row` from column first to last (inclusive) in
// increasing order through the tile map, adding the coloured ones until the
// count is complete. True once it is. The row's byte of each tile it
// crosses is gathered into runs of up to 64 columns, each walked by one
// loop: a loop per tile would end, and be mispredicted, once per tile.
inline bool takeTileRow(const Occupancy& occupancy, std::uint32_t row, std::uint32_t first, std::uint32_t last,
                        std::uint32_t width, const std::uint8_t* bytes, Sums& sums) {
    const std::uint64_t* tiles = occupancy.tiles.data() + tileRowStart(occupancy, row);
    const std::uint32_t shift = tileBit(withinTile(row), 0);
    for (std::uint32_t start = first; start <= last; start += 64) {
        const std::uint32_t end = std::min(last, start + 63);
        std::uint64_t bits = ((tiles[tileOf(start)] >> shift) & TileRowBits) >> withinTile(start);
        // Bit `at` on comes from the next tile; the last one's high bits,
        // past bit 63, are not part of the run.
        std::uint32_t at = TileSide - withinTile(start);
        for (std::uint32_t tile = tileOf(start) + 1; tile <= tileOf(end); ++tile, at += TileSide) {
            bits |= ((tiles[tile] >> shift) & TileRowBits) << at;
        }
        const std::uint32_t length = end - start + 1;
        if (length < 64) {
            bits &= (std::uint64_t{1} << length) - 1;
        }
        if (takeBits(bits, row * width + start, 1, bytes, sums)) {
            return true;
        }
    }
    return false;
}

// Outer rings up to this one have sides of at most 63 pixels (a column side
// is 2 * ring + 1), so each side is cut out as one word.
constexpr std::uint32_t OneWordRings = 31;
static_assert(2 * OneWordRings + 1 < 64, "a one-word ring's side must fit in a word below its top bit");
static_assert(OneWordRings < RingLimit, "a count completed in a one-word ring is a sample");

// One side of an outer ring: bit i is pixel first + i * stride.
struct SideRun {
    std::uint64_t bits = 0;
    std::uint32_t first = 0;
    std::uint32_t stride = 0;
};

constexpr std::uint64_t GatherColumn = 0x0102040810204080u; // bit 8i to bit 56 + i, for i below 7

// The rows of `column` of a picture with no column map (fewer than
// ColumnMapRows rows, all in one row of tiles), bit 0 row 0: the column's
// bits of its tile gathered by one multiplication.
inline std::uint64_t tileColumn(const Occupancy& occupancy, std::uint32_t column) {
    static_assert(ColumnMapRows == TileSide, "at most seven rows, in one row of tiles: the gather is exact for them");
    const std::uint64_t tile = occupancy.tiles[tileRowStart(occupancy, 0) + tileOf(column)];
    return (((tile >> withinTile(column)) & TileFirstColumn) * GatherColumn) >> 56;
}

// Rows first..first + length - 1 (length < 64) of `column` from the column
// map, bit 0 the first row.
inline std::uint64_t cutColumn(const Occupancy& occupancy, std::uint32_t width, std::uint32_t column,
                               std::uint32_t first, std::uint32_t length) {
    if (occupancy.columnBands == 0) {
        return (tileColumn(occupancy, column) >> first) & ((std::uint64_t{1} << length) - 1);
    }
    const std::uint64_t* words = occupancy.columns.data() + column;
    const std::size_t word = bandOf(first);
    const std::uint32_t shift = withinBand(first);
    // Two shifts for the high word keep every shift count below 64; the
    // spare band makes the word after the last one's exist.
    const std::uint64_t bits = (words[word * width] >> shift) | ((words[(word + 1) * width] << 1) << (63 - shift));
    return bits & ((std::uint64_t{1} << length) - 1);
}

// Columns first..last (fewer than 64) of `row` from the tile map, bit 0 the
// first column: the row's byte of each tile it crosses, `tiles` of them at
// most. Tiles past the last one read the last one again, and their bits,
// past the run, are cut off, so the number of reads depends only on the
// ring and not on where the run starts or is clipped.
inline std::uint64_t cutTileRow(const Occupancy& occupancy, std::uint32_t row, std::uint32_t first, std::uint32_t last,
                                std::uint32_t tiles) {
    const std::uint64_t* line = occupancy.tiles.data() + tileRowStart(occupancy, row);
    const std::uint32_t shift = tileBit(withinTile(row), 0);
    const std::uint32_t firstTile = tileOf(first);
    const std::uint32_t lastTile = tileOf(last);
    const std::uint32_t from = withinTile(first);
    std::uint64_t bits = ((line[firstTile] >> shift) & TileRowBits) >> from;
    for (std::uint32_t i = 1; i < tiles; ++i) {
        const std::uint64_t byte = (line[std::min(firstTile + i, lastTile)] >> shift) & TileRowBits;
        // Tile i's first column is bit TileSide * i - from, which is 64 for
        // the ninth tile of a run starting on a tile's first column: two
        // shifts keep each count below 64.
        bits |= (byte << 1) << (TileSide * i - 1 - from);
    }
    return bits & ((std::uint64_t{1} << (last - first + 1)) - 1);
}

// The most tiles a ring's row side, 2 * ring - 1 columns, crosses wherever it
// starts within a tile.
constexpr std::uint32_t rowSideTiles(std::uint32_t ring) { return (2 * ring - 1 + TileSide - 2) / TileSide + 1; }
static_assert(rowSideTiles(4) == 2 && rowSideTiles(5) == 2 && rowSideTiles(8) == 3 && rowSideTiles(OneWordRings) == 9);

// Adds the pixels of every set bit of the side, whose count the caller has
// added.
inline void takeWholeSide(const SideRun& side, const std::uint8_t* bytes, Sums& sums) {
    std::uint64_t bits = side.bits;
    while (bits != 0) {
        const auto bit = static_cast<std::uint32_t>(std::countr_zero(bits));
        addColour(bytes + 3 * std::size_t{side.first + bit * side.stride}, sums);
        bits &= bits - 1;
    }
}

// The square of WindowReach rings around a pixel as one word laid out as a
// tile: bit tileBit(r, c) is the pixel at row offset r - 3 and column offset
// c - 3 (r, c in 0..6), so every side of rings 1 to 3 is a fixed mask, and
// increasing bit order is the walk order along any side.
constexpr std::uint32_t WindowSide = 2 * WindowReach + 1;
static_assert(WindowSide <= TileSide, "a window row must fit in a tile row");
static_assert(RingLimit > WindowReach, "the window's rings lie below the ring limit");

constexpr std::uint64_t windowBit(std::uint32_t row, std::uint32_t column) {
    return std::uint64_t{1} << tileBit(row, column);
}

struct WindowMasks {
    std::uint64_t ring[WindowReach + 1] = {};
    std::uint64_t side[WindowReach + 1][4] = {};
};

constexpr WindowMasks makeWindowMasks() {
    WindowMasks masks;
    constexpr std::uint32_t c = WindowReach; // the centre's row and column
    for (std::uint32_t ring = 1; ring <= WindowReach; ++ring) {
        for (std::uint32_t i = c - ring; i <= c + ring; ++i) {
            masks.side[ring][ColumnBefore] |= windowBit(i, c - ring);
            masks.side[ring][ColumnAfter] |= windowBit(i, c + ring);
        }
        for (std::uint32_t i = c - ring + 1; i + 1 <= c + ring; ++i) {
            masks.side[ring][RowBefore] |= windowBit(c - ring, i);
            masks.side[ring][RowAfter] |= windowBit(c + ring, i);
        }
        for (const std::uint64_t side : masks.side[ring]) {
            masks.ring[ring] |= side;
        }
    }
    return masks;
}
constexpr WindowMasks Masks = makeWindowMasks();
static_assert(countBits(Masks.ring[1]) == 8 && countBits(Masks.ring[2]) == 16 && countBits(Masks.ring[3]) == 24);

// Two tiles side by side: each row from column `from` (below TileSide) of
// `left` on, continued by the first columns of `right`.
inline std::uint64_t joinTiles(std::uint64_t left, std::uint64_t right, std::uint32_t from) {
    const std::uint64_t fromLeft = TileFirstColumn * (TileRowBits >> from); // the low 8 - from bits of each row
    return ((left >> from) & fromLeft) | ((right << (TileSide - from)) & ~fromLeft);
}

// Cuts the square around (x, y) out of the tile map; pixels outside the
// picture read as empty from the margins.
inline std::uint64_t cutWindow(const Occupancy& occupancy, std::uint32_t x, std::uint32_t y) {
    const std::uint64_t* top = windowTiles(occupancy, x, y);
    const std::uint64_t* bottom = top + occupancy.tileColumns;
    const std::uint32_t across = withinTile(windowStart(x)); // the square's first column within its tile
    const std::uint32_t down = withinTile(windowStart(y));   // and its first row
    const std::uint64_t upper = joinTiles(top[0], top[1], across);
    const std::uint64_t lower = joinTiles(bottom[0], bottom[1], across);
    // Rows `down` on of the upper pair, then the first rows of the lower
    // (two shifts keep each count below 64).
    const std::uint64_t square = (upper >> tileBit(down, 0)) | ((lower << TileSide) << tileBit(TileSide - 1 - down, 0));
    constexpr std::uint64_t rowBits = (1u << WindowSide) - 1;
    return square & (TileFirstColumn * rowBits) & (~std::uint64_t{0} >> tileBit(TileSide - WindowSide, 0));
}

// Adds the pixels of every set bit of the window `bits`, `count` of them.
// The caller knows they cannot complete the count.
inline void takeWholeWindow(std::uint64_t bits, std::uint32_t count, const std::uint8_t* centre,
                            const std::int32_t* offsets, Sums& sums) {
    sums.count += count;
    while (bits != 0) {
        // Set bits lie inside the picture, so the offsets stay in range.
        addColour(centre + offsets[std::countr_zero(bits)], sums);
        bits &= bits - 1;
    }
}

// Adds the window pixels of `bits` in increasing bit order until the count
// is complete. True once it is. A side holds at most seven pixels, so each
// is counted as it is taken: cheaper than a bit count of the whole side.
inline bool takeWindow(std::uint64_t bits, const std::uint8_t* centre, const std::int32_t* offsets, Sums& sums) {
    while (bits != 0) {
        addColour(centre + offsets[std::countr_zero(bits)], sums);
        bits &= bits - 1;
        if (++sums.count == NeighbourCount) {
            return true;
        }
    }
    return false;
}

// A square inside the picture is summed from its seven canvas rows at once:
// each row's 21 bytes are read as two 16-byte pieces (bytes 0 to 15 and 5 to
// 20), the bytes of the pixels taken kept by masks chosen by the row's seven
// bits, and added lane by lane into 16-bit sums (at most 7 x 255 each),
// which are sorted into red, green and blue once at the end. Taken pixel by
// pixel, each pixel is a load and an add of its own, and the loop ends at a
// place that changes at random from step to step.
#if defined(__SSE2__)
struct RowMask {
    alignas(16) std::array<std::uint8_t, 16> low = {};  // bytes 0 to 15 of the row
    alignas(16) std::array<std::uint8_t, 16> high = {}; // bytes 5 to 20; only 16 to 20 kept
};

constexpr std::array<RowMask, 1u << WindowSide> makeRowMasks() {
    std::array<RowMask, 1u << WindowSide> masks{};
    for (std::uint32_t bits = 0; bits < masks.size(); ++bits) {
        for (std::uint32_t byte = 0; byte < 3 * WindowSide; ++byte) {
            if ((bits >> (byte / 3) & 1u) == 0) {
                continue;
            }
            if (byte < 16) {
                masks[bits].low[byte] = 0xff;
            } else {
                masks[bits].high[byte - 5] = 0xff;
            }
        }
    }
    return masks;
}
constexpr std::array<RowMask, 1u << WindowSide> RowMasks = makeRowMasks();

// 16-bit lane i kept where i % 3 == c: the lanes of channel c among bytes 0
// to 7 of a row. Among bytes 8 to 15 channel c is where i % 3 == c + 1, and
// among bytes 13 to 20 where i % 3 == c + 2 (mod 3).
constexpr std::array<std::array<std::uint16_t, 8>, 3> ChannelLanes = {{
    {0xffff, 0, 0, 0xffff, 0, 0, 0xffff, 0},
    {0, 0xffff, 0, 0, 0xffff, 0, 0, 0xffff},
    {0, 0, 0xffff, 0, 0, 0xffff, 0, 0},
}};

inline __m128i loadLanes(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

// The sum of the eight 16-bit lanes.
inline std::uint32_t laneTotal(__m128i lanes) {
    __m128i total = _mm_madd_epi16(lanes, _mm_set1_epi16(1)); // four 32-bit sums
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4e));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xb1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
}

// The sum of `first`'s lanes of channel lane set a, `second`'s of b and
// `third`'s of c.
inline std::uint32_t channelTotal(__m128i first, __m128i second, __m128i third, std::uint32_t a, std::uint32_t b,
                                  std::uint32_t c) {
    return laneTotal(_mm_add_epi16(_mm_add_epi16(_mm_and_si128(first, loadLanes(ChannelLanes[a].data())),
                                                 _mm_and_si128(second, loadLanes(ChannelLanes[b].data()))),
                                   _mm_and_si128(third, loadLanes(ChannelLanes[c].data()))));
}
#endif

// Adds the colours of the pixels of `taken` (bits of the square around
// `centre`, which lies inside a picture `width` pixels wide) to the sums.
// The caller counts them.
[[gnu::always_inline]] inline void addSquare(const std::uint8_t* centre, std::uint32_t width, std::uint64_t taken,
                                             Sums& sums) {
    const std::size_t rowBytes = 3 * std::size_t{width};
    const std::uint8_t* row = centre - WindowReach * rowBytes - 3 * WindowReach;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i first = zero;  // bytes 0 to 7 of the rows
    __m128i second = zero; // bytes 8 to 15
    __m128i third = zero;  // bytes 13 to 20, 13 to 15 always zero
    for (std::uint32_t r = 0; r < WindowSide; ++r, row += rowBytes) {
        const RowMask& mask = RowMasks[(taken >> tileBit(r, 0)) & ((1u << WindowSide) - 1)];
        const __m128i low = _mm_and_si128(loadLanes(row), loadLanes(mask.low.data()));
        const __m128i high = _mm_and_si128(loadLanes(row + 5), loadLanes(mask.high.data()));
        first = _mm_add_epi16(first, _mm_unpacklo_epi8(low, zero));
        second = _mm_add_epi16(second, _mm_unpackhi_epi8(low, zero));
        third = _mm_add_epi16(third, _mm_unpackhi_epi8(high, zero));
    }
    sums.red += channelTotal(first, second, third, 0, 1, 2);
    sums.green += channelTotal(first, second, third, 1, 2, 0);
    sums.blue += channelTotal(first, second, third, 2, 0, 1);
#else
    for (std::uint32_t r = 0; r < WindowSide; ++r, row += rowBytes) {
        for (std::uint32_t c = 0; c < WindowSide; ++c) {
            if ((taken >> tileBit(r, c) & 1u) != 0) {
                addColour(row + 3 * c, sums);
            }
        }
    }
#endif
}

// How a side of ring 1 to 3 of the square becomes a byte, bit i its i-th
// pixel along the side, and back: a row side is a byte of the square
// already; a column side's bits, one per row, are gathered by a
// multiplication and spread back by another.
struct SideCut {
    std::uint32_t shift = 0; // the side's first row (8 bits each) or column
    std::uint64_t gather = 1;
    std::uint32_t gatherShift = 0;
    std::uint64_t spread = 1;
    std::uint64_t spreadMask = TileRowBits;
};

constexpr std::uint64_t SpreadColumn = 0x0002040810204081u; // bit i to bit 8i (and others, masked off)

constexpr std::array<std::array<SideCut, 4>, WindowReach + 1> makeSideCuts() {
    std::array<std::array<SideCut, 4>, WindowReach + 1> cuts{};
    for (std::uint32_t ring = 1; ring <= WindowReach; ++ring) {
        const SideCut column{0, GatherColumn, 56, SpreadColumn, TileFirstColumn};
        cuts[ring][ColumnBefore] = column;
        cuts[ring][ColumnBefore].shift = WindowReach - ring;
        cuts[ring][ColumnAfter] = column;
        cuts[ring][ColumnAfter].shift = WindowReach + ring;
        cuts[ring][RowBefore].shift = tileBit(WindowReach - ring, 0);
        cuts[ring][RowAfter].shift = tileBit(WindowReach + ring, 0);
    }
    return cuts;
}
constexpr std::array<std::array<SideCut, 4>, WindowReach + 1> SideCuts = makeSideCuts();

// The lowest `count` set bits of a byte (all of them where it has fewer),
// and its number of set bits.
struct ByteBits {
    std::array<std::array<std::uint8_t, 8>, 256> lowest = {};
    std::array<std::uint8_t, 256> count = {};
};

constexpr ByteBits makeByteBits() {
    ByteBits table;
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        table.count[byte] = static_cast<std::uint8_t>(countBits(byte));
        std::uint32_t kept = 0;
        std::uint32_t rest = byte;
        for (std::uint32_t count = 0; count < 8; ++count) {
            table.lowest[byte][count] = static_cast<std::uint8_t>(kept);
            kept |= rest & (0u - rest);
            rest &= rest - 1;
        }
    }
    return table;
}
constexpr ByteBits SideBits = makeByteBits();
static_assert(SideBits.lowest[0b1011'0110][2] == 0b0000'0110 && SideBits.count[0b1011'0110] == 5);
static_assert(WindowSide < 8, "a side of the square has fewer pixels than the table's counts");

// The pixels of ring `ring` of the square that a walk of its sides in
// `order` takes before the count is complete: whole sides while they do not
// complete it, then the first `need` pixels of the side that does. The ring
// holds at least `need` coloured pixels.
inline std::uint64_t completingPixels(std::uint64_t window, std::uint32_t ring, std::uint32_t need,
                                      const std::array<std::uint8_t, 4>& order) {
    std::uint64_t taken = 0;
    for (const std::uint8_t side : order) {
        const SideCut& cut = SideCuts[ring][side];
        const std::uint64_t bits = (window & Masks.side[ring][side]) >> cut.shift;
        const auto byte = static_cast<std::uint32_t>((bits * cut.gather) >> cut.gatherShift);
        const std::uint32_t take = std::min<std::uint32_t>(SideBits.count[byte], need);
        need -= take;
        taken |= ((SideBits.lowest[byte][take] * cut.spread) & cut.spreadMask) << cut.shift;
    }
    HUESPIRAL_ASSERT(need == 0);
    return taken;
}

// sideOrder (neighbours.h), inlined into the search.
inline std::array<std::uint8_t, 4> sideOrderOf(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
    std::array<std::uint8_t, 4> order = {ColumnBefore, ColumnAfter, RowBefore, RowAfter};
    std::swap(order[1], order[first % 2]);
    std::swap(order[2], order[second % 3]);
    std::swap(order[3], order[third % 4]);
    return order;
}

// The side order of ring `ring` from its three numbers of the block.
inline std::array<std::uint8_t, 4> ringSideOrder(SideNumberBlock numbers, std::uint32_t ring) {
    const std::uint32_t first = 3 * (ring - 1);
    return sideOrderOf(sideNumber(numbers, first), sideNumber(numbers, first + 1), sideNumber(numbers, first + 2));
}

// A search under way: its pixel, the picture around it, its side-order
// numbers and the sums of the pixels it has counted.
struct Search {
    const Canvas& canvas;
    std::uint32_t pixel = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    SideNumberBlock numbers;
    Sums sums;
};

// Rings 1 to 3, where most searches end, from the square cut around the
// pixel: rings that cannot complete the count are taken whole, in any
// order; only the ring that completes it is walked side by side, in its
// side order. Ring 1 alone never completes it, so rings 1 and 2 are
// counted together: one bit count fewer in most searches. Returns the ring
// that completes the count, or 0 with all three rings' pixels summed.
[[gnu::always_inline]] inline std::uint32_t searchSquare(Search& search) {
    const Occupancy& occupancy = search.canvas.occupancy;
    const std::uint32_t width = search.canvas.size.width;
    const std::uint32_t height = search.canvas.size.height;
    const std::uint32_t x = search.x;
    const std::uint32_t y = search.y;
    Sums& sums = search.sums;
    static_assert(WindowReach == 3, "the window's rings are taken one by one below");
    static_assert(countBits(Masks.ring[1]) < NeighbourCount, "ring 1 alone must not complete the count");
    const std::uint64_t window = cutWindow(occupancy, x, y);
    const std::uint8_t* centre = search.canvas.bytes.data() + 3 * std::size_t{search.pixel};
    const std::int32_t* offsets = occupancy.windowOffsets.data();
    // A square inside the picture is summed once, when the pixels it gives
    // are known; one at an edge, pixel by pixel.
    const bool inside = x >= WindowReach && y >= WindowReach && x + WindowReach < width && y + WindowReach < height;
    std::uint64_t counted = 0; // inside: the pixels counted so far, not yet summed
    // Takes the `count` pixels of `whole`, which cannot complete the count.
    auto takeWhole = [&](std::uint64_t whole, std::uint32_t count) {
        if (inside) {
            counted |= whole;
            sums.count += count;
        } else {
            takeWholeWindow(whole, count, centre, offsets, sums);
        }
    };
    // Completes the count in ring `ring` of the window, its sides walked in
    // the drawn order. Inlined: a call here costs more than the walk saves.
    auto completeInWindow = [&](std::uint32_t ring) __attribute__((always_inline)) {
        const std::array<std::uint8_t, 4> order = ringSideOrder(search.numbers, ring);
        if (inside) {
            addSquare(centre, width, counted | completingPixels(window, ring, NeighbourCount - sums.count, order),
                      sums);
            sums.count = NeighbourCount;
        } else {
            for (const std::uint8_t side : order) {
                if (takeWindow(window & Masks.side[ring][side], centre, offsets, sums)) {
                    break;
                }
            }
        }
        HUESPIRAL_ASSERT(sums.count == NeighbourCount);
        return ring;
    };
    const std::uint64_t inner = window & (Masks.ring[1] | Masks.ring[2]);
    const std::uint32_t innerCount = countBits(inner);
    if (innerCount >= NeighbourCount) {
        const std::uint64_t ring1 = window & Masks.ring[1];
        takeWhole(ring1, countBits(ring1));
        return completeInWindow(2);
    }
    takeWhole(inner, innerCount);
    const std::uint64_t ring3 = window & Masks.ring[3];
    const std::uint32_t ring3Count = countBits(ring3);
    if (innerCount + ring3Count >= NeighbourCount) {
        return completeInWindow(3);
    }
    takeWhole(ring3, ring3Count);
    if (inside) {
        addSquare(centre, width, counted, sums);
    }
    return 0;
}

// The rows a ring's columns cover and the columns its rows cover, both
// clipped to the picture; the rows take the corners.
struct RingSpan {
    std::uint32_t rowFirst = 0;
    std::uint32_t rowLast = 0;
    std::uint32_t columnFirst = 0;
    std::uint32_t columnLast = 0;
};

[[gnu::always_inline]] inline RingSpan ringSpan(const Search& search, std::uint32_t ring) {
    const std::uint32_t x = search.x;
    const std::uint32_t y = search.y;
    return {y >= ring ? y - ring : 0, std::min(search.canvas.size.height - 1, y + ring),
            x + 1 >= ring ? x + 1 - ring : 0, std::min(search.canvas.size.width - 1, x + ring - 1)};
}

// The four sides of an outer ring whose sides fit a word, indexed by
// RingSide, cut out without a branch: a side outside the picture reads a
// line inside it and keeps none of its bits.
struct OneWordRing {
    SideRun sides[4];
};

[[gnu::always_inline]] inline OneWordRing cutOneWordRing(const Search& search, std::uint32_t ring) {
    const Occupancy& occupancy = search.canvas.occupancy;
    const std::uint32_t width = search.canvas.size.width;
    const std::uint32_t height = search.canvas.size.height;
    const std::uint32_t x = search.x;
    const std::uint32_t y = search.y;
    const auto [rowFirst, rowLast, columnFirst, columnLast] = ringSpan(search, ring);
    const std::uint32_t rows = rowLast - rowFirst + 1;
    const bool hasBefore = x >= ring;
    const bool hasAfter = x + ring < width;
    const bool hasAbove = y >= ring;
    const bool hasBelow = y + ring < height;
    const std::uint32_t before = hasBefore ? x - ring : x;
    const std::uint32_t after = hasAfter ? x + ring : x;
    const std::uint32_t above = hasAbove ? y - ring : y;
    const std::uint32_t below = hasBelow ? y + ring : y;
    const std::uint32_t tiles = rowSideTiles(ring);
    return {{
        {cutColumn(occupancy, width, before, rowFirst, rows) & -std::uint64_t{hasBefore}, rowFirst * width + before,
         width},
        {cutColumn(occupancy, width, after, rowFirst, rows) & -std::uint64_t{hasAfter}, rowFirst * width + after,
         width},
        {cutTileRow(occupancy, above, columnFirst, columnLast, tiles) & -std::uint64_t{hasAbove},
         above * width + columnFirst, 1},
        {cutTileRow(occupancy, below, columnFirst, columnLast, tiles) & -std::uint64_t{hasBelow},
         below * width + columnFirst, 1},
    }};
}

// Rings 4 to OneWordRings: each ring's four sides are counted together; a
// ring that cannot complete the count is added whole, and only the ring
// that completes it is walked side by side. Returns that ring, or 0.
[[gnu::always_inline]] inline std::uint32_t searchOneWordRings(Search& search, std::uint32_t lastRing) {
    const std::uint8_t* bytes = search.canvas.bytes.data();
    Sums& sums = search.sums;
    for (std::uint32_t ring = WindowReach + 1; ring <= lastRing; ++ring) {
        const OneWordRing cut = cutOneWordRing(search, ring);
        const SideRun* runs = cut.sides;
        const std::uint32_t count = sumByteCounts(byteCounts(runs[0].bits) + byteCounts(runs[1].bits) +
                                                  byteCounts(runs[2].bits) + byteCounts(runs[3].bits));
        if (sums.count + count < NeighbourCount) {
            sums.count += count;
            for (const SideRun& side : cut.sides) {
                takeWholeSide(side, bytes, sums);
            }
            continue;
        }
        for (const std::uint8_t side : ringSideOrder(search.numbers, ring)) {
            if (takeBits(runs[side].bits, runs[side].first, runs[side].stride, bytes, sums)) {
                break;
            }
        }
        HUESPIRAL_ASSERT(sums.count == NeighbourCount);
        return ring;
    }
    return 0;
}

// Walks side `side` of ring `ring` in increasing row or column until the
// count is complete. True once it is. Columns are runs of the column map,
// rows a byte of each tile they cross, each clipped to the picture; a side
// whose line lies outside the picture is skipped whole.
inline bool takeFarSide(Search& search, std::uint32_t ring, std::uint8_t side) {
    const Occupancy& occupancy = search.canvas.occupancy;
    const std::uint8_t* bytes = search.canvas.bytes.data();
    const std::uint32_t width = search.canvas.size.width;
    const std::uint32_t height = search.canvas.size.height;
    const std::uint32_t x = search.x;
    const std::uint32_t y = search.y;
    const auto [rowFirst, rowLast, columnFirst, columnLast] = ringSpan(search, ring);
    if (occupancy.columnBands == 0 && side <= ColumnAfter) {
        const std::uint32_t column = side == ColumnBefore ? x - ring : x + ring;
        return (side == ColumnBefore ? x >= ring : x + ring < width) &&
               takeBits(cutColumn(occupancy, width, column, rowFirst, rowLast - rowFirst + 1),
                        rowFirst * width + column, width, bytes, search.sums);
    }
    switch (side) {
    case ColumnBefore:
        return x >= ring && takeRun(occupancy.columns.data() + (x - ring), width, rowFirst, rowLast,
                                    rowFirst * width + x - ring, width, bytes, search.sums);
    case ColumnAfter:
        return x + ring < width && takeRun(occupancy.columns.data() + (x + ring), width, rowFirst, rowLast,
                                           rowFirst * width + x + ring, width, bytes, search.sums);
    case RowBefore:
        return y >= ring && columnFirst <= columnLast &&
               takeTileRow(occupancy, y - ring, columnFirst, columnLast, width, bytes, search.sums);
    default: // RowAfter
        return y + ring < height && columnFirst <= columnLast &&
               takeTileRow(occupancy, y + ring, columnFirst, columnLast, width, bytes, search.sums);
    }
}

// The rings from OneWordRings + 1 to the limit, walked side by side in
// their side order; a count completed only in the last ring is not a
// sample.
inline NeighbourSample searchFarRings(Search& search) {
    for (std::uint32_t ring = OneWordRings + 1;; ++ring) {
        bool complete = false;
        for (const std::uint8_t side : ringSideOrder(search.numbers, ring)) {
            complete = takeFarSide(search, ring, side);
            if (complete) {
                break;
            }
        }
        if (ring == RingLimit) {
            return NeighbourSample{false, 0.0f, 0.0f, 0.0f, ring};
        }
        if (complete) {
            return foundSample(search.sums, ring);
        }
    }
}

// One ring of a thin picture as its only two sides that can lie inside it,
// ring sides `first` and `first + 1`: added whole where they cannot
// complete the count, else walked in the ring's side order. True once the
// count is complete.
inline bool takeTwoSides(Search& search, std::uint32_t ring, const std::array<SideRun, 2>& sides, std::uint8_t first) {
    const std::uint8_t* bytes = search.canvas.bytes.data();
    Sums& sums = search.sums;
    if (sums.count + countBits(sides[0].bits) + countBits(sides[1].bits) < NeighbourCount) {
        for (const SideRun& side : sides) {
            sums.count += countBits(side.bits);
            takeWholeSide(side, bytes, sums);
        }
        return false;
    }
    for (const std::uint8_t side : ringSideOrder(search.numbers, ring)) {
        if (side >= first && side <= first + 1) {
            const SideRun& run = sides[side - first];
            if (takeBits(run.bits, run.first, run.stride, bytes, sums)) {
                return true;
            }
        }
    }
    return false;
}

// Rings from `firstRing` to the limit, each of them the two sides that
// twoSides(ring) gives, ring sides `first` and `first + 1`. As in the other
// rings, a count completed only in the last ring is not a sample.
template <class TwoSides>
inline NeighbourSample searchTwoSidedRings(Search& search, std::uint32_t firstRing, std::uint8_t first,
                                           TwoSides twoSides) {
    HUESPIRAL_ASSERT(firstRing > WindowReach);
    for (std::uint32_t ring = firstRing;; ++ring) {
        const bool complete = takeTwoSides(search, ring, twoSides(ring), first);
        if (ring == RingLimit) {
            return NeighbourSample{false, 0.0f, 0.0f, 0.0f, ring};
        }
        if (complete) {
            return foundSample(search.sums, ring);
        }
    }
}

// Rings from `firstRing` to the limit of a picture with no column map
// (fewer than ColumnMapRows rows) where both of their row sides lie outside
// it: each ring is its two column sides, each side the whole column, so the
// tiles of the row sides are never cut.
inline NeighbourSample searchColumnRings(Search& search, std::uint32_t firstRing) {
    const Occupancy& occupancy = search.canvas.occupancy;
    const std::uint32_t width = search.canvas.size.width;
    const std::uint32_t x = search.x;
    HUESPIRAL_ASSERT(occupancy.columnBands == 0);
    return searchTwoSidedRings(search, firstRing, ColumnBefore, [&](std::uint32_t ring) {
        return std::array<SideRun, 2>{{
            {x >= ring ? tileColumn(occupancy, x - ring) : 0, x - ring, width},
            {x + ring < width ? tileColumn(occupancy, x + ring) : 0, x + ring, width},
        }};
    });
}

// The same for a picture narrower than a tile, from the ring on which both
// of its column sides lie outside it: each ring is its two row sides, each
// the whole row, one byte of the row's only tile.
inline NeighbourSample searchRowRings(Search& search, std::uint32_t firstRing) {
    const Occupancy& occupancy = search.canvas.occupancy;
    const std::uint32_t width = search.canvas.size.width;
    const std::uint32_t height = search.canvas.size.height;
    const std::uint32_t y = search.y;
    HUESPIRAL_ASSERT(width < TileSide);
    auto rowBits = [&](std::uint32_t row) {
        return (occupancy.tiles[tileRowStart(occupancy, row)] >> tileBit(withinTile(row), 0)) & TileRowBits;
    };
    return searchTwoSidedRings(search, firstRing, RowBefore, [&](std::uint32_t ring) {
        return std::array<SideRun, 2>{{
            {y >= ring ? rowBits(y - ring) : 0, (y - ring) * width, 1},
            {y + ring < height ? rowBits(y + ring) : 0, (y + ring) * width, 1},
        }};
    });
}

} // namespace

NeighbourSample searchAround(const Canvas& canvas, std::uint32_t pixel, SideNumberBlock numbers) {
    HUESPIRAL_ASSERT(pixel < pixelCount(canvas.size));
    Search search{canvas, pixel, pixel % canvas.size.width, pixel / canvas.size.width, numbers, {}};
    if (const std::uint32_t ring = searchSquare(search); ring != 0) {
        return foundSample(search.sums, ring);
    }
    // In a picture below ColumnMapRows rows, rings beyond the pixel's
    // distance to the farther of its top and bottom rows have no row side
    // in it; in one narrower than a tile, those beyond its distance to the
    // farther of the first and last columns have no column side in it.
    // Larger pictures never meet either before the far rings.
    const std::uint32_t width = canvas.size.width;
    const std::uint32_t height = canvas.size.height;
    const std::uint32_t rowsGone =
        canvas.occupancy.columnBands == 0 ? std::max(search.y, height - 1 - search.y) + 1 : RingLimit + 1;
    const std::uint32_t columnsGone = width < TileSide ? std::max(search.x, width - 1 - search.x) + 1 : RingLimit + 1;
    const std::uint32_t narrowFrom = std::min(rowsGone, columnsGone);
    static_assert(ColumnMapRows <= OneWordRings && TileSide <= OneWordRings,
                  "a narrow picture's rings lose their sides within the one-word rings");
    if (const std::uint32_t ring = searchOneWordRings(search, std::min(OneWordRings, narrowFrom - 1)); ring != 0) {
        return foundSample(search.sums, ring);
    }
    if (rowsGone <= OneWordRings && rowsGone <= columnsGone) {
        return searchColumnRings(search, std::max(WindowReach + 1, rowsGone));
    }
    if (columnsGone <= OneWordRings) {
        return searchRowRings(search, std::max(WindowReach + 1, columnsGone));
    }
    return searchFarRings(search);
}

NeighbourSample sampleNeighbours(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides) {
    const NeighbourSample sample = searchAround(canvas, pixel, sideNumbersAhead(sides, SearchSideNumbers));
    passSideNumbers(sides, searchSideNumbers(sample.ring));
    return sample;
}

} // namespace huespiral::HUESPIRAL_COPY

// The program's own entry points are the baseline copy's.
#if !HUESPIRAL_COPY_WIDE
namespace huespiral {

std::array<std::uint8_t, 4> sideOrder(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
    return baseline::sideOrderOf(first, second, third);
}

NeighbourSample sampleNeighbours(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides) {
    return baseline::sampleNeighbours(canvas, pixel, sides);
}

} // namespace huespiral
#endif
