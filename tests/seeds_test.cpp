// The seed pass: which entries become seeds, the order of the engine draws,
// and what the canvas holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "colour/pixel_order.h"
#include "placement/seeds.h"
#include "random/min_std.h"

#include "test_support.h"

namespace huespiral {
namespace {

// The engine state whose next output is `output`.
std::uint32_t stateBefore(std::uint32_t output) { return engineBefore(output).state; }

// The lists of a picture of `size` as they stand before the seed pass (the
// visiting keys drawn from an engine seeded with 1), a zeroed canvas, and an
// engine to draw the seeds from.
struct Lists {
    KeyedList pixelOrder;
    ValueList colourList;
    Canvas canvas;
    MinStdEngine engine;
};

Lists builtLists(ImageSize size) {
    Lists lists;
    buildColourList(channelLevels(computeChannelSize(pixelCount(size))), lists.colourList);
    buildPixelOrder(lists.pixelOrder, size, lists.engine);
    lists.canvas = makeCanvas(size);
    return lists;
}

// Entry j holds pixel j with a key that tells the entries apart.
KeyedList pixelEntries(std::uint32_t count) {
    KeyedList entries;
    for (std::uint32_t j = 0; j < count; ++j) {
        entries.values.push_back(j);
        entries.keys.push_back(static_cast<float>(j) * 0.25f);
    }
    return entries;
}

TEST(SeedPass, DrawOfZeroLeavesTheEntryInPlace) {
    {
        SCOPED_TRACE("pixel draw of 0 for seed 0");
        Lists lists = builtLists(ImageSize{512, 512});
        lists.engine.state = stateBefore(1); // uniformIndex gives 0 for an output of 1
        placeSeeds(lists.pixelOrder, lists.colourList, lists.canvas, lists.engine);
        EXPECT_EQ(lists.pixelOrder.values[0], 0u);
        EXPECT_EQ(colourAt(lists.canvas, 0), lists.colourList[0]);
        EXPECT_NE(lists.colourList[0], 0u); // this run's first colour is not black
    }
    {
        SCOPED_TRACE("colour draw of 0 for seed 0 keeps black, the first colour built");
        Lists lists = builtLists(ImageSize{512, 512});
        ASSERT_EQ(lists.colourList[0], 0u);
        lists.engine.state = stateBefore(stateBefore(1)); // the second output is 1
        placeSeeds(lists.pixelOrder, lists.colourList, lists.canvas, lists.engine);
        EXPECT_EQ(lists.colourList[0], 0u);
        const std::uint32_t pixel = lists.pixelOrder.values[0];
        EXPECT_NE(pixel, 0u);
        EXPECT_EQ(colourAt(lists.canvas, pixel), 0u); // a black seed leaves its pixel empty
    }
}

TEST(SeedPass, DrawsPixelThenColourForEachSeedTwoHundredTimesInAll) {
    // Known answers on lists of different lengths (150 pixels, 216 colours),
    // so a colour draw made with the pixel bound, the draws swapped or a
    // draw too many or too few all give other seeds or another engine state.
    struct Entry {
        std::uint32_t index;
        std::uint32_t pixel;
        PackedColour colour;
    };
    struct Case {
        const char* name;
        std::uint32_t seedValue;
        std::uint32_t stateAfter;
        std::vector<Entry> entries; // PixelOrder and ColourList entries afterwards
    };
    const Case cases[] = {
        {"seed 1",
         1,
         1771024152,
         {{0, 0, 0xcccc00},
          {1, 113, 0x99cc66},
          {2, 80, 0x006633},
          {3, 9, 0x9900cc},
          {98, 147, 0xcccccc},
          {99, 43, 0x9966ff},
          {100, 77, 0xcccc66},
          {149, 44, 0xff00cc}}},
        {"seed 42",
         42,
         1368570386,
         {{0, 0, 0xff0099},
          {1, 110, 0x999933},
          {2, 57, 0x663333},
          {3, 146, 0xcc0099},
          {98, 44, 0x9999cc},
          {99, 94, 0x996600},
          {100, 16, 0x990033},
          {149, 87, 0xff00cc}}},
    };
    const ImageSize size{15, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedList pixelOrder = pixelEntries(pixelCount(size));
        ValueList colourList;
        buildColourList(channelLevels(6), colourList);
        Canvas canvas = makeCanvas(size);
        MinStdEngine engine;
        seed(engine, c.seedValue);

        placeSeeds(pixelOrder, colourList, canvas, engine);
        EXPECT_EQ(engine.state, c.stateAfter);
        for (const Entry& e : c.entries) {
            SCOPED_TRACE(e.index);
            EXPECT_EQ(pixelOrder.values[e.index], e.pixel);
            EXPECT_EQ(pixelOrder.keys[e.index], static_cast<float>(e.pixel) * 0.25f); // the key moved along
            EXPECT_EQ(hex(colourList[e.index], 6), hex(e.colour, 6));
        }
    }
}

TEST(SeedPass, PaintsHundredDistinctSeedsAndNothingElse) {
    struct Case {
        const char* name;
        ImageSize size;
        std::uint32_t seedValue;
    };
    const Case cases[] = {
        {"512 x 512, seed 1", {512, 512}, 1},
        {"512 x 512, seed 3000000000", {512, 512}, 3000000000u},
        {"101 x 1: one pixel is left over", {101, 1}, 7},
        {"15 x 10", {15, 10}, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lists generation = builtLists(c.size);
        seed(generation.engine, c.seedValue);
        const KeyedList pixelsBefore = generation.pixelOrder;
        const ValueList coloursBefore = generation.colourList;
        placeSeeds(generation.pixelOrder, generation.colourList, generation.canvas, generation.engine);

        // Both lists are still permutations of their entries, which moved whole.
        const std::uint32_t pixels = pixelCount(c.size);
        std::vector<bool> pixelSeen(pixels, false);
        for (const KeyedEntry& entry : entriesOf(generation.pixelOrder)) {
            ASSERT_LT(entry.value, pixels);
            EXPECT_FALSE(pixelSeen[entry.value]) << "pixel " << entry.value;
            pixelSeen[entry.value] = true;
            EXPECT_EQ(entry.key, pixelsBefore.keys[entry.value]) << "pixel " << entry.value;
        }
        ValueList colours = generation.colourList;
        ValueList expectedColours = coloursBefore;
        std::sort(colours.begin(), colours.end());
        std::sort(expectedColours.begin(), expectedColours.end());
        EXPECT_TRUE(colours == expectedColours);

        // Seed i's colour at seed i's pixel, every other byte still zero.
        std::vector<bool> isSeed(pixels, false);
        for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
            const std::uint32_t pixel = generation.pixelOrder.values[i];
            isSeed[pixel] = true;
            EXPECT_EQ(colourAt(generation.canvas, pixel), generation.colourList[i]) << "seed " << i;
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
    ValueList colours;
    for (std::uint32_t k = 0; k < SeedPixelCount; ++k) {
        colours.push_back(k == BlackAt ? 0u : packColour(k + 1, 200, 255 - k));
    }
    for (const std::uint32_t seedValue : {1u, 42u, 2147483646u}) {
        SCOPED_TRACE(seedValue);
        const ImageSize size{12, 10};
        KeyedList pixelOrder = pixelEntries(pixelCount(size));
        ValueList colourList = colours;
        Canvas canvas = makeCanvas(size);
        MinStdEngine engine;
        seed(engine, seedValue);
        placeSeeds(pixelOrder, colourList, canvas, engine);

        std::uint32_t blackSeeds = 0;
        for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
            const PackedColour painted = colourAt(canvas, pixelOrder.values[i]);
            EXPECT_EQ(painted, colourList[i]) << "seed " << i;
            blackSeeds += colourList[i] == 0 ? 1u : 0u;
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
