// The seed pass: which entries become seeds, the order of the engine draws,
// what the canvas holds afterwards, and that drawing the colours without the
// colour list gives what the exchanges on the built list give.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "colour/pixel_order.h"
#include "literal_reference.h"
#include "placement/seeds.h"
#include "random/min_std.h"

#include "test_support.h"

namespace huespiral {
namespace {

// The engine state whose next output is `output`.
std::uint32_t stateBefore(std::uint32_t output) { return engineBefore(output).state; }

// The pixel order of a picture of `size` as it stands before the seed pass
// (the visiting keys drawn from an engine seeded with 1), the levels of its
// palette, a zeroed canvas, and an engine to draw the seeds from; the seed
// pass fills colourList.
struct Lists {
    KeyedList pixelOrder;
    std::vector<std::uint32_t> levels;
    ValueList colourList;
    Canvas canvas;
    MinStdEngine engine;
};

Lists builtLists(ImageSize size) {
    Lists lists;
    lists.levels = channelLevels(computeChannelSize(pixelCount(size)));
    buildPixelOrder(lists.pixelOrder, size, lists.engine);
    lists.canvas = makeCanvas(size);
    return lists;
}

void placeSeeds(Lists& lists) {
    placeSeeds(lists.pixelOrder, lists.levels, lists.colourList, lists.canvas, lists.engine);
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
        placeSeeds(lists);
        EXPECT_EQ(lists.pixelOrder.values[0], 0u);
        EXPECT_EQ(colourAt(lists.canvas, 0), lists.colourList[0]);
        EXPECT_NE(lists.colourList[0], 0u); // this run's first colour is not black
    }
    {
        SCOPED_TRACE("colour draw of 0 for seed 0 keeps black, the first colour built");
        Lists lists = builtLists(ImageSize{512, 512});
        lists.engine.state = stateBefore(stateBefore(1)); // the second output is 1
        placeSeeds(lists);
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
    // The colours behind the seeds are those of the exchanges on the built
    // list.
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
    const std::vector<std::uint32_t> levels = channelLevels(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedList pixelOrder = pixelEntries(pixelCount(size));
        KeyedList literalPixelOrder = pixelOrder;
        ValueList seedColours;
        ValueList builtList;
        buildColourList(levels, builtList);
        Canvas canvas = makeCanvas(size);
        Canvas literalCanvas = canvas;
        MinStdEngine engine;
        seed(engine, c.seedValue);
        MinStdEngine literalEngine = engine;

        placeSeeds(pixelOrder, levels, seedColours, canvas, engine);
        literalPlaceSeeds(literalPixelOrder, builtList, literalCanvas, literalEngine);
        EXPECT_EQ(engine.state, c.stateAfter);
        EXPECT_EQ(literalEngine.state, c.stateAfter);
        ASSERT_EQ(seedColours.size(), SeedPixelCount);
        for (const Entry& e : c.entries) {
            SCOPED_TRACE(e.index);
            EXPECT_EQ(pixelOrder.values[e.index], e.pixel);
            EXPECT_EQ(pixelOrder.keys[e.index], static_cast<float>(e.pixel) * 0.25f); // the key moved along
            EXPECT_EQ(literalPixelOrder.values[e.index], e.pixel);
            EXPECT_EQ(hex(builtList[e.index], 6), hex(e.colour, 6));
            if (e.index < SeedPixelCount) {
                EXPECT_EQ(hex(seedColours[e.index], 6), hex(e.colour, 6));
            }
        }
    }
}

TEST(SeedPass, DrawsTheColoursTheExchangesOnTheBuiltListGive) {
    // Pixel order, seed colours, canvas and engine against the exchanges on
    // the colour list built in full. Small palettes draw most of their
    // colours, so later seeds often draw a place an earlier one changed.
    struct Case {
        const char* name;
        ImageSize size;
        std::uint32_t channelSize; // of the palette drawn from
        std::uint32_t seedValue;
    };
    const Case cases[] = {
        {"512 x 512, seed 1", {512, 512}, 64, 1},
        {"512 x 512, seed 3000000000", {512, 512}, 64, 3000000000u},
        {"101 x 1: 125 colours for 101 pixels", {101, 1}, 5, 7},
        {"11 x 10: 125 colours for 110 pixels", {11, 10}, 5, 2147483646u},
        {"15 x 10: 216 colours for 150 pixels", {15, 10}, 6, 42},
        {"64 x 64: as many colours as pixels", {64, 64}, 16, 9},
        {"300 x 200: 64,000 colours for 60,000 pixels", {300, 200}, 40, 123456789},
        {"15 x 10 drawing from the largest palette", {15, 10}, 256, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lists lists = builtLists(c.size);
        lists.levels = channelLevels(c.channelSize);
        seed(lists.engine, c.seedValue);
        KeyedList literalPixelOrder = lists.pixelOrder;
        ValueList literalColours;
        buildColourList(lists.levels, literalColours);
        Canvas literalCanvas = lists.canvas;
        MinStdEngine literalEngine = lists.engine;

        placeSeeds(lists);
        literalPlaceSeeds(literalPixelOrder, literalColours, literalCanvas, literalEngine);
        EXPECT_EQ(lists.engine.state, literalEngine.state);
        EXPECT_TRUE(lists.pixelOrder == literalPixelOrder);
        ASSERT_EQ(lists.colourList.size(), SeedPixelCount);
        for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
            ASSERT_EQ(hex(lists.colourList[i], 6), hex(literalColours[i], 6)) << "seed " << i;
        }
        EXPECT_TRUE(lists.canvas.bytes == literalCanvas.bytes);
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
        placeSeeds(generation);

        // The pixel order is still a permutation of its entries, which moved
        // whole; the seeds' colours are distinct colours of the palette.
        const std::uint32_t pixels = pixelCount(c.size);
        std::vector<bool> pixelSeen(pixels, false);
        for (const KeyedEntry& entry : entriesOf(generation.pixelOrder)) {
            ASSERT_LT(entry.value, pixels);
            EXPECT_FALSE(pixelSeen[entry.value]) << "pixel " << entry.value;
            pixelSeen[entry.value] = true;
            EXPECT_EQ(entry.key, pixelsBefore.keys[entry.value]) << "pixel " << entry.value;
        }
        ASSERT_EQ(generation.colourList.size(), SeedPixelCount);
        const std::array<bool, 256> isLevel = levelTable(generation.levels);
        ValueList colours = generation.colourList;
        std::sort(colours.begin(), colours.end());
        EXPECT_TRUE(std::adjacent_find(colours.begin(), colours.end()) == colours.end());
        for (const PackedColour colour : colours) {
            EXPECT_TRUE(colour >> 24 == 0 && isLevel[redOf(colour)] && isLevel[greenOf(colour)] &&
                        isLevel[blueOf(colour)])
                << hex(colour, 6);
        }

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
    // 100 of 125 colours become seeds, so black, the first colour built, is
    // one of them for most seed values; for these three it is.
    for (const std::uint32_t seedValue : {1u, 42u, 2147483646u}) {
        SCOPED_TRACE(seedValue);
        Lists lists = builtLists(ImageSize{12, 10});
        ASSERT_EQ(lists.levels.size(), 5u);
        seed(lists.engine, seedValue);
        placeSeeds(lists);

        std::uint32_t blackSeeds = 0;
        for (std::uint32_t i = 0; i < SeedPixelCount; ++i) {
            EXPECT_EQ(colourAt(lists.canvas, lists.pixelOrder.values[i]), lists.colourList[i]) << "seed " << i;
            blackSeeds += lists.colourList[i] == 0 ? 1u : 0u;
        }
        EXPECT_EQ(blackSeeds, 1u);
        std::uint32_t colouredPixels = 0;
        for (std::uint32_t pixel = 0; pixel < pixelCount(lists.canvas.size); ++pixel) {
            colouredPixels += colourAt(lists.canvas, pixel) != 0 ? 1u : 0u;
        }
        EXPECT_EQ(colouredPixels, SeedPixelCount - 1);
    }
}

} // namespace
} // namespace huespiral
