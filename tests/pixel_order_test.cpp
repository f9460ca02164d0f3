// The visiting order: every pixel once, keys in their band, two engine steps
// per pixel, and keys that grow outward from the centre.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "colour/pixel_order.h"
#include "colour/sine.h"
#include "common/arctangent.h"
#include "placement/generation.h"

#include "literal_reference.h"
#include "test_support.h"

namespace huespiral {
namespace {

constexpr std::uint32_t CentrePixel = 256 * 512 + 256;
// pi with both noises at their bounds, -0.1 and 0.1, widened a little for
// the roundings.
constexpr float CentreLowest = 2.941f;
constexpr float CentreHighest = 3.342f;

KeyedList pixelOrderOf(ImageSize size, MinStdEngine& engine) {
    KeyedList pixelOrder;
    buildPixelOrder(pixelOrder, size, engine);
    return pixelOrder;
}

// True when every index below the list size occurs exactly once.
bool everyIndexOnce(const KeyedList& pixelOrder) {
    std::vector<bool> seen(pixelOrder.size(), false);
    for (const KeyedEntry& entry : entriesOf(pixelOrder)) {
        if (entry.value >= seen.size() || seen[entry.value]) {
            return false;
        }
        seen[entry.value] = true;
    }
    return true;
}

TEST(PixelOrder, CentreKeyIsPiPlusTheTwoNoises) {
    for (const std::uint32_t seedValue : {1u, 42u, 2147483646u, 3000000000u}) {
        SCOPED_TRACE(std::to_string(seedValue));
        MinStdEngine engine;
        seed(engine, seedValue);
        const KeyedList pixelOrder = pixelOrderOf(FullSize, engine);
        EXPECT_GE(pixelOrder.keys[CentrePixel], CentreLowest);
        EXPECT_LE(pixelOrder.keys[CentrePixel], CentreHighest);
    }
    // Both noises at one bound: the smallest output gives -0.1 and its
    // successor 16,807 nearly -0.1; the largest gives 0.1 and its successor
    // 2,147,466,840 nearly 0.1.
    struct Case {
        const char* name;
        std::uint32_t firstOutput;
        double key;
    };
    const Case cases[] = {
        {"both noises lowest", 1u, std::numbers::pi - 0.2},
        {"both noises highest", 2147483646u, std::numbers::pi + 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MinStdEngine engine = engineBefore(c.firstOutput);
        EXPECT_NEAR(literalVisitingKey(256, 256, FullSize, engine), c.key, 1e-5);
    }
}

TEST(PixelOrder, CentreOfANonSquarePicture) {
    // The column scales by the width and the row by the height: swapped, the
    // centre moves off this pixel.
    struct Case {
        ImageSize size;
        std::uint32_t column, row;
    };
    const Case cases[] = {
        {{6, 4}, 3, 2},
        {{4, 6}, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height));
        MinStdEngine lowest = engineBefore(1);
        EXPECT_NEAR(literalVisitingKey(c.column, c.row, c.size, lowest), std::numbers::pi - 0.2, 1e-5);

        // In the whole order, the centre entry is the only one in the centre's band.
        MinStdEngine engine;
        seed(engine, 42);
        const KeyedList pixelOrder = pixelOrderOf(c.size, engine);
        for (const KeyedEntry& entry : entriesOf(pixelOrder)) {
            const bool inBand = entry.key >= CentreLowest && entry.key <= CentreHighest;
            EXPECT_EQ(inBand, entry.value == c.row * c.size.width + c.column) << entry.value << " " << entry.key;
        }
    }
}

TEST(PixelOrder, FillsEachEntryWithItsOwnPixelAtTwoStepsPerPixel) {
    const ImageSize sizes[] = {{512, 512}, {6, 5}, {5, 6}, {1, 7}};
    for (const ImageSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        MinStdEngine engine;
        seed(engine, 2147483646u);
        MinStdEngine expected = engine;
        const KeyedList pixelOrder = pixelOrderOf(size, engine);
        for (std::uint32_t j = 0; j < pixelOrder.size(); ++j) {
            ASSERT_EQ(pixelOrder.values[j], j);
            ASSERT_GE(pixelOrder.keys[j], -0.85f) << j;
            ASSERT_LE(pixelOrder.keys[j], 17.4f) << j;
        }
        for (std::uint32_t step = 0; step < 2 * pixelCount(size); ++step) {
            next(expected);
        }
        EXPECT_EQ(engine.state, expected.state);
    }
}

TEST(PixelOrder, EachKeyIsThatOfItsPixelAlone) {
    // The list takes the sine of mirrored columns once and estimates the
    // angles; the keys stay those of literalVisitingKey, which takes the
    // library's sine, atan2 and remainder, pixel by pixel, on square, odd and
    // one-line canvases, the largest and the program's own; rows wider
    // than the columns kept at a time, whose mirrors lie outside them.
    std::vector<ImageSize> sizes = {{512, 512},
                                    {101, 77},
                                    {100, 100},
                                    {256, 128},
                                    {45, 77},
                                    {1, 9},
                                    {9, 1},
                                    {2, 2},
                                    {1024, 1024},
                                    {2 * KeptColumns + 6, 3},
                                    {KeptColumns + 1, 2}};
#if !HUESPIRAL_UNDER_SANITIZER
    sizes.push_back({4096, 4096});
#endif
    if (ImageWidth != ImageHeight || (ImageWidth != 512 && ImageWidth != 1024 && ImageWidth != 4096)) {
        sizes.push_back({ImageWidth, ImageHeight});
    }
    for (const ImageSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        MinStdEngine engine;
        seed(engine, 42);
        MinStdEngine single = engine;
        const KeyedList pixelOrder = pixelOrderOf(size, engine);
        for (std::uint32_t j = 0; j < pixelOrder.size(); ++j) {
            const float key = literalVisitingKey(j % size.width, j / size.width, size, single);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(pixelOrder.keys[j]), std::bit_cast<std::uint32_t>(key)) << j;
        }
    }
}

TEST(PixelOrder, ShortcutsOfTheKeyMatchTheLibraryForEveryPixel) {
    const double twoPi = 2 * std::numbers::pi;
    auto expectSame = [&](double turn) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(spinRemainder(turn)),
                  std::bit_cast<std::uint64_t>(std::fmod(turn, twoPi)))
            << std::hexfloat << turn;
    };
    // The turns of every pixel of the canvas sizes that are built or
    // tested, with the first noise at both of its bounds and as drawn, the
    // angles of mirrored columns, and the estimates of the angles.
    std::vector<ImageSize> sizes = {{512, 512}, {1024, 1024}, {101, 77}, {100, 100}, {256, 128}, {45, 77}, {1, 7}};
