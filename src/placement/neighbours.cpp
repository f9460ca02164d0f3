#include "placement/neighbours.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {

// Whole-number sums: at most 20 * 255, so the float sums they become are
// exactly the ones that adding pixel by pixel in float gives.
struct Sums {
    std::uint32_t count = 0;
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
};

// Adds the pixels of the set bits of `bits` (bit i: pixel base + i * stride)
// in increasing order until the count is complete. Returns true once it is.
inline bool takeBits(std::uint64_t bits, std::uint32_t base, std::uint32_t stride, const std::uint8_t* bytes,
                     Sums& sums) {
    while (bits != 0) {
        const auto bit = static_cast<std::uint32_t>(std::countr_zero(bits));
        bits &= bits - 1;
        const std::uint8_t* at = bytes + 3 * std::size_t{base + bit * stride};
        sums.red += at[0];
        sums.green += at[1];
        sums.blue += at[2];
        if (++sums.count == NeighbourCount) {
            return true;
        }
    }
    return false;
}

// Walks the set bits first..last (inclusive) of a bit row in increasing
// order, adding the pixel of bit i (base + i * stride) until the count is
// complete. Returns true once it is. Runs of up to 64 bits, all rings below
// 32, are cut out of two neighbouring words at once (every bit row ends in a
// spare zero word, so the second word always exists).
inline bool takeRun(const std::uint64_t* words, std::uint32_t first, std::uint32_t last, std::uint32_t base,
                    std::uint32_t stride, const std::uint8_t* bytes, Sums& sums) {
    const std::uint32_t length = last - first + 1;
    if (length <= 64) {
        const std::uint32_t word = first >> 6;
        const std::uint32_t shift = first & 63;
        // Two shifts for the high word keep every shift count below 64.
        std::uint64_t bits = (words[word] >> shift) | ((words[word + 1] << 1) << (63 - shift));
        if (length < 64) {
            bits &= (std::uint64_t{1} << length) - 1;
        }
        return takeBits(bits, base + first * stride, stride, bytes, sums);
    }
    const std::uint32_t lastWord = last >> 6;
    for (std::uint32_t word = first >> 6; word <= lastWord; ++word) {
        std::uint64_t bits = words[word];
        std::uint32_t from = word * 64;
        if (word == first >> 6) {
            bits >>= first & 63;
            from = first;
        }
        if (word == lastWord) {
            bits &= ~std::uint64_t{0} >> (63 - (last & 63) + (from & 63));
        }
        if (takeBits(bits, base + from * stride, stride, bytes, sums)) {
            return true;
        }
    }
    return false;
}

} // namespace

Occupancy makeOccupancy(const Canvas& canvas) {
    Occupancy occupancy;
    occupancy.size = canvas.size;
    // One spare zero word ends every bit row (see takeRun).
    occupancy.rowWords = (canvas.size.width + 63) / 64 + 1;
    occupancy.columnWords = (canvas.size.height + 63) / 64 + 1;
    occupancy.rows.assign(std::size_t{occupancy.rowWords} * canvas.size.height, 0);
    occupancy.columns.assign(std::size_t{occupancy.columnWords} * canvas.size.width, 0);
    for (std::uint32_t pixel = 0; pixel < pixelCount(canvas.size); ++pixel) {
        const std::uint8_t* at = canvas.bytes.data() + std::size_t{pixel} * 3;
        markPainted(occupancy, pixel, packColour(at[0], at[1], at[2]));
    }
    return occupancy;
}

void markPainted(Occupancy& occupancy, std::uint32_t pixel, PackedColour colour) {
    const std::uint32_t x = pixel % occupancy.size.width;
    const std::uint32_t y = pixel / occupancy.size.width;
    const std::uint64_t rowBit = std::uint64_t{1} << (x & 63);
    const std::uint64_t columnBit = std::uint64_t{1} << (y & 63);
    std::uint64_t& rowWord = occupancy.rows[std::size_t{y} * occupancy.rowWords + (x >> 6)];
    std::uint64_t& columnWord = occupancy.columns[std::size_t{x} * occupancy.columnWords + (y >> 6)];
    if (colour != 0) {
        rowWord |= rowBit;
        columnWord |= columnBit;
    } else {
        rowWord &= ~rowBit;
        columnWord &= ~columnBit;
    }
}

