// The palette: levels per channel, the channel levels, the list of every
// colour in enumeration order, and the hue that keys it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "colour/colour_list.h"
#include "colour/hue_order.h"
#include "colour/palette.h"
#include "colour/sort_by_key.h"
#include "literal_reference.h"
#include "test_support.h"

namespace huespiral {
namespace {

// Expected values here come from hand-worked tables, from direct formulas, or from a slower route
// to the same result. Most palette tests go through paletteOf, which turns a channel size into
// levels, enumerates the colours and then keys them, leaving the list unsorted. The hue tests call
// hueOf and hueKey directly and sweep the whole range of channel differences that byte levels can
// give. The last test ties both halves together: it requires dealing colours by hue to give the
// same order as keying and sorting them. Keys are often compared by their bits, so that even the
// sign of a zero counts.
constexpr double Pi = std::numbers::pi;

// The values must be in place before keyByHue runs, since each key is worked out from the colour
// at the same index. The list stays in enumeration order, which the index checks below rely on.
KeyedList paletteOf(std::uint32_t channelSize) {
    KeyedList colourList;
    buildColourList(channelLevels(channelSize), colourList.values);
    keyByHue(colourList);
    return colourList;
}

TEST(ChannelSize, SmallestCubeThatHoldsEveryPixel) {
    struct Case {
        const char* name;
        std::uint32_t pixels;
        std::uint32_t channelSize;
        // Colours left over once each pixel has one: the cube of channelSize less the pixels.
        std::uint32_t extra;
    };
    // For 6000 pixels, 18^3 = 5832 is too few and 19^3 = 6859 is enough, which leaves 859 over.
    // One pixel would fit in 1^3, but the minimum of two levels gives 8 colours and 7 over. The
    // pairs on either side of an exact cube catch a search that stops one level early or late.
    const Case cases[] = {
        {"512 x 512", 262144u, 64u, 0u},
        {"one pixel, at least two levels", 1u, 2u, 7u},
        {"2^3 exactly", 8u, 2u, 0u},
        {"one past 2^3", 9u, 3u, 18u},
        {"101 pixels", 101u, 5u, 24u},
        {"64 x 64", 4096u, 16u, 0u},
        {"100 x 60", 6000u, 19u, 859u},
        {"one past 64^3", 262145u, 65u, 12480u},
        {"2048 x 2048", 4194304u, 162u, 57224u},
        {"255^3 exactly", 16581375u, 255u, 0u},
        {"one past 255^3", 16581376u, 256u, 195840u},
        {"4096 x 4096, the largest palette", 16777216u, 256u, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t channelSize = computeChannelSize(c.pixels);
        EXPECT_EQ(channelSize, c.channelSize);
        EXPECT_EQ(extraColourCount(channelSize, c.pixels), c.extra);
    }
}

TEST(ChannelSize, StopsAtTheLargestPalette) {
    // Beyond 256 levels the cube no longer fits in 32 bits; the search must
    // end there rather than wrap.
    for (const std::uint32_t pixels : {16777217u, 4294967295u}) {
        SCOPED_TRACE(std::to_string(pixels));
        EXPECT_EQ(computeChannelSize(pixels), 256u);
    }
}

// Level i is 255 * i / 63 rounded, a step of about 4.048. Level 10 is 40.48 and rounds to 40,
// while level 11 is 44.52 and rounds to 45, so the step there is 5. The same happens after 125 and
// 210, and 60 steps of 4 with 3 of 5 add up to 255.
TEST(ChannelLevels, SixtyFourLevelsStepByFourAndByFiveAfter40And125And210) {
    std::vector<std::uint32_t> expected{0};
    while (expected.back() < 255) {
        const std::uint32_t last = expected.back();
        expected.push_back(last + (last == 40 || last == 125 || last == 210 ? 5 : 4));
    }
    ASSERT_EQ(expected.size(), 64u);
    const std::vector<std::uint32_t> levels = channelLevels(64);
    EXPECT_EQ(levels, expected);
    EXPECT_EQ(levels[10], 40u);
    EXPECT_EQ(levels[11], 45u);
    EXPECT_EQ(levels[63], 255u);
}

TEST(ChannelLevels, OtherSizesRoundHalvesAwayFromZero) {
    struct Case {
        const char* name;
        std::uint32_t channelSize;
        std::vector<std::uint32_t> levels;
    };
    // With 256 levels the spacing 255 / 255 is exactly 1, so each level equals its index.
    std::vector<std::uint32_t> identity(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
        identity[i] = i;
    }
    const Case cases[] = {
        {"two levels", 2u, {0u, 255u}},
        {"three levels, 127.5 rounds up", 3u, {0u, 128u, 255u}},
        {"four levels", 4u, {0u, 85u, 170u, 255u}},
        {"five levels, 63.75, 127.5 and 191.25", 5u, {0u, 64u, 128u, 191u, 255u}},
        {"every byte", 256u, identity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channelLevels(c.channelSize), c.levels);
    }
}

// The hue is the angle of the point (2R - G - B, sqrt(3) * (G - B)), from -pi to pi. Yellow gives
// (255, 255 * sqrt(3)), hence pi / 3. Greys give (0, 0), for which atan2 returns 0 rather than an
// error.
TEST(Hue, PrimaryAndSecondaryColoursAndGreys) {
    struct Case {
        const char* name;
        double red, green, blue;
        double hue;
    };
    const Case cases[] = {
        {"red", 255, 0, 0, 0.0},
        {"yellow", 255, 255, 0, Pi / 3},
        {"green", 0, 255, 0, 2 * Pi / 3},
        {"cyan", 0, 255, 255, Pi},
        {"blue", 0, 0, 255, -2 * Pi / 3},
        {"magenta", 255, 0, 255, -Pi / 3},
        {"black", 0, 0, 0, 0.0},
        {"mid grey", 128, 128, 128, 0.0},
        {"white", 255, 255, 255, 0.0},
        {"green equals blue, red higher", 200, 100, 100, 0.0},
        {"green equals blue, red lower", 100, 200, 200, Pi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Near 2 * pi / 3 neighbouring doubles lie about 4.4e-16 apart, so this allows a
        // difference of two of them at most.
        EXPECT_NEAR(hueOf(c.red, c.green, c.blue), c.hue, 1e-15);
        // Exactly on the axes: the key is this value rounded to single.
        if (c.green == c.blue) {
            EXPECT_EQ(hueOf(c.red, c.green, c.blue), c.hue);
        }
    }
}

// With 64 levels, the index is 4096 * red level + 64 * green level + blue level, counting levels
// from 0. Index 4096 + 64 + 1 is therefore level 1 in each channel, the grey 4, 4, 4.
TEST(ColourList, EnumeratesRedSlowestBlueFastest) {
    const KeyedList colourList = paletteOf(64);
    ASSERT_EQ(colourList.size(), 262144u);
    struct Case {
        std::size_t index;
        std::uint32_t red, green, blue;
        float key;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0.0f},
        {1, 0, 0, 4, static_cast<float>(-2 * Pi / 3)},
        {63, 0, 0, 255, static_cast<float>(-2 * Pi / 3)},
        {64, 0, 4, 0, static_cast<float>(2 * Pi / 3)},
        {4096, 4, 0, 0, 0.0f},
        {4096 + 64 + 1, 4, 4, 4, 0.0f},
        {262143, 255, 255, 255, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index));
        // Red sits in the lowest byte, green in the next and blue in the third, so index 1, with
        // blue 4, holds 4 << 16.
        EXPECT_EQ(colourList.values[c.index], c.red | (c.green << 8) | (c.blue << 16));
        EXPECT_EQ(colourList.keys[c.index], c.key);
    }
    // A set drops duplicates, so equal sizes prove that no colour occurs twice.
    std::set<std::uint32_t> distinct;
    for (const KeyedEntry& entry : entriesOf(colourList)) {
        distinct.insert(entry.value);
    }
    EXPECT_EQ(distinct.size(), colourList.size());
}

// Choosing two different levels out of 64 can be done in 64 * 63 / 2 = 2016 ways, one colour each
// for a given pair of equal channels and a given direction. Key 0 also takes the 64 greys, which
// makes 2080.
TEST(ColourList, SharedHuesOfSixtyFourLevels) {
    const KeyedList colourList = paletteOf(64);
    struct Case {
        const char* name;
        float key;
        std::size_t count;
    };
    const Case cases[] = {
        {"greys and green equal to blue below red", 0.0f, 2080},
        {"green equal to blue above red", static_cast<float>(Pi), 2016},
        {"red equal to blue below green", static_cast<float>(2 * Pi / 3), 2016},
        {"red equal to green below blue", static_cast<float>(-2 * Pi / 3), 2016},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t count = 0;
        for (const KeyedEntry& entry : entriesOf(colourList)) {
            // Exact equality works because the expected angle is rounded to single just as the
            // keys are.
            count += entry.key == c.key ? 1 : 0;
        }
        EXPECT_EQ(count, c.count);
    }
}

TEST(ColourList, EveryKeyIsItsColoursHueRoundedToSingle) {
    // The list takes each arctangent once per pair of G - B and 2R - G - B;
    // every key must still be the colour's own hue. 162 levels (the palette
    // of 2,048 x 2,048) give 509 of the 511 values of G - B.
    for (const std::uint32_t channelSize : {64u, 2u, 5u, 162u}) {
        SCOPED_TRACE(std::to_string(channelSize));
        for (const KeyedEntry& entry : entriesOf(paletteOf(channelSize))) {
            const float hue = static_cast<float>(hueOf(redOf(entry.value), greenOf(entry.value), blueOf(entry.value)));
            // Comparing bits tells 0 from -0, which compare equal as floats. The assertion ends
            // the test at the first wrong key, as the list for 162 levels holds over four million
            // colours.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(entry.key), std::bit_cast<std::uint32_t>(hue)) << entry.value;
        }
    }
}

TEST(Hue, KeyEqualsTheLibrarysForEveryPairOfChannelDifferences) {
    // Every G - B and 2R - G - B of byte levels, and more (a pair of
    // differences needs matching parities to come from a colour): all
    // arguments keyByHue can pass at any palette size.
    std::uint64_t mismatches = 0;
    for (int difference = -255; difference <= 255; ++difference) {
        for (int opposite = -510; opposite <= 510; ++opposite) {
            const double y = std::numbers::sqrt3 * static_cast<double>(difference);
            const auto x = static_cast<double>(opposite);
            const auto library = static_cast<float>(std::atan2(y, x));
            // The count goes up only when the bits differ, because && evaluates its right side
            // last. All mismatches are counted, but only the first five are printed.
            if (std::bit_cast<std::uint32_t>(hueKey(y, x)) != std::bit_cast<std::uint32_t>(library) &&
                ++mismatches <= 5) {
                ADD_FAILURE() << difference << ", " << opposite << ": " << hueKey(y, x) << " instead of " << library;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Zeros of either sign, where the estimate's sign may differ.
    for (const double x : {1.0, -1.0, 0.0, -0.0}) {
        // The sweep above reaches y = 0 only as +0, so negative zeros need their own cases. The
        // signs matter: atan2(0, -0) is pi, while atan2(-0, 0) is -0.
        for (const double y : {0.0, -0.0}) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(hueKey(y, x)),
                      std::bit_cast<std::uint32_t>(static_cast<float>(std::atan2(y, x))))
                << y << ", " << x;
        }
    }
}

TEST(Hue, KeysOfOppositeGreenMinusBlueAreOppositeAndInsideZeroToPi) {
    // The deal keys only the pairs of green above blue and negates their
    // keys for the pairs of blue above green, and puts green equal to blue
    // at 0 or pi around them: every argument it can pass.
    const auto pi = static_cast<float>(Pi);
    std::uint64_t failures = 0;
    for (int difference = 1; difference <= 255; ++difference) {
        for (int opposite = -510; opposite <= 510; ++opposite) {
            const double y = std::numbers::sqrt3 * static_cast<double>(difference);
            const auto x = static_cast<double>(opposite);
            const float key = hueKey(y, x);
            // The bounds are strict even after rounding to single. The argument closest to pi is
            // difference 1 with opposite -510, whose angle falls short of pi by about 0.0034, far
            // more than the spacing of floats there.
            if ((std::bit_cast<std::uint32_t>(hueKey(-y, x)) != std::bit_cast<std::uint32_t>(-key) || key <= 0.0f ||
                 key >= pi) &&
                ++failures <= 5) {
                ADD_FAILURE() << difference << ", " << opposite << ": " << key << " and " << hueKey(-y, x);
            }
        }
    }
    EXPECT_EQ(failures, 0u);
    for (int opposite = -510; opposite <= 510; ++opposite) {
        // With green equal to blue, the sign of 2R - G - B alone decides: red at or above the
        // other two gives 0, red below them gives pi.
        const float expected = opposite >= 0 ? 0.0f : pi;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(hueKey(0.0, static_cast<double>(opposite))),
                  std::bit_cast<std::uint32_t>(expected))
            << opposite;
    }
}

TEST(ColourList, KeySignFollowsGreenAgainstBlueWithinPi) {
    // Pi rounded to single is slightly larger than the double, so a key of pi would fail an upper
    // bound given in double.
    const float pi = static_cast<float>(Pi);
    for (const std::uint32_t channelSize : {64u, 5u}) {
        SCOPED_TRACE(std::to_string(channelSize));
        for (const KeyedEntry& entry : entriesOf(paletteOf(channelSize))) {
            const std::uint8_t green = greenOf(entry.value);
            const std::uint8_t blue = blueOf(entry.value);
            ASSERT_GE(entry.key, -pi) << entry.value;
            ASSERT_LE(entry.key, pi) << entry.value;
            if (blue > green) {
                ASSERT_LT(entry.key, 0.0f) << entry.value;
            } else if (green > blue) {
                ASSERT_GT(entry.key, 0.0f) << entry.value;
            } else {
                ASSERT_TRUE(entry.key == 0.0f || entry.key == pi) << entry.value;
            }
        }
    }
}

TEST(ColourList, SortByHueGivesTheKeySortsOrderWithSeedsInFront) {
    struct Case {
        std::uint32_t channelSize;
        // In the cube of two levels, 7 leaves a single colour to order and 8 leaves none.
        std::size_t first; // colours swapped to the front first
        // Instead, the front is every colour of a key above 0, so that the
        // key 0, of many pairs, ends the list.
        bool keysAboveZeroInFront = false;
        // Levels with no gaps between them, from 40 on, instead of the
        // channel's.
        bool levelsInARow = false;
    };
    std::vector<Case> cases = {{2, 0},
                               {2, 7},
                               {2, 8},
                               {3, 5},
                               {5, 100},
                               {16, 100},
                               {64, 100},
                               {3, 0, true},
                               {16, 0, true},
                               {16, 0, false, true},
                               {16, 100, false, true},
                               {24, 0, true, true}};
#if !HUESPIRAL_UNDER_SANITIZER
    // All 16,777,216 colours, with each byte value as a level.
    cases.push_back({256, 100});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE("channel size " + std::to_string(c.channelSize) + ", first " + std::to_string(c.first) +
                     (c.keysAboveZeroInFront ? ", keys above 0 in front" : "") +
                     (c.levelsInARow ? ", levels in a row" : ""));
        std::vector<std::uint32_t> levels = channelLevels(c.channelSize);
        if (c.levelsInARow) {
            // The number of levels stays the same and only their values change. They must fit in a
            // byte of the packed colour: 24 levels from 40 end at 63.
            std::iota(levels.begin(), levels.end(), 40u);
        }
        KeyedList expected;
        buildColourList(levels, expected.values);
        std::size_t first = c.first;
        if (c.keysAboveZeroInFront) {
            // For three levels, 12 of the 27 colours have a key above 0: nine with green above
            // blue, and three with green equal to blue above red. Those cases have c.first at 0,
            // so the swaps below leave this front alone.
            const auto end = std::stable_partition(expected.values.begin(), expected.values.end(),
                                                   [](PackedColour colour) { return colourHueKey(colour) > 0.0f; });
            first = static_cast<std::size_t>(end - expected.values.begin());
        }
        // Colours from all over the list, swapped in front as the seeds are.
        std::minstd_rand engine(c.channelSize);
        // Each step draws from position i to the end, so colours already placed in front are not
        // moved again. The remainder's divisor stays at least 1 even when the whole list is drawn,
        // and the fixed seed repeats the same draw on every run.
        for (std::size_t i = 0; i < c.first; ++i) {
            std::swap(expected.values[i], expected.values[i + engine() % (expected.values.size() - i)]);
        }
        // Both routes must start from the same order, so the copy is taken after the swaps and
        // before sorting. The keys are also made only now, since the swaps move values alone.
        ValueList dealt = expected.values;
        keyByHue(expected);
        sortByKey(expected, first);
        dealColoursByHue(dealt, first, levels);
        // The whole lists are compared, so colours that share a hue must also come out in the same
        // order.
        EXPECT_TRUE(dealt == expected.values);
    }
}

} // namespace
} // namespace huespiral
