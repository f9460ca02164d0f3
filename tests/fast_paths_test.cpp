// The program's neighbour search and colour choice skip work that cannot
// change their results; these tests hold them equal to the literal forms.
#include <gtest/gtest.h>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "colour/sort_by_key.h"
#include "literal_reference.h"
#include "placement/colour_choice.h"
#include "placement/neighbours.h"
#include "run/generation.h"
#include "run/run.h"
#include "test_support.h"

namespace huespiral {
namespace {

// A canvas in which roughly `density` of the pixels are coloured, some black.
Canvas speckledCanvas(ImageSize size, double density, std::uint32_t seedValue) {
    Canvas canvas = makeCanvas(size);
    MinStdEngine engine;
    seed(engine, seedValue);
    for (std::uint32_t pixel = 0; pixel < pixelCount(size); ++pixel) {
        if (uniformFloat(engine, 0.0f, 1.0f) < density) {
            const std::uint32_t colour = uniformIndex(engine, 0xffffff);
            paintPixel(canvas, pixel, colour % 7 == 0 ? 0 : colour);
        }
    }
    return canvas;
}

void expectSameSample(const NeighbourSample& fast, const NeighbourSample& literal) {
    EXPECT_EQ(fast.found, literal.found);
    EXPECT_EQ(fast.ring, literal.ring);
    if (fast.found && literal.found) {
        EXPECT_EQ(fast.redSum, literal.redSum);
        EXPECT_EQ(fast.greenSum, literal.greenSum);
        EXPECT_EQ(fast.blueSum, literal.blueSum);
    }
}

TEST(FastPaths, NeighbourSearchEqualsTheLiteralWalk) {
    struct Case {
        const char* name;
        ImageSize size;
        double density;
    };
    const Case cases[] = {
        {"dense 512 x 512", FullSize, 0.6},
        {"sparse 512 x 512", FullSize, 0.004},
        {"almost empty 512 x 512", FullSize, 0.0003},
        {"odd 37 x 91", {37, 91}, 0.3},
        {"one row 300 x 1", {300, 1}, 0.2},
        {"one column 1 x 300", {1, 300}, 0.2},
        {"wider than two words 130 x 70", {130, 70}, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Canvas canvas = speckledCanvas(c.size, c.density, 7);
        SideOrderSource fastSides = unseededRandSource();
        SideOrderSource literalSides = unseededRandSource();
        MinStdEngine picks;
        const std::uint32_t pixels = pixelCount(c.size);
        for (int trial = 0; trial < 400; ++trial) {
            const std::uint32_t pixel = uniformIndex(picks, pixels - 1);
            SCOPED_TRACE(pixel);
            expectSameSample(sampleNeighbours(canvas, pixel, fastSides),
                             literalSampleNeighbours(canvas, pixel, literalSides));
            ASSERT_EQ(fastSides.drawn, literalSides.drawn);
        }
    }
}

TEST(FastPaths, ColourChoiceEqualsAllHundredProbes) {
    // Remaining lists from one colour to the full palette; averages anywhere,
    // some exactly on palette colours so that probes are accepted.
    KeyedList sorted;
    buildColourList(channelLevels(64), sorted.values);
    keyByHue(sorted);
    sortByKey(sorted, SeedPixelCount);
    const ValueList& colourList = sorted.values;
    MinStdEngine picks;
    for (const std::size_t remaining : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{10},
                                        std::size_t{33}, std::size_t{1000}, std::size_t{262044}}) {
        SCOPED_TRACE(remaining);
        ValueList fastList = colourList;
        const std::size_t front = fastList.size() - remaining;
        ValueList literalList = fastList;
        MinStdEngine fastEngine;
        MinStdEngine literalEngine;
        RunCounters fastCounters;
        RunCounters literalCounters;
        for (int trial = 0; trial < 300; ++trial) {
            NeighbourSample sample{trial % 50 != 0, 0.0f, 0.0f, 0.0f};
            sample.redSum = static_cast<float>(uniformIndex(picks, 20 * 255));
            sample.greenSum = static_cast<float>(uniformIndex(picks, 20 * 255));
            sample.blueSum = static_cast<float>(uniformIndex(picks, 20 * 255));
            const ColourChoice fast = chooseColour(sample, fastList, front, fastEngine);
            const ColourChoice literal = literalChooseColour(sample, literalList, front, literalEngine);
            countChoice(fastCounters, fast.kind);
            countChoice(literalCounters, literal.kind);
            ASSERT_EQ(fast.colour, literal.colour) << "trial " << trial;
        }
        EXPECT_EQ(fastCounters.acceptedChoices, literalCounters.acceptedChoices);
        EXPECT_EQ(fastCounters.randomChoices, literalCounters.randomChoices);
        EXPECT_EQ(fastEngine.state, literalEngine.state);
        EXPECT_TRUE(fastList == literalList);
    }
}

// Both placement loops, the one that looks a step ahead and the one that
// does not, against the literal rules. On these small canvases the step
// before often paints within the reach of a search made ahead, so the
// searches made again are exercised too.
TEST(FastPaths, WholeGenerationEqualsTheLiteralOne) {
    for (const bool lookAhead : {false, true}) {
        for (const ImageSize size : {ImageSize{128, 128}, ImageSize{45, 77}, ImageSize{11, 13}, ImageSize{1, 200}}) {
            SCOPED_TRACE(testing::Message()
                         << size.width << " x " << size.height << (lookAhead ? " looking ahead" : ""));
            Generation fast = preparedGeneration(size, 1234);
            fast.lookAhead = lookAhead;
            Generation literal = fast;
            RunCounters fastCounters;
            RunCounters literalCounters;
            placeSteps(
                fast, SeedPixelCount, fast.pixelOrder.size(), [](std::size_t) {},
                [&](const PlacedPixel& placed) { countChoice(fastCounters, placed.kind); });
            for (std::size_t position = SeedPixelCount; position < literal.pixelOrder.size(); ++position) {
                const std::uint32_t pixel = literal.pixelOrder.values[position];
                const NeighbourSample sample = literalSampleNeighbours(literal.canvas, pixel, literal.sides);
                const ColourChoice choice = literalChooseColour(sample, literal.colourList, position, literal.engine);
                countChoice(literalCounters, choice.kind);
                paintPixel(literal.canvas, pixel, choice.colour);
            }
            EXPECT_TRUE(fast.canvas.bytes == literal.canvas.bytes);
            EXPECT_TRUE(fast.colourList == literal.colourList);
            EXPECT_EQ(fastCounters.acceptedChoices, literalCounters.acceptedChoices);
            EXPECT_EQ(fastCounters.randomChoices, literalCounters.randomChoices);
            EXPECT_EQ(fast.sides.drawn, literal.sides.drawn);
            if (lookAhead) {
                EXPECT_GT(fast.searchedAgain, 0u);
            }
        }
    }
}

} // namespace
} // namespace huespiral