#if !HUESPIRAL_UNDER_SANITIZER
    sizes.push_back({4096, 4096});
#endif
    // The program's own canvas, whatever size it is built for: the shortcuts
    // are proven for every argument it can pass.
    if (ImageWidth != ImageHeight || (ImageWidth != 512 && ImageWidth != 1024 && ImageWidth != 4096)) {
        sizes.push_back({ImageWidth, ImageHeight});
    }
    for (const ImageSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        MinStdEngine engine;
        seed(engine, 7);
        for (std::uint32_t row = 0; row < size.height; ++row) {
            for (std::uint32_t column = 0; column < size.width; ++column) {
                const float cx = static_cast<float>(column) * (1.0f / static_cast<float>(size.width));
                const float cy = static_cast<float>(row) * (1.0f / static_cast<float>(size.height));
                const double dy = 0.5 - static_cast<double>(cy);
                const double dx = 0.5 - static_cast<double>(cx);
                const auto rf = static_cast<float>(std::sqrt(dy * dy + dx * dx));
                // The library's ripple lies within half the margin the list
                // allows around its estimate.
                const double rippleArgument = static_cast<double>(-rf) * 100.0;
                ASSERT_LE(std::fabs(approximateSine(rippleArgument) - std::sin(rippleArgument)), SineMargin / 2)
                    << column << " " << row;
                const double angle = std::atan2(static_cast<double>(cx) - 0.5, static_cast<double>(cy) - 0.5);
                const double base = (angle + 10.0 * static_cast<double>(rf)) + std::numbers::pi;
                // The library's angle lies within half the margin the list
                // allows around its estimate (the centre has none: NaN).
                const double estimate = approximateAtan2(static_cast<double>(cx) - 0.5, static_cast<double>(cy) - 0.5);
                if (!std::isnan(estimate)) {
                    ASSERT_LE(std::fabs(estimate - angle), std::fabs(estimate) * Atan2RelativeMargin / 2)
                        << column << " " << row;
                }
                for (const float noise : {-0.1f, 0.1f, uniformFloat(engine, -0.1f, 0.1f)}) {
                    expectSame(base + static_cast<double>(noise));
                }
                // The list takes the angle of the mirrored column as the
                // negated one where its column offset is the exact opposite.
                const double y = static_cast<double>(cx) - 0.5;
                const double x = static_cast<double>(cy) - 0.5;
                const double mirrorY = static_cast<double>(static_cast<float>(size.width - column) *
                                                           (1.0f / static_cast<float>(size.width))) -
                                       0.5;
                if (size.width - column < column && mirrorY == -y) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::atan2(mirrorY, x)),
                              std::bit_cast<std::uint64_t>(-angle))
                        << column << " " << row;
                }
            }
        }
    }
    // Around the places where the remainder changes: 0, 2 pi and 4 pi, and
    // the ends of the range.
    for (const double edge : {0.0, twoPi, 2 * twoPi, -0.1, 13.5}) {
        double below = edge;
        double above = edge;
        for (int step = 0; step < 1000; ++step) {
            expectSame(below);
            expectSame(above);
            below = std::nextafter(below, -1e9);
            above = std::nextafter(above, 1e9);
        }
    }
    expectSame(-0.0);
}

