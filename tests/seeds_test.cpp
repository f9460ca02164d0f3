// The seed pass: which entries become seeds, the order of the engine draws,
// and what the canvas holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "placement/seeds.h"
#include "random/min_std.h"
#include "run/generation.h"

#include "test_support.h"

namespace huespiral {
namespace {

// The engine state whose next output is `output`.
std::uint32_t stateBefore(std::uint32_t output) { return engineBefore(output).state; }

void expectSameEntries(const KeyedList& actual, const KeyedList& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].value, expected[i].value) << "entry " << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual[i].key), std::bit_cast<std::uint32_t>(expected[i].key))
            << "entry " << i;
    }
}

PackedColour colourAt(const Canvas& canvas, std::uint32_t pixel) {
    const std::size_t at = std::size_t{pixel} * 3;
    return packColour(canvas.bytes[at], canvas.bytes[at + 1], canvas.bytes[at + 2]);
}

// Entry j holds pixel j with a key that tells the entries apart.
KeyedList pixelEntries(std::uint32_t count) {
    KeyedList entries(count);
    for (std::uint32_t j = 0; j < count; ++j) {
        entries[j] = {j, static_cast<float>(j) * 0.25f};
    }
    return entries;
}

TEST(SeedPass, DrawOfZeroLeavesTheEntryInPlace) {
    {
        SCOPED_TRACE("pixel draw of 0 for seed 0");
        Generation generation = newGeneration(ImageSize{}, 1);
        buildLists(generation);
        generation.engine.state = stateBefore(1); // uniformIndex gives 0 for an output of 1
        placeSeeds(generation.pixelOrder, generation.colourList, generation.canvas, generation.engine);
        EXPECT_EQ(generation.pixelOrder[0].value, 0u);
        EXPECT_EQ(colourAt(generation.canvas, 0), generation.colourList[0].value);
        EXPECT_NE(generation.colourList[0].value, 0u); // this run's first colour is not black
    }
    {
        SCOPED_TRACE("colour draw of 0 for seed 0 keeps black, the first colour built");
        Generation generation = newGeneration(ImageSize{}, 1);
        buildLists(generation);
        ASSERT_EQ(generation.colourList[0].value, 0u);
        generation.engine.state = stateBefore(stateBefore(1)); // the second output is 1
        placeSeeds(generation.pixelOrder, generation.colourList, generation.canvas, generation.engine);
        EXPECT_EQ(generation.colourList[0].value, 0u);
        const std::uint32_t pixel = generation.pixelOrder[0].value;
        EXPECT_NE(pixel, 0u);
        EXPECT_EQ(colourAt(generation.canvas, pixel), 0u); // a black seed leaves its pixel empty
    }
}

TEST(SeedPass, DrawsPixelThenColourForEachSeedTwoHundredTimesInAll) {
    // Lists of different lengths, so a colour draw made with the pixel bound
    // (or the draws swapped) gives different seeds.
    struct Case {
        const char* name;
        ImageSize size;
        std::uint32_t channelSize;
        std::uint32_t seedValue;
    };
    const Case cases[] = {
        {"15 x 10 pixels, 216 colours, seed 1", {15, 10}, 6, 1},
        {"15 x 10 pixels, 216 colours, seed 42", {15, 10}, 6, 42},
        {"512 x 512 pixels, 262,144 colours, seed 2147483646", {}, 64, 2147483646},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedList pixelOrder = pixelEntries(pixelCount(c.size));
        KeyedList colourList;
        buildColourList(channelLevels(c.channelSize), colourList);
        Canvas canvas = makeCanvas(c.size);
        MinStdEngine engine;
        seed(engine, c.seedValue);

        KeyedList expectedPixels = pixelOrder;
        KeyedList expectedColours = colourList;
        MinStdEngine replay = engine;
        for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
            const std::uint32_t r = uniformIndex(replay, static_cast<std::uint32_t>(expectedPixels.size()) - 1 - i);
            std::swap(expectedPixels[i], expectedPixels[i + r]);
            const std::uint32_t s = uniformIndex(replay, static_cast<std::uint32_t>(expectedColours.size()) - 1 - i);
            std::swap(expectedColours[i], expectedColours[i + s]);
        }

        placeSeeds(pixelOrder, colourList, canvas, engine);
        EXPECT_EQ(engine.state, replay.state);
        expectSameEntries(pixelOrder, expectedPixels);
        expectSameEntries(colourList, expectedColours);
    }
}

