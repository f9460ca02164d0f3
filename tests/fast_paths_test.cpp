// The program's neighbour search and colour choice skip work that cannot
// change their results; these tests hold them equal to the literal forms.
#include <gtest/gtest.h>

#include "literal_reference.h"
#include "placement/colour_choice.h"
#include "placement/neighbours.h"
#include "placement/seeds.h"
#include "run/generation.h"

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
        {"dense 512 x 512", {}, 0.6},       {"sparse 512 x 512", {}, 0.004},
        {"almost empty 512 x 512", {}, 0.0003}, {"odd 37 x 91", {37, 91}, 0.3},
        {"one row 300 x 1", {300, 1}, 0.2}, {"one column 1 x 300", {1, 300}, 0.2},
        {"wider than two words 130 x 70", {130, 70}, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Canvas canvas = speckledCanvas(c.size, c.density, 7);
        const Occupancy occupancy = makeOccupancy(canvas);
        SideOrderSource fastSides = unseededRandSource();
        SideOrderSource literalSides = unseededRandSource();
        MinStdEngine picks;
        const std::uint32_t pixels = pixelCount(c.size);
        for (int trial = 0; trial < 400; ++trial) {
            const std::uint32_t pixel = uniformIndex(picks, pixels - 1);
            SCOPED_TRACE(pixel);
            expectSameSample(sampleNeighbours(canvas, occupancy, pixel, fastSides),
                             literalSampleNeighbours(canvas, pixel, literalSides));
            ASSERT_EQ(fastSides.drawn, literalSides.drawn);
        }
    }
}

TEST(FastPaths, ColourChoiceEqualsAllHundredProbes) {
    // Remaining lists from one colour to the full palette; averages anywhere,
    // some exactly on palette colours so that probes are accepted.
    Generation generation = newGeneration(ImageSize{}, 5);
    buildLists(generation);
    sortLists(generation);
    MinStdEngine picks;
    for (const std::size_t remaining : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{10},
                                        std::size_t{33}, std::size_t{1000}, std::size_t{262044}}) {
        SCOPED_TRACE(remaining);
        KeyedList fastList = generation.colourList;
        const std::size_t front = fastList.size() - remaining;
        KeyedList literalList = fastList;
        MinStdEngine fastEngine;
        MinStdEngine literalEngine;
        RunCounters fastCounters;
        RunCounters literalCounters;
        for (int trial = 0; trial < 300; ++trial) {
            NeighbourSample sample{trial % 50 != 0, 0.0f, 0.0f, 0.0f};
            sample.redSum = static_cast<float>(uniformIndex(picks, 20 * 255));
            sample.greenSum = static_cast<float>(uniformIndex(picks, 20 * 255));
            sample.blueSum = static_cast<float>(uniformIndex(picks, 20 * 255));
            const PackedColour fast = chooseColour(sample, fastList, front, fastEngine, fastCounters);
            const PackedColour literal = literalChooseColour(sample, literalList, front, literalEngine, literalCounters);
            ASSERT_EQ(fast, literal) << "trial " << trial;
        }
        EXPECT_EQ(fastCounters.acceptedChoices, literalCounters.acceptedChoices);
        EXPECT_EQ(fastCounters.randomChoices, literalCounters.randomChoices);
        EXPECT_EQ(fastEngine.state, literalEngine.state);
        EXPECT_TRUE(fastList == literalList);
    }
}

TEST(FastPaths, WholeGenerationEqualsTheLiteralOne) {
    for (const ImageSize size : {ImageSize{128, 128}, ImageSize{45, 77}}) {
        SCOPED_TRACE(size.width);
        Generation fast = newGeneration(size, 1234);
        buildLists(fast);
        placeSeeds(fast.pixelOrder, fast.colourList, fast.canvas, fast.engine);
        sortLists(fast);
        Generation literal = fast;
        SideOrderSource fastSides = unseededRandSource();
        SideOrderSource literalSides = unseededRandSource();
        for (std::size_t position = SeedPixelCount; position < fast.pixelOrder.size(); ++position) {
            placeStep(fast, position, fastSides);
            const std::uint32_t pixel = literal.pixelOrder[position].value;
            const NeighbourSample sample = literalSampleNeighbours(literal.canvas, pixel, literalSides);
            paintPixel(literal.canvas, pixel,
                       literalChooseColour(sample, literal.colourList, position, literal.engine, literal.counters));
        }
        EXPECT_TRUE(fast.canvas.bytes == literal.canvas.bytes);
        EXPECT_TRUE(fast.colourList == literal.colourList);
        EXPECT_EQ(fast.counters.acceptedChoices, literal.counters.acceptedChoices);
        EXPECT_EQ(fast.counters.randomChoices, literal.counters.randomChoices);
        EXPECT_EQ(fastSides.drawn, literalSides.drawn);
    }
}

} // namespace
} // namespace huespiral