TEST(PixelOrder, SineEstimateStaysWithinItsMarginOnAFineGrid) {
    // Beyond the ripple's own arguments (-100 sqrt(0.5) to 0): every
    // quadrant of the reduction on both signs, and the points where it
    // changes quadrant.
    constexpr int Steps = 1 << 21;
    for (int i = -Steps; i <= Steps; ++i) {
        const double a = 100.0 * static_cast<double>(i) / Steps;
        ASSERT_LE(std::fabs(approximateSine(a) - std::sin(a)), SineMargin / 2) << std::hexfloat << a;
    }
    for (int k = -64; k <= 64; ++k) {
        for (const double a : {std::nextafter(k * std::numbers::pi / 4, -1e9), k * std::numbers::pi / 4,
                               std::nextafter(k * std::numbers::pi / 4, 1e9)}) {
            ASSERT_LE(std::fabs(approximateSine(a) - std::sin(a)), SineMargin / 2) << std::hexfloat << a;
        }
    }
}

TEST(PixelOrder, PairEstimatesAreTheScalarOnesInEachLane) {
    // To the bit; a NaN (the centre's) only has to be one in both.
    auto same = [](double pair, double scalar) {
        return std::bit_cast<std::uint64_t>(pair) == std::bit_cast<std::uint64_t>(scalar) ||
               (std::isnan(pair) && std::isnan(scalar));
    };
    // The sine over the grid above and the points where its quadrant
    // changes, each lane beside an argument a quadrant or more away (a
    // mask or sign taken from the wrong lane shows).
    constexpr int Steps = 1 << 18;
    for (int i = -Steps; i <= Steps; ++i) {
        const double a = 100.0 * static_cast<double>(i) / Steps;
        for (const double b :
             {-a, a + 1.7, std::nextafter(std::round(a / (std::numbers::pi / 2)) * (std::numbers::pi / 2), 0.0)}) {
            const DoublePair pair = approximateSinePair(DoublePair{a, b});
            ASSERT_TRUE(same(pair[0], approximateSine(a)) && same(pair[1], approximateSine(b)))
                << std::hexfloat << a << " " << b;
        }
    }
    // The angle on a grid through every sector and quadrant, on both sides
    // of each sector's edge, with signed zeros and the centre's 0 / 0 (NaN
    // in both), each lane beside the point turned a quarter or reflected.
    std::vector<double> coordinates = {0.0, -0.0, 0.5, -0.5, 0x1p-24, -0x1p-24};
    for (int i = -64; i <= 64; ++i) {
        coordinates.push_back(static_cast<double>(i) / 64.0);
        coordinates.push_back(0.41421356237309503 * static_cast<double>(i) / 64.0);
        coordinates.push_back(std::nextafter(0.41421356237309503 * static_cast<double>(i) / 64.0, 1.0));
    }
    for (const double y : coordinates) {
        for (const double x : coordinates) {
            for (const auto& [y2, x2] : {std::pair{-x, y}, std::pair{x, -y}, std::pair{-y, x}}) {
                const DoublePair pair = approximateAtan2Pair(DoublePair{y, y2}, DoublePair{x, x2});
                ASSERT_TRUE(same(pair[0], approximateAtan2(y, x)) && same(pair[1], approximateAtan2(y2, x2)))
                    << std::hexfloat << y << " " << x << " " << y2 << " " << x2;
            }
        }
    }
}