TEST(SeedPass, PaintsHundredDistinctSeedsAndNothingElse) {
    struct Case {
        const char* name;
        ImageSize size;
        std::uint32_t seedValue;
    };
    const Case cases[] = {
        {"512 x 512, seed 1", {}, 1},
        {"512 x 512, seed 3000000000", {}, 3000000000u},
        {"101 x 1: one pixel is left over", {101, 1}, 7},
        {"15 x 10", {15, 10}, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Generation generation = newGeneration(c.size, c.seedValue);
        buildLists(generation);
        const KeyedList pixelsBefore = generation.pixelOrder;
        const KeyedList coloursBefore = generation.colourList;
        placeSeeds(generation.pixelOrder, generation.colourList, generation.canvas, generation.engine);

        // Both lists are still permutations of their entries, which moved whole.
        const std::uint32_t pixels = pixelCount(c.size);
        std::vector<bool> pixelSeen(pixels, false);
        for (const KeyedEntry& entry : generation.pixelOrder) {
            ASSERT_LT(entry.value, pixels);
            EXPECT_FALSE(pixelSeen[entry.value]) << "pixel " << entry.value;
            pixelSeen[entry.value] = true;
            EXPECT_EQ(entry.key, pixelsBefore[entry.value].key) << "pixel " << entry.value;
        }
        KeyedList colours = generation.colourList;
        KeyedList expectedColours = coloursBefore;
        const auto byValue = [](const KeyedEntry& a, const KeyedEntry& b) { return a.value < b.value; };
        std::sort(colours.begin(), colours.end(), byValue);
        std::sort(expectedColours.begin(), expectedColours.end(), byValue);
        expectSameEntries(colours, expectedColours);

        // Seed i's colour at seed i's pixel, every other byte still zero.
        std::vector<bool> isSeed(pixels, false);
        for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
            const std::uint32_t pixel = generation.pixelOrder[i].value;
            isSeed[pixel] = true;
            EXPECT_EQ(colourAt(generation.canvas, pixel), generation.colourList[i].value) << "seed " << i;
        }
        for (std::uint32_t pixel = 0; pixel < pixels; ++pixel) {
            if (!isSeed[pixel]) {
                ASSERT_EQ(colourAt(generation.canvas, pixel), 0u) << "pixel " << pixel;
            }
        }
    }
}

TEST(SeedPass, BlackSeedColourLeavesItsPixelEmpty) {
    // Exactly 100 colours, so every one becomes a seed; one of them is black.
    constexpr std::uint32_t BlackAt = 37;
    KeyedList colours(SeedPixelCount);
    for (std::uint32_t k = 0; k < SeedPixelCount; ++k) {
        colours[k] = {k == BlackAt ? 0u : packColour(k + 1, 200, 255 - k), static_cast<float>(k)};
    }
    for (const std::uint32_t seedValue : {1u, 42u, 2147483646u}) {
        SCOPED_TRACE(seedValue);
        const ImageSize size{12, 10};
        KeyedList pixelOrder = pixelEntries(pixelCount(size));
        KeyedList colourList = colours;
        Canvas canvas = makeCanvas(size);
        MinStdEngine engine;
        seed(engine, seedValue);
        placeSeeds(pixelOrder, colourList, canvas, engine);

        std::uint32_t blackSeeds = 0;
        for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
            const PackedColour painted = colourAt(canvas, pixelOrder[i].value);
            EXPECT_EQ(painted, colourList[i].value) << "seed " << i;
            blackSeeds += colourList[i].value == 0 ? 1u : 0u;
        }
        EXPECT_EQ(blackSeeds, 1u);
        std::uint32_t colouredPixels = 0;
        for (std::uint32_t pixel = 0; pixel < pixelCount(size); ++pixel) {
            colouredPixels += colourAt(canvas, pixel) != 0 ? 1u : 0u;
        }
        EXPECT_EQ(colouredPixels, SeedPixelCount - 1);
    }
}

} // namespace
} // namespace huespiral
