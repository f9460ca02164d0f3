// The program's neighbour search and colour choice skip work that cannot
// change their results; these tests hold every copy of them that the
// processor runs equal to the literal forms.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "colour/sort_by_key.h"
#include "common/instruction_set.h"
#include "literal_reference.h"
#include "placement/colour_choice.h"
#include "placement/generation.h"
#include "placement/neighbours.h"
#include "placement/placement_copy.h"
#include "run/run.h"
#include "side_order_support.h"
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

// The copies of the placement code that this processor runs.
std::vector<const PlacementCopy*> runnableCopies() {
    std::vector<const PlacementCopy*> copies;
    for (const PlacementCopy* copy : placementCopies()) {
        if (copyRuns(*copy)) {
            copies.push_back(copy);
        }
    }
    return copies;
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
        {"narrower than a ring's row 20 x 200", {20, 200}, 0.03},
        {"three rows 400 x 3: the rows leave the rings at 2 or 3", {400, 3}, 0.1},
        {"six columns 6 x 400: the columns leave the rings at 3 to 6", {6, 400}, 0.06},
        {"sparse one row 2000 x 1: searches that reach the ring limit", {2000, 1}, 0.008},
        {"sparse seven columns 7 x 600: searches that reach the ring limit", {7, 600}, 0.004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Canvas canvas = speckledCanvas(c.size, c.density, 7);
        const SideOrderSource start = unseededRandSource();
        SideOrderSource literalSides = start;
        const std::vector<const PlacementCopy*> copies = runnableCopies();
        std::vector<SideOrderSource> copySides(copies.size(), start);
        MinStdEngine picks;
        const std::uint32_t pixels = pixelCount(c.size);
        for (int trial = 0; trial < 400; ++trial) {
            const std::uint32_t pixel = uniformIndex(picks, pixels - 1);
            SCOPED_TRACE(pixel);
            const NeighbourSample literal = literalSampleNeighbours(canvas, pixel, literalSides);
            for (std::size_t i = 0; i < copies.size(); ++i) {
                SCOPED_TRACE(copies[i]->name);
                expectSameSample(copies[i]->sampleNeighbours(canvas, pixel, copySides[i]), literal);
                ASSERT_EQ(sideNumbersDrawn(start, copySides[i]), sideNumbersDrawn(start, literalSides));
            }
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
    for (const PlacementCopy* copy : runnableCopies()) {
        SCOPED_TRACE(copy->name);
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
                const ColourChoice fast = copy->chooseColour(sample, fastList, front, fastEngine);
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
}

// The probe positions from residues kept from count to count, against (E +
// D_k) mod count formed in 64-bit whole numbers, D_k from its recurrence D =
// 1 - 2D: counts falling one a step from above the largest 512 x 512 list
// across KeptResiduesFrom to 1; counts that go up one and down again, as a
// step planned again moves them; and jumps, where they are made afresh. The
// estimates lie at both ends of the list and between.
TEST(FastPaths, KeptResiduesGiveTheOffsetsModuloTheCount) {
    std::vector<std::int64_t> offsets;
    for (std::int64_t d = 0; offsets.size() < DistinctProbes; d = 1 - 2 * d) {
        offsets.push_back(d);
    }
    std::vector<std::uint32_t> falling;
    for (std::uint32_t count = 300000; count >= 1; --count) {
        falling.push_back(count);
    }
    std::vector<std::uint32_t> plannedAgain;
    for (std::uint32_t count = KeptResiduesFrom + 200; count >= KeptResiduesFrom - 200; --count) {
        plannedAgain.insert(plannedAgain.end(), {count, count + 1, count});
    }
    struct Case {
        const char* name;
        std::vector<std::uint32_t> counts; // in the order planned
    };
    const Case cases[] = {
        {"falling one a step to 1", falling},
        {"up one and down again around the smallest kept count", plannedAgain},
        {"jumps",
         {LargestPalette, LargestPalette - 1, 262144, 1000000, 999998, KeptResiduesFrom, KeptResiduesFrom - 1,
          KeptResiduesFrom, KeptResiduesFrom + 1, 5, 1431655765u / 32768u, 70000, 69999, 70000, LargestPalette}},
    };
    for (const PlacementCopy* copy : runnableCopies()) {
        SCOPED_TRACE(copy->name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ProbeResidues kept;
            std::array<std::uint32_t, PlannedProbes> positions{};
            for (const std::uint32_t count : c.counts) {
                for (const std::uint32_t estimate : {0u, 1u, count / 3, count - 2, count - 1}) {
                    if (estimate >= count) {
                        continue;
                    }
                    copy->probePositions(kept, count, static_cast<std::int32_t>(estimate), positions.data());
                    for (std::size_t k = 0; k < PlannedProbes; ++k) {
                        const std::int64_t sum = estimate + offsets[std::min<std::size_t>(k, DistinctProbes - 1)];
                        const std::int64_t expected = ((sum % count) + count) % count;
                        if (positions[k] != expected) {
                            FAIL() << count << " colours, estimate " << estimate << ", probe " << k << ": "
                                   << positions[k] << " instead of " << expected;
                        }
                    }
                }
            }
        }
    }
}

// True when `pixel` lies within `ring` rings of `centre`.
bool withinRing(ImageSize size, std::uint32_t pixel, std::uint32_t centre, std::uint32_t ring) {
    const auto distance = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
    return distance(pixel % size.width, centre % size.width) <= ring &&
           distance(pixel / size.width, centre / size.width) <= ring;
}

// The placement loop against the literal rules applied one step after the
// other, in every copy of the code that the processor runs, both with each
// step planned one step ahead and two. The loop searches for each step while
// the step (or two) before it is still unpainted, and searches again where
// such a step paints within the reach of the search; the callbacks count
// the next step's such searches, from a search of the next pixel made before
// each step paints, so that every shape shows it took that path, and one
// takes it often.
TEST(FastPaths, WholeGenerationEqualsTheLiteralOne) {
    struct Case {
        ImageSize size;
        std::uint32_t leastSearchedAgainPercent; // of the steps
    };
    const Case cases[] = {
        {{128, 128}, 0}, {{45, 77}, 0},    {{11, 13}, 0},
        {{1, 200}, 0},   {ProgramSize, 0}, {{1, 4000}, 15}, // a column: about one step in six searched again
        {{4000, 1}, 0},  {{600, 7}, 0},                     // rows too few for a column map: columns from the tiles
    };
    // Each copy's loop both ways: planning one step ahead, and (where the
    // whole neighbourhood is asked of the cache) two.
    std::vector<std::pair<const PlacementCopy*, bool>> loops;
    for (const PlacementCopy* copy : runnableCopies()) {
        loops.emplace_back(copy, false);
        loops.emplace_back(copy, true);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height);
        const Generation prepared = preparedGeneration(c.size, 1234);
        Generation literal = prepared;
        RunCounters literalCounters;
        for (std::size_t at = SeedPixelCount; at < literal.pixelOrder.size(); ++at) {
            const std::uint32_t pixel = literal.pixelOrder.values[at];
            const NeighbourSample sample = literalSampleNeighbours(literal.canvas, pixel, literal.sides);
            const ColourChoice choice = literalChooseColour(sample, literal.colourList, at, literal.engine);
            countChoice(literalCounters, choice.kind);
            paintPixel(literal.canvas, pixel, choice.colour);
        }
        for (const auto& [copy, twoAhead] : loops) {
            SCOPED_TRACE(testing::Message() << copy->name << (twoAhead ? ", two steps ahead" : ", one step ahead"));
            Generation fast = prepared;
            fast.copy = copy;
            fast.prefetchNeighbourhoods = twoAhead;
            const SideOrderSource start = fast.sides;
            const std::size_t steps = fast.pixelOrder.size() - SeedPixelCount;
            RunCounters fastCounters;
            std::size_t position = 0;
            std::uint32_t nextRing = 0;
            std::size_t searchedAgain = 0;
            placeSteps(
                fast, SeedPixelCount, fast.pixelOrder.size(),
                [&](std::size_t at) {
                    position = at;
                    if (position + 1 < fast.pixelOrder.size()) {
                        SideOrderSource scratch = fast.sides;
                        nextRing = sampleNeighbours(fast.canvas, fast.pixelOrder.values[position + 1], scratch).ring;
                    }
                },
                [&](const PlacedPixel& placed) {
                    countChoice(fastCounters, placed.kind);
                    if (position + 1 < fast.pixelOrder.size() &&
                        withinRing(c.size, placed.pixel, fast.pixelOrder.values[position + 1], nextRing)) {
                        ++searchedAgain;
                    }
                });
            EXPECT_TRUE(fast.canvas.bytes == literal.canvas.bytes);
            EXPECT_TRUE(fast.colourList == literal.colourList);
            EXPECT_EQ(fastCounters.acceptedChoices, literalCounters.acceptedChoices);
            EXPECT_EQ(fastCounters.randomChoices, literalCounters.randomChoices);
            EXPECT_EQ(fast.engine.state, literal.engine.state);
            EXPECT_EQ(sideNumbersDrawn(start, fast.sides), sideNumbersDrawn(start, literal.sides));
            EXPECT_GT(searchedAgain, 0u);
            EXPECT_GE(100 * searchedAgain, c.leastSearchedAgainPercent * steps);
        }
    }
}

TEST(PlacementCopies, TheProcessorRunsTheWideCopyWhereItHasItsInstructions) {
    const std::span<const PlacementCopy* const> copies = placementCopies();
    ASSERT_FALSE(copies.empty());
    EXPECT_STREQ(copies[0]->name, "baseline");
    EXPECT_FALSE(copies[0]->wideInstructions);
#if defined(__x86_64__)
    ASSERT_EQ(copies.size(), 2u) << "every x86-64 build has the wide copy";
    EXPECT_STREQ(copies[1]->name, "wide");
    EXPECT_TRUE(copies[1]->wideInstructions);
#else
    EXPECT_EQ(copies.size(), 1u);
#endif
    // A new generation runs the copy chosen once for the program.
    EXPECT_EQ(startGeneration({11, 13}, 1, unseededRandSource()).copy, &fastestPlacementCopy());
    if (!wideInstructionsRun()) {
        EXPECT_EQ(&fastestPlacementCopy(), copies[0]);
        GTEST_SKIP() << "this processor lacks AVX2, BMI1, BMI2 or POPCNT: only the baseline copy runs";
    }
    EXPECT_STREQ(fastestPlacementCopy().name, "wide");
}

} // namespace
} // namespace huespiral