TEST(PixelOrder, EveryPixelOnceBeforeAndAfterTheSort) {
    Generation generation = startGeneration(FullSize, 42, unseededRandSource());
    buildLists(generation);
    const KeyedList built = generation.pixelOrder;
    paintSeeds(generation);
    const KeyedList unsorted = generation.pixelOrder;
    sortLists(generation);
    ASSERT_EQ(built.size(), FullPixels);
    EXPECT_TRUE(everyIndexOnce(built));
    EXPECT_TRUE(everyIndexOnce(unsorted));
    EXPECT_TRUE(generation.pixelOrder.keys.empty()); // dropped once sorted
    KeyedList sorted{generation.pixelOrder.values, {}};
    std::vector<float> keyOf(FullPixels);
    for (std::size_t i = 0; i < FullPixels; ++i) {
        keyOf[unsorted.values[i]] = unsorted.keys[i];
    }
    for (const std::uint32_t pixel : sorted.values) {
        sorted.keys.push_back(pixel < FullPixels ? keyOf[pixel] : 0.0f);
    }
    EXPECT_TRUE(everyIndexOnce(sorted));
    for (std::size_t i = 0; i < SeedPixelCount; ++i) {
        EXPECT_EQ(sorted.values[i], unsorted.values[i]) << i;
    }
    for (std::size_t i = SeedPixelCount + 1; i < FullPixels; ++i) {
        ASSERT_LE(sorted.keys[i - 1], sorted.keys[i]) << i;
    }
}

TEST(PixelOrder, KeysGrowWithDistanceFromTheCentre) {
    MinStdEngine engine;
    seed(engine, 42);
    const KeyedList pixelOrder = pixelOrderOf(FullSize, engine);
    // Mean key per ring 32 pixels wide, out to the inscribed circle, and of
    // the corners beyond it. Each ring adds about 15 * 32 / 512 on average.
    constexpr int Rings = 8;
    double sums[Rings + 1] = {};
    double counts[Rings + 1] = {};
    for (std::uint32_t pixel = 0; pixel < FullPixels; ++pixel) {
        const double dx = static_cast<double>(pixel % 512) - 256.0;
        const double dy = static_cast<double>(pixel / 512) - 256.0;
        const auto ring = static_cast<int>(std::sqrt(dx * dx + dy * dy) / 32.0);
        const int slot = ring < Rings ? ring : Rings;
        if (ring < Rings || std::sqrt(dx * dx + dy * dy) > 330.0) {
            sums[slot] += pixelOrder.keys[pixel];
            counts[slot] += 1;
        }
    }
    for (int ring = 1; ring <= Rings; ++ring) {
        SCOPED_TRACE(ring);
        EXPECT_GT(sums[ring] / counts[ring], sums[ring - 1] / counts[ring - 1] + 0.4);
    }
    EXPECT_LT(sums[0] / counts[0], 4.5);
    EXPECT_GT(sums[Rings] / counts[Rings], 12.0);
}

} // namespace
} // namespace huespiral
