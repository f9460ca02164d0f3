#include "colour/colour_list.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "colour/sort_by_key.h"
#include "common/arctangent.h"
#include "common/assert.h"
#include "common/proven_rounding.h"

namespace huespiral {

double hueOf(double red, double green, double blue) {
    return std::atan2(std::numbers::sqrt3 * (green - blue), 2.0 * red - green - blue);
}

float hueKey(double y, double x) {
    // A zero y goes to the library, as the estimate's sign of a zero angle
    // may differ from it (and x = y = 0 gives NaN).
    auto library = [&] { return static_cast<float>(std::atan2(y, x)); };
    if (y == 0.0) {
        return library();
    }
    const double estimate = approximateAtan2(y, x);
    const double margin = std::fabs(estimate) * Atan2RelativeMargin;
    return roundProven([&](double side) { return static_cast<float>(estimate + side * margin); }, library);
}

void buildColourList(const std::vector<std::uint32_t>& levels, ValueList& colourList) {
    for (const std::uint32_t red : levels) {
        for (const std::uint32_t green : levels) {
            for (const std::uint32_t blue : levels) {
                colourList.push_back(packColour(red, green, blue));
            }
        }
    }
}

float colourHueKey(PackedColour colour) {
    // The arguments as hueOf forms them: whole numbers, exact in double.
    const std::int32_t red = redOf(colour);
    const std::int32_t green = greenOf(colour);
    const std::int32_t blue = blueOf(colour);
    return hueKey(std::numbers::sqrt3 * static_cast<double>(green - blue), static_cast<double>(2 * red - green - blue));
}

namespace {

// A hue depends only on G - B and 2R - G - B, which are whole numbers and so
// reach hueOf as the same two doubles whichever colour gives them: with 64
// levels only 28,447 of the 262,144 colours bring a pair not seen before.
// The pairs are indexed in a table of rows for G - B in [-255, 255] and
// columns for 2R - G - B in [-510, 510]. That has the parity of G - B, so
// within a row it takes every other value and half as many columns hold
// them all.
constexpr std::size_t PairRows = 2 * 255 + 1;
constexpr std::size_t PairColumns = 511;

// The index in the table of a colour's pair of channel differences.
inline std::size_t pairIndex(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    const auto difference = static_cast<std::int32_t>(green - blue);
    const auto opposite = static_cast<std::int32_t>(2 * red - green - blue);
    return static_cast<std::size_t>(difference + 255) * PairColumns + static_cast<std::size_t>((opposite + 510) / 2);
}

} // namespace

void sortColoursByHue(ValueList& colourList, std::size_t first, const std::vector<std::uint32_t>& levels) {
    HUESPIRAL_ASSERT(first <= colourList.size());
    // The entries from first on are the palette less the colours before
    // first, so they are not read: the palette is enumerated in ascending
    // value (blue slowest, red fastest), the colours before first skipped,
    // and each remaining colour dealt to the place of its key. Counting
    // and dealing see the colours in the same order, so equal keys come
    // out by ascending value and every place is written once. A hue is
    // taken once for each pair of channel differences met.
    constexpr std::uint32_t Unseen = 0xffffffffu;
    ValueList skipped(colourList.begin(), colourList.begin() + static_cast<std::ptrdiff_t>(first));
    std::sort(skipped.begin(), skipped.end());
    auto forEachRemaining = [&](auto&& visit) {
        std::size_t nextSkipped = 0;
        for (const std::uint32_t blue : levels) {
            for (const std::uint32_t green : levels) {
                for (const std::uint32_t red : levels) {
                    const PackedColour colour = packColour(red, green, blue);
                    if (nextSkipped < skipped.size() && skipped[nextSkipped] == colour) {
                        ++nextSkipped;
                        continue;
                    }
                    visit(colour, pairIndex(red, green, blue));
                }
            }
        }
    };

    // Each pair of differences met: its count, then its key's rank among the
    // distinct keys (-0.0 and +0.0 one key).
    std::vector<std::uint32_t> pairCount(PairRows * PairColumns, Unseen);
    KeyedList pairs; // the pairs met as values, keyed by their hues
    std::size_t remaining = 0;
    forEachRemaining([&](PackedColour colour, std::size_t pair) {
        ++remaining;
        if (pairCount[pair] == Unseen) {
            pairs.keys.push_back(colourHueKey(colour));
            pairs.values.push_back(static_cast<std::uint32_t>(pair));
            pairCount[pair] = 0;
        }
        ++pairCount[pair];
    });
    HUESPIRAL_ASSERT(remaining == colourList.size() - first);
    sortByKey(pairs, 0);
    // Place of the next colour of each rank, from first on; a palette has
    // fewer than 2^32 colours, and the narrow places stay in cache.
    std::vector<std::uint32_t> next;
    std::vector<std::uint32_t>& rankOf = pairCount; // a pair's count is read just before its rank replaces it
    auto offset = static_cast<std::uint32_t>(first);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i == 0 || pairs.keys[i] != pairs.keys[i - 1]) {
            next.push_back(offset);
        }
        const std::uint32_t pair = pairs.values[i];
        offset += pairCount[pair];
        rankOf[pair] = static_cast<std::uint32_t>(next.size() - 1);
    }
    forEachRemaining([&](PackedColour colour, std::size_t pair) { colourList[next[rankOf[pair]]++] = colour; });
}

} // namespace huespiral