std::array<std::uint8_t, 4> sideOrder(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
    std::array<std::uint8_t, 4> order = {ColumnBefore, ColumnAfter, RowBefore, RowAfter};
    std::swap(order[1], order[first % 2]);
    std::swap(order[2], order[second % 3]);
    std::swap(order[3], order[third % 4]);
    return order;
}

NeighbourSample sampleNeighbours(const Canvas& canvas, const Occupancy& occupancy, std::uint32_t pixel,
                                 SideOrderSource& sides) {
    const std::uint32_t width = canvas.size.width;
    const std::uint32_t height = canvas.size.height;
    const std::uint32_t x = pixel % width;
    const std::uint32_t y = pixel / width;
    const std::uint8_t* bytes = canvas.bytes.data();
    Sums sums;

    for (std::uint32_t l = 1;; ++l) {
        const std::uint32_t first = nextSideNumber(sides);
        const std::uint32_t second = nextSideNumber(sides);
        const std::uint32_t third = nextSideNumber(sides);
        // Every side is a run of bits: columns in the column map, rows in the
        // row map, each clipped to the picture; a side whose line lies
        // outside the picture is skipped whole.
        const std::uint32_t rowFirst = y >= l ? y - l : 0;
        const std::uint32_t rowLast = std::min(height - 1, y + l);
        const std::uint32_t columnFirst = x + 1 >= l ? x + 1 - l : 0;
        const std::uint32_t columnLast = std::min(width - 1, x + l - 1);
        bool complete = false;
        for (const std::uint8_t side : sideOrder(first, second, third)) {
            switch (side) {
            case ColumnBefore:
                complete = x >= l && takeRun(occupancy.columns.data() + std::size_t{x - l} * occupancy.columnWords,
                                             rowFirst, rowLast, x - l, width, bytes, sums);
                break;
            case ColumnAfter:
                complete = x + l < width &&
                           takeRun(occupancy.columns.data() + std::size_t{x + l} * occupancy.columnWords, rowFirst,
                                   rowLast, x + l, width, bytes, sums);
                break;
            case RowBefore:
                complete = y >= l && columnFirst <= columnLast &&
                           takeRun(occupancy.rows.data() + std::size_t{y - l} * occupancy.rowWords, columnFirst,
                                   columnLast, (y - l) * width, 1, bytes, sums);
                break;
            default: // RowAfter
                complete = y + l < height && columnFirst <= columnLast &&
                           takeRun(occupancy.rows.data() + std::size_t{y + l} * occupancy.rowWords, columnFirst,
                                   columnLast, (y + l) * width, 1, bytes, sums);
                break;
            }
            if (complete) {
                break;
            }
        }
        // A count completed only in the last ring is not a sample.
        if (l == static_cast<std::uint32_t>(RingLimit)) {
            return NeighbourSample{};
        }
        if (complete) {
            return NeighbourSample{true, static_cast<float>(sums.red), static_cast<float>(sums.green),
                                   static_cast<float>(sums.blue)};
        }
    }
}

void prefetchNeighbourhood(const Canvas& canvas, const Occupancy& occupancy, std::uint32_t pixel) {
    constexpr std::uint32_t Reach = 3; // rings most searches end in
    const std::uint32_t width = canvas.size.width;
    const std::uint32_t height = canvas.size.height;
    const std::uint32_t x = pixel % width;
    const std::uint32_t y = pixel / width;
    const std::uint32_t left = x >= Reach ? x - Reach : 0;
    const std::uint32_t right = std::min(width - 1, x + Reach);
    const std::uint32_t top = y >= Reach ? y - Reach : 0;
    const std::uint32_t bottom = std::min(height - 1, y + Reach);
    for (std::uint32_t row = top; row <= bottom; ++row) {
        const std::uint8_t* line = canvas.bytes.data() + 3 * std::size_t{row} * width;
        __builtin_prefetch(line + 3 * std::size_t{left});
        __builtin_prefetch(line + 3 * std::size_t{right} + 2);
        __builtin_prefetch(&occupancy.rows[std::size_t{row} * occupancy.rowWords + (x >> 6)]);
    }
    for (std::uint32_t column = left; column <= right; ++column) {
        __builtin_prefetch(&occupancy.columns[std::size_t{column} * occupancy.columnWords + (y >> 6)]);
    }
}

NeighbourSample sampleNeighbours(const Canvas& canvas, std::uint32_t pixel, SideOrderSource& sides) {
    return sampleNeighbours(canvas, makeOccupancy(canvas), pixel, sides);
}
