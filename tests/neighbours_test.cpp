// The neighbour search: which coloured pixels it counts, in which order the
// ring sides are walked, when it gives up, and how many side-order numbers it
// draws. The sums are compared with those of an expected list of pixels
// whose colours all differ, so they show exactly which pixels were counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "placement/neighbours.h"
#include "random/side_order.h"
#include "side_order_support.h"
#include "test_support.h"

namespace huespiral {
namespace {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

std::uint32_t indexOf(ImageSize size, Point p) {
    return static_cast<std::uint32_t>(p.y) * size.width + static_cast<std::uint32_t>(p.x);
}

// A colour of its own for every pixel, never black.
PackedColour markerColour(std::uint32_t pixel) {
    const std::uint32_t h = (pixel + 1) * 2654435761u;
    return packColour(1 + (h >> 8) % 255, 1 + (h >> 16) % 255, 1 + (h >> 24) % 255);
}

void paint(Canvas& canvas, Point p) {
    paintPixel(canvas, indexOf(canvas.size, p), markerColour(indexOf(canvas.size, p)));
}

void paintAll(Canvas& canvas, const std::vector<Point>& points) {
    for (const Point p : points) {
        paint(canvas, p);
    }
}

Canvas filledCanvas(ImageSize size) {
    Canvas canvas = makeCanvas(size);
    for (std::uint32_t pixel = 0; pixel < pixelCount(size); ++pixel) {
        paintPixel(canvas, pixel, markerColour(pixel));
    }
    return canvas;
}

// The pixels of the canvas at Chebyshev distance 1 to radius from the centre.
std::vector<Point> within(ImageSize size, Point centre, std::int32_t radius) {
    std::vector<Point> points;
    for (std::int32_t y = centre.y - radius; y <= centre.y + radius; ++y) {
        for (std::int32_t x = centre.x - radius; x <= centre.x + radius; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < static_cast<std::int32_t>(size.width) &&
                                y < static_cast<std::int32_t>(size.height);
            if (inside && (x != centre.x || y != centre.y)) {
                points.push_back({x, y});
            }
        }
    }
    return points;
}

std::vector<Point> joined(std::vector<Point> first, const std::vector<Point>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The column x, rows fromRow..toRow; the row y, columns fromColumn..toColumn.
std::vector<Point> column(std::int32_t x, std::int32_t fromRow, std::int32_t toRow) {
    std::vector<Point> points;
    for (std::int32_t y = fromRow; y <= toRow; ++y) {
        points.push_back({x, y});
    }
    return points;
}
std::vector<Point> row(std::int32_t y, std::int32_t fromColumn, std::int32_t toColumn) {
    std::vector<Point> points;
    for (std::int32_t x = fromColumn; x <= toColumn; ++x) {
        points.push_back({x, y});
    }
    return points;
}

// Checks a found result whose sums are those of exactly `counted`.
void expectCounted(const NeighbourSample& sample, const Canvas& canvas, const std::vector<Point>& counted) {
    ASSERT_EQ(counted.size(), NeighbourCount) << "fixture error";
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    for (const Point p : counted) {
        const std::size_t at = std::size_t{indexOf(canvas.size, p)} * 3;
        red += static_cast<float>(canvas.bytes[at]);
        green += static_cast<float>(canvas.bytes[at + 1]);
        blue += static_cast<float>(canvas.bytes[at + 2]);
    }
    EXPECT_TRUE(sample.found);
    EXPECT_EQ(sample.redSum, red);
    EXPECT_EQ(sample.greenSum, green);
    EXPECT_EQ(sample.blueSum, blue);
}

// Side-order numbers with the given remainders mod 2, 3 and 4 in turn, chosen
// so that another modulus would give another remainder where one can.
struct SideNumbers {
    std::uint32_t first;
    std::uint32_t second;
    std::uint32_t third;
};
constexpr SideNumbers Sides0123 = {2147483647u, 2147483645u, 2147483647u}; // remainders 1, 2, 3
constexpr SideNumbers Sides3012 = {4, 6, 8};                               // remainders 0, 0, 0
constexpr SideNumbers Sides1320 = {10, 5, 9};                              // remainders 0, 2, 1
constexpr SideNumbers Sides2103 = {3, 9, 7};                               // remainders 1, 0, 3

SideOrderSource everyRing(SideNumbers numbers) {
    return scriptedSideOrder({numbers.first, numbers.second, numbers.third});
}

TEST(NeighbourSearch, SideOrderIsAForwardShuffleOfTheRemainders) {
    struct Case {
        const char* name;
        SideNumbers numbers;
        std::array<std::uint8_t, 4> expected;
    };
    const Case cases[] = {
        {"remainders 1 2 3 keep the order", Sides0123, {ColumnBefore, ColumnAfter, RowBefore, RowAfter}},
        {"remainders 0 0 0", Sides3012, {RowAfter, ColumnBefore, ColumnAfter, RowBefore}},
        {"remainders 0 2 1", Sides1320, {ColumnAfter, RowAfter, RowBefore, ColumnBefore}},
        {"remainders 1 0 3", Sides2103, {RowBefore, ColumnAfter, ColumnBefore, RowAfter}},
        {"plain 1 2 3", {1, 2, 3}, {ColumnBefore, ColumnAfter, RowBefore, RowAfter}},
        {"plain 0 0 0", {0, 0, 0}, {RowAfter, ColumnBefore, ColumnAfter, RowBefore}},
    };
    // One coloured pixel in the middle of each side of ring 3 around (256, 256).
    const Point centre{256, 256};
    const std::array<Point, 4> sidePixel = {Point{253, 256}, Point{259, 256}, Point{256, 253}, Point{256, 259}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sideOrder(c.numbers.first, c.numbers.second, c.numbers.third), c.expected);

        // With 20 - k pixels in rings 1 and 2, the search takes the pixels of
        // the first k sides of ring 3 in the shuffled order.
        for (std::size_t k = 1; k <= 3; ++k) {
            SCOPED_TRACE(k);
            Canvas canvas = makeCanvas(FullSize);
            std::vector<Point> inner = within(canvas.size, centre, 2);
            inner.resize(NeighbourCount - k);
            paintAll(canvas, inner);
            for (const Point p : sidePixel) {
                paint(canvas, p);
            }
            std::vector<Point> counted = inner;
            for (std::size_t s = 0; s < k; ++s) {
                counted.push_back(sidePixel[c.expected[s]]);
            }
            const SideOrderSource sidesAtStart = everyRing(c.numbers);
            SideOrderSource sides = sidesAtStart;
            expectCounted(sampleNeighbours(canvas, indexOf(canvas.size, centre), sides), canvas, counted);
            EXPECT_EQ(sideNumbersDrawn(sidesAtStart, sides), 9u);
        }
    }
}

TEST(NeighbourSearch, WalksTheSidesOfEachRingInTheShuffledOrder) {
    // Every pixel coloured, the visited one too (it is never counted): the
    // count runs through whole rings and stops at the 20th pixel of the last.
    struct Case {
        const char* name;
        ImageSize size;
        Point pixel;
        SideNumbers numbers;
        std::int32_t wholeRings; // rings counted completely
        std::vector<Point> tail; // the pixels counted in the next ring, in any order
    };
    const Case cases[] = {
        {"interior, ring 2 ends mid RowBefore",
         FullSize,
         {200, 300},
         Sides0123,
         1,
         joined(joined(column(198, 298, 302), column(202, 298, 302)), row(298, 199, 200))},
        {"interior, ring 2 ends mid ColumnAfter",
         FullSize,
         {200, 300},
         Sides3012,
         1,
         joined(joined(row(302, 199, 201), column(198, 298, 302)), column(202, 298, 301))},
        {"interior, ring 2 ends on the first pixel of ColumnBefore",
         FullSize,
         {200, 300},
         Sides1320,
         1,
         joined(joined(column(202, 298, 302), row(302, 199, 201)), joined(row(298, 199, 201), column(198, 298, 298)))},
        {"corner (0, 0): ring 4 ends on the last pixel of ColumnAfter",
         FullSize,
         {0, 0},
         Sides0123,
         3,
         column(4, 0, 4)},
        {"corner (0, 0): ring 4 takes RowAfter, then one of ColumnAfter",
         FullSize,
         {0, 0},
         Sides3012,
         3,
         joined(row(4, 0, 3), column(4, 0, 0))},
        {"left edge: ring 3 ends mid ColumnAfter", FullSize, {0, 200}, Sides0123, 2, column(3, 197, 202)},
        {"left edge: RowAfter passes over the columns left of the picture",
         FullSize,
         {0, 200},
         Sides3012,
         2,
         joined(row(203, 0, 2), column(3, 197, 199))},
        {"one column from the left edge: RowAfter passes over column -1", FullSize, {1, 200}, Sides3012, 2, {{0, 203}}},
        {"one column from the left edge: RowBefore passes over column -1",
         FullSize,
         {1, 200},
         Sides2103,
         2,
         {{0, 197}}},
        {"bottom-right corner of 9 x 6: ColumnBefore cut at the bottom", {9, 6}, {8, 5}, Sides0123, 3, column(4, 1, 5)},
        {"bottom-right corner of 9 x 6: the 20th starts ColumnBefore",
         {9, 6},
         {8, 5},
         Sides2103,
         3,
         joined(row(1, 5, 8), column(4, 1, 1))},
        {"second row of 30 x 7: rows passed over above the picture", {30, 7}, {15, 1}, Sides0123, 2, column(12, 0, 0)},
        {"rows and columns across 64-pixel boundaries",
         FullSize,
         {64, 63},
         Sides1320,
         1,
         joined(joined(column(66, 61, 65), row(65, 63, 65)), joined(row(61, 63, 65), column(62, 61, 61)))},
        {"bottom-right corner of 512 x 512",
         FullSize,
         {511, 511},
         Sides2103,
         3,
         joined(row(507, 508, 511), column(507, 507, 507))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Canvas canvas = filledCanvas(c.size);
        const SideOrderSource sidesAtStart = everyRing(c.numbers);
        SideOrderSource sides = sidesAtStart;
        const NeighbourSample sample = sampleNeighbours(canvas, indexOf(c.size, c.pixel), sides);
        expectCounted(sample, canvas, joined(within(c.size, c.pixel, c.wholeRings), c.tail));
        EXPECT_EQ(sideNumbersDrawn(sidesAtStart, sides), 3u * static_cast<std::uint64_t>(c.wholeRings + 1));
    }
}

TEST(NeighbourSearch, RingOneIsTheEightPixelsAroundThePixel) {
    // Exactly 20 coloured pixels within ring 2, more in ring 3: all 20 are
    // counted whatever the side order, and ring 3 only if ring 1 or 2 missed
    // one of theirs or took a pixel of another ring.
    const Point centre{300, 100};
    struct Case {
        const char* name;
        std::vector<Point> ringTwo; // the 12 coloured pixels of ring 2
    };
    const Case cases[] = {
        {"ring 2 without its corners",
         joined(joined(column(298, 99, 101), column(302, 99, 101)), joined(row(98, 299, 301), row(102, 299, 301)))},
        {"ring 2 without RowBefore and one corner",
         joined(joined(column(298, 98, 102), column(302, 98, 102)), row(102, 299, 300))},
    };
    const std::vector<Point> ringOne = {{299, 99},  {299, 100}, {299, 101}, {301, 99},
                                        {301, 100}, {301, 101}, {300, 99},  {300, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = makeCanvas(FullSize);
        paint(canvas, centre);
        paintAll(canvas, ringOne);
        paintAll(canvas, c.ringTwo);
        paintAll(canvas, joined(column(297, 97, 103), row(97, 298, 302)));
        const SideOrderSource sidesAtStart = unseededRandSource();
        SideOrderSource sides = sidesAtStart;
        expectCounted(sampleNeighbours(canvas, indexOf(canvas.size, centre), sides), canvas,
                      joined(ringOne, c.ringTwo));
        EXPECT_EQ(sideNumbersDrawn(sidesAtStart, sides), 6u);
    }
}

TEST(NeighbourSearch, CountsAPixelWithAnyNonZeroByteAndNeverABlackOne) {
    // Ring 1 holds four black pixels and three with one non-zero channel; the
    // 16 pixels of ring 2 complete the count only if exactly those three and
    // the one white pixel of ring 1 were counted.
    const Point centre{50, 60};
    Canvas canvas = makeCanvas(FullSize);
    const std::vector<Point> ringOne = within(canvas.size, centre, 1);
    const PackedColour ringOneColours[8] = {0, packColour(1, 0, 0), 0, packColour(0, 1, 0),
                                            0, packColour(0, 0, 1), 0, packColour(255, 255, 255)};
    std::vector<Point> counted;
    for (std::size_t i = 0; i < ringOne.size(); ++i) {
        paintPixel(canvas, indexOf(canvas.size, ringOne[i]), ringOneColours[i]);
        if (ringOneColours[i] != 0) {
            counted.push_back(ringOne[i]);
        }
    }
    std::vector<Point> ringTwo;
    for (const Point p : within(canvas.size, centre, 2)) {
        if (std::abs(p.x - centre.x) == 2 || std::abs(p.y - centre.y) == 2) {
            ringTwo.push_back(p);
        }
    }
    paintAll(canvas, ringTwo);
    paintAll(canvas, joined(column(47, 57, 63), column(53, 57, 63)));
    const SideOrderSource sidesAtStart = unseededRandSource();
    SideOrderSource sides = sidesAtStart;
    expectCounted(sampleNeighbours(canvas, indexOf(canvas.size, centre), sides), canvas, joined(counted, ringTwo));
    EXPECT_EQ(sideNumbersDrawn(sidesAtStart, sides), 6u);
}

TEST(NeighbourSearch, APixelRepaintedBlackIsEmptyAgain) {
    // Twenty coloured pixels within ring 2, then one of ring 1 painted black:
    // the twentieth must come from ring 3, the first pixel of its first side.
    const Point centre{300, 100};
    Canvas canvas = makeCanvas(FullSize);
    std::vector<Point> counted = within(canvas.size, centre, 2);
    counted.resize(NeighbourCount);
    paintAll(canvas, counted);
    paintAll(canvas,
             joined(joined(column(297, 97, 103), column(303, 97, 103)), joined(row(97, 298, 302), row(103, 298, 302))));
    const Point repainted{299, 100};
    paintPixel(canvas, indexOf(canvas.size, repainted), 0);
    counted.erase(std::find_if(counted.begin(), counted.end(),
                               [&](Point p) { return p.x == repainted.x && p.y == repainted.y; }));
    counted.push_back({297, 97});
    const SideOrderSource sidesAtStart = everyRing(Sides0123);
    SideOrderSource sides = sidesAtStart;
    expectCounted(sampleNeighbours(canvas, indexOf(canvas.size, centre), sides), canvas, counted);
    EXPECT_EQ(sideNumbersDrawn(sidesAtStart, sides), 9u);
}

TEST(NeighbourSearch, GivesUpWhenTheTwentiethIsNotWithinRing98) {
    struct Case {
        const char* name;
        Point pixel;
        std::vector<Point> coloured;
        bool found;
        std::uint64_t drawn;
    };
    const Point centre{256, 256};
    const std::vector<Point> nineteen = joined(within(FullSize, centre, 1), row(206, 200, 210));  // 8 + 11
    const std::vector<Point> cornerNineteen = joined(within(FullSize, {0, 0}, 3), row(40, 0, 3)); // 15 + 4
    const Case cases[] = {
        {"nothing coloured", centre, {}, false, 297},
        {"19 within ring 98", centre, nineteen, false, 297},
        {"the 20th only in ring 99", centre, joined(nineteen, {{157, 256}}), false, 297},
        {"the 20th in ring 98", centre, joined(nineteen, {{354, 300}}), true, 294},
        {"a corner pixel, the 20th in ring 98", {0, 0}, joined(cornerNineteen, {{98, 5}}), true, 294},
        {"a corner pixel, the 20th only in ring 99", {0, 0}, joined(cornerNineteen, {{5, 99}}), false, 297},
        {"20 within ring 2", centre, within(FullSize, centre, 2), true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = makeCanvas(FullSize);
        paintAll(canvas, c.coloured);
        const SideOrderSource sidesAtStart = unseededRandSource();
        SideOrderSource sides = sidesAtStart;
        const NeighbourSample sample = sampleNeighbours(canvas, indexOf(canvas.size, c.pixel), sides);
        EXPECT_EQ(sample.found, c.found);
        EXPECT_EQ(sideNumbersDrawn(sidesAtStart, sides), c.drawn);
        if (c.found && c.coloured.size() == NeighbourCount) {
            expectCounted(sample, canvas, c.coloured);
        }
    }
}

} // namespace
} // namespace huespiral
