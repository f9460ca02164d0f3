// Whole generations on small and odd canvases, through the size parameter:
// every pixel gets a colour of the palette, no colour twice, and every step
// reports what it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "placement/generation.h"
#include "placement/neighbours.h"
#include "random/side_order.h"
#include "side_order_support.h"
#include "test_support.h"

namespace huespiral {
namespace {

struct PaintedRun {
    Generation generation;
    std::vector<PackedColour> chosen; // the steps' colours, in step order
    std::uint32_t notFound = 0;       // steps whose neighbour search gave up
};

// The Chebyshev distance of a colour from the average of a found sample.
float distanceFromAverage(PackedColour colour, const NeighbourSample& sample) {
    const auto n = static_cast<float>(NeighbourCount);
    return std::max({std::fabs(sample.redSum / n - static_cast<float>(redOf(colour))),
                     std::fabs(sample.greenSum / n - static_cast<float>(greenOf(colour))),
                     std::fabs(sample.blueSum / n - static_cast<float>(blueOf(colour)))});
}

// All phases of a run but the console and the snapshots. Each step's report
// is held against the same search made beforehand on a copy of the side
// source: the pixel of the position, random exactly when the search gave
// up, accepted exactly when the colour lies within AcceptDistance of the
// average. The loop searches for the next step before this one is done, so
// each report finds the source past this step's search and past the next
// step's, as that search finds the canvas once this step has painted; the
// loop is held to the literal rules on these shapes too (fast_paths_test).
PaintedRun paint(ImageSize size, std::uint32_t seedValue) {
    PaintedRun run{preparedGeneration(size, seedValue), {}, 0};
    Generation& generation = run.generation;
    const std::size_t end = pixelCount(size);
    const SideOrderSource start = generation.sides;
    SideOrderSource oneByOne = generation.sides; // the source as the steps one after the other leave it
    std::size_t position = 0;
    NeighbourSample sample;
    placeSteps(
        generation, SeedPixelCount, end,
        [&](std::size_t next) {
            position = next;
            sample = sampleNeighbours(generation.canvas, generation.pixelOrder.values[position], oneByOne);
            run.notFound += sample.found ? 0u : 1u;
        },
        [&](const PlacedPixel& placed) {
            run.chosen.push_back(placed.colour);
            SideOrderSource expected = oneByOne;
            if (position + 1 < end) {
                sampleNeighbours(generation.canvas, generation.pixelOrder.values[position + 1], expected);
            }
            EXPECT_EQ(sideNumbersDrawn(start, generation.sides), sideNumbersDrawn(start, expected))
                << "position " << position;
            EXPECT_EQ(placed.pixel, generation.pixelOrder.values[position]) << "position " << position;
            if (!sample.found) {
                EXPECT_EQ(placed.kind, ChoiceKind::Random) << "position " << position;
            } else {
                EXPECT_EQ(placed.kind, distanceFromAverage(placed.colour, sample) <= AcceptDistance
                                           ? ChoiceKind::Accepted
                                           : ChoiceKind::Closest)
                    << "position " << position;
            }
        });
    return run;
}

std::vector<PackedColour> paletteOf(std::uint32_t channelSize) {
    std::vector<PackedColour> palette;
    const std::vector<std::uint32_t> levels = channelLevels(channelSize);
    for (const std::uint32_t red : levels) {
        for (const std::uint32_t green : levels) {
            for (const std::uint32_t blue : levels) {
                palette.push_back(packColour(red, green, blue));
            }
        }
    }
    std::sort(palette.begin(), palette.end());
    return palette;
}

TEST(SmallCanvas, PaintsEveryPixelWithItsOwnPaletteColour) {
    struct Case {
        const char* name;
        ImageSize size;
        std::uint32_t seedValue;
        std::uint32_t channelSize;
    };
    const Case cases[] = {
        {"64 x 64: every colour of a 16-level palette", {64, 64}, 1, 16},
        {"100 x 60: 6,000 of 6,859 colours", {100, 60}, 42, 19},
        {"11 x 13: 43 steps after the seeds", {11, 13}, 2147483646u, 6},
        {"1 x 200: a single column", {1, 200}, 3000000000u, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PaintedRun run = paint(c.size, c.seedValue);
        const Generation& generation = run.generation;
        const std::uint32_t pixels = pixelCount(c.size);
        const std::uint32_t steps = pixels - SeedPixelCount;
        ASSERT_EQ(generation.channelSize, c.channelSize);

        // Both lists are still permutations: of the palette and of the pixels.
        const std::vector<PackedColour> palette = paletteOf(c.channelSize);
        std::vector<PackedColour> colours(generation.colourList.begin(), generation.colourList.end());
        std::sort(colours.begin(), colours.end());
        EXPECT_EQ(colours, palette);
        std::vector<std::uint32_t> order(generation.pixelOrder.values.begin(), generation.pixelOrder.values.end());
        std::sort(order.begin(), order.end());
        std::vector<std::uint32_t> everyPixel(pixels);
        for (std::uint32_t pixel = 0; pixel < pixels; ++pixel) {
            everyPixel[pixel] = pixel;
        }
        EXPECT_EQ(order, everyPixel);

        // Entry i's colour is painted at entry i's pixel, and the steps
        // returned the colours they moved to the front, in order.
        bool blackUsed = false;
        for (std::uint32_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(colourAt(generation.canvas, generation.pixelOrder.values[i]), generation.colourList[i])
                << "entry " << i;
            blackUsed = blackUsed || generation.colourList[i] == 0;
        }
        ASSERT_EQ(run.chosen.size(), steps);
        for (std::uint32_t step = 0; step < steps; ++step) {
            ASSERT_EQ(run.chosen[step], generation.colourList[SeedPixelCount + step]) << "step " << step;
        }
        std::uint32_t colouredPixels = 0;
        for (std::uint32_t pixel = 0; pixel < pixels; ++pixel) {
            colouredPixels += colourAt(generation.canvas, pixel) != 0 ? 1u : 0u;
        }
        EXPECT_EQ(colouredPixels, pixels - (blackUsed ? 1u : 0u));
        if (pixels == palette.size()) {
            EXPECT_TRUE(blackUsed);
        }
    }
}

TEST(SmallCanvas, SameSeedPaintsTheSamePicture) {
    const ImageSize size{100, 60};
    const PaintedRun first = paint(size, 42);
    const PaintedRun second = paint(size, 42);
    EXPECT_EQ(first.generation.canvas.bytes, second.generation.canvas.bytes);
    EXPECT_EQ(first.chosen, second.chosen);
    // The pixel order keeps no keys after the sort.
    ASSERT_EQ(first.generation.colourList.size(), second.generation.colourList.size());
    EXPECT_TRUE(first.generation.pixelOrder.keys.empty());
    for (std::size_t i = 0; i < first.generation.colourList.size(); ++i) {
        ASSERT_EQ(first.generation.colourList[i], second.generation.colourList[i]) << "entry " << i;
    }
    for (std::size_t i = 0; i < first.generation.pixelOrder.size(); ++i) {
        ASSERT_EQ(first.generation.pixelOrder.values[i], second.generation.pixelOrder.values[i]) << "entry " << i;
    }
    EXPECT_EQ(first.generation.engine.state, second.generation.engine.state);
    EXPECT_EQ(first.notFound, second.notFound);
    EXPECT_EQ(sideNumbersDrawn(unseededRandSource(), first.generation.sides),
              sideNumbersDrawn(unseededRandSource(), second.generation.sides));

    // The seed reaches the picture.
    EXPECT_NE(paint(size, 43).generation.canvas.bytes, first.generation.canvas.bytes);
}

} // namespace
} // namespace huespiral
