// The key sort against std::sort with the same total order, on the real lists
// of a run and on inputs built to trip a radix or a comparison sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "colour/sort_by_key.h"
#include "literal_reference.h"
#include "placement/generation.h"
#include "test_support.h"

namespace huespiral {
namespace {

using Entries = std::vector<KeyedEntry>;

// Index i of both arrays describes the same entry, so values and keys are appended in pairs.
KeyedList listOf(const Entries& entries) {
    KeyedList list;
    for (const KeyedEntry& entry : entries) {
        list.values.push_back(entry.value);
        list.keys.push_back(entry.key);
    }
    return list;
}

// Distinct values 0..count-1 (spread over 32 bits when `wide`) in shuffled
// order, each with the key keyOf(i) of its position.
template <typename KeyOf>
Entries shuffledEntries(std::size_t count, bool wide, KeyOf keyOf, std::uint32_t seedValue) {
    std::vector<std::uint32_t> values(count);
    std::iota(values.begin(), values.end(), 0u);
    if (wide) {
        // Multiplying by an odd constant keeps the values distinct while
        // setting high bits.
        for (std::uint32_t& value : values) {
            value *= 2654435761u;
        }
    }
    // The engine's output is fixed by its seed, but the way std::shuffle uses it depends on the
    // standard library, so no case may count on one particular order.
    std::mt19937 random(seedValue);
    std::shuffle(values.begin(), values.end(), random);
    Entries entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The key goes with the position, not the value, so entries with equal keys start with
        // their values in mixed order and the tie-break has work to do.
        entries[i] = {values[i], keyOf(i)};
    }
    return entries;
}

// Needs first to be no greater than the size. The entries come in by value, so the caller's case
// stays as it was for the sort under test.
Entries expectedSort(Entries entries, std::size_t first) {
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
              [](const KeyedEntry& a, const KeyedEntry& b) {
                  // Equal keys fall back to the value, and values are distinct within a list, so
                  // only one result is possible even though std::sort is not stable. 0.0f and
                  // -0.0f compare equal here and form one group. A NaN key would break this
                  // ordering, so the cases use none.
                  return a.key < b.key || (a.key == b.key && a.value < b.value);
              });
    return entries;
}

// One input with the index where sorting starts; the default of 0 sorts the whole list.
struct SortCase {
    std::string name;
    Entries entries;
    std::size_t first = 0;
};

std::vector<SortCase> sortCases() {
    std::vector<SortCase> cases;

    // The lists of a 512 x 512 run as they stand before the sort, the
    // colour list built in full and its seeds exchanged as defined.
    Generation generation = startGeneration(FullSize, 42, unseededRandSource());
    buildLists(generation);
    KeyedList colours;
    buildColourList(channelLevels(generation.channelSize), colours.values);
    literalPlaceSeeds(generation.pixelOrder, colours.values, generation.canvas, generation.engine);
    // The colours with the keys the run gives them for the sort.
    keyByHue(colours);
    cases.push_back({"colour list of a run", entriesOf(colours), SeedPixelCount});
    cases.push_back({"pixel order of a run", entriesOf(generation.pixelOrder), SeedPixelCount});

    const float infinity = std::numeric_limits<float>::infinity();
    cases.push_back(
        {"long runs of three keys", shuffledEntries(
                                        20000, false, [](std::size_t i) { return static_cast<float>(i % 3); }, 1)});
    cases.push_back({"one key for all, values over 32 bits", shuffledEntries(
                                                                 5000, true, [](std::size_t) { return 0.5f; }, 2)});
    cases.push_back({"signed zeros mixed, ordered by value among themselves",
                     shuffledEntries(
                         4000, true, [](std::size_t i) { return i % 2 == 0 ? 0.0f : -0.0f; }, 3)});
    cases.push_back({"signed zeros among small keys of both signs",
                     shuffledEntries(
                         6000, false,
                         [](std::size_t i) {
                             const float keys[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 1e-3f, -1e-3f};
                             return keys[i % 6];
                         },
                         4)});
    // Long enough to be dealt into key ranges, whose bounds then start or
    // end at a zero that has both signs in the list.
    cases.push_back(
        {"zeros of both signs as the least keys",
         shuffledEntries(
             6000, false, [](std::size_t i) { return i % 3 == 0   ? 0.0f
                                                     : i % 3 == 1 ? -0.0f
                                                                  : static_cast<float>(i); },
             9)});
    cases.push_back(
        {"zeros of both signs as the greatest keys",
         shuffledEntries(
             6000, false, [](std::size_t i) { return i % 3 == 0   ? -0.0f
                                                     : i % 3 == 1 ? 0.0f
                                                                  : -static_cast<float>(i); },
             10)});
    cases.push_back({"negative keys, extremes and infinities",
                     shuffledEntries(
                         9000, true,
                         [infinity](std::size_t i) {
                             const float keys[] = {-infinity,
                                                   infinity,
                                                   std::numeric_limits<float>::lowest(),
                                                   std::numeric_limits<float>::max(),
                                                   -std::numeric_limits<float>::min(),
                                                   std::numeric_limits<float>::denorm_min(),
                                                   -1.0f,
                                                   -2.5f,
                                                   -3.1415927f};
                             return keys[i % 9];
                         },
                         5)});
    cases.push_back({"keys one unit in the last place apart", shuffledEntries(
                                                                  3000, false,
                                                                  [](std::size_t i) {
                                                                      float key = i % 2 == 0 ? 1.0f : -1.0f;
                                                                      for (std::size_t step = 0; step < i / 2; ++step) {
                                                                          key = std::nextafter(key, 2.0f * key);
                                                                      }
                                                                      return key;
                                                                  },
                                                                  6)});
    // Keys of both signs spread over forty binary orders of magnitude.
    const auto spreadKey = [](std::size_t i) {
        return std::ldexp(static_cast<float>(i * 7919 % 10007) - 5003.0f, static_cast<int>(i % 40) - 20);
    };
    cases.push_back({"random keys and values", shuffledEntries(100000, true, spreadKey, 7)});
    // Long enough for the deal to ask for each range's next places ahead.
    cases.push_back({"more than a million random keys and values", shuffledEntries(1100000, true, spreadKey, 8)});

    Entries sorted(1000);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        sorted[i] = {i, static_cast<float>(i / 10) - 50.0f};
    }
    // A list this long takes its bounds from every 1,024th key: keys beyond
    // those seen only there, and a list in which those are all one key.
    cases.push_back({"more than a million keys, the extremes between the sampled ones",
                     shuffledEntries(
                         1100000, true,
                         [infinity](std::size_t i) {
                             const float extremes[] = {-infinity,
                                                       infinity,
                                                       std::numeric_limits<float>::lowest(),
                                                       std::numeric_limits<float>::max(),
                                                       -0.0f,
                                                       0.0f,
                                                       -1e30f,
                                                       1e30f};
                             return i % 1024 == 0 ? static_cast<float>(i % 7) : extremes[i % 8];
                         },
                         11)});
    cases.push_back(
        {"more than a million keys, the sampled ones all one key",
         shuffledEntries(
             1100000, false, [](std::size_t i) { return i % 1024 == 0 ? 2.0f : static_cast<float>(i % 1000) * 0.01f; },
             12)});
    cases.push_back({"already sorted", sorted});
    Entries reversed(sorted.rbegin(), sorted.rend());
    cases.push_back({"reversed", reversed});
    cases.push_back({"reversed, front left alone", reversed, 100});
    cases.push_back({"two entries reversed", {{9u, 2.0f}, {4u, 1.0f}}});
    cases.push_back({"two entries, equal keys, values reversed", {{9u, 1.0f}, {4u, 1.0f}}});
    cases.push_back({"three entries", {{1u, 0.0f}, {2u, -1.0f}, {0u, -0.0f}}});
    cases.push_back({"one entry", {{5u, 3.0f}}});
    cases.push_back({"no entries", {}});
    cases.push_back({"first equal to the size", reversed, reversed.size()});
    cases.push_back({"first one below the size", reversed, reversed.size() - 1});
    return cases;
}

TEST(SortByKey, MatchesStdSortByKeyThenValue) {
    for (const SortCase& c : sortCases()) {
        SCOPED_TRACE(c.name);
        KeyedList entries = listOf(c.entries);
        sortByKey(entries, c.first);
        // std::sort leaves the entries before first alone as well.
        expectSameEntries(entries, listOf(expectedSort(c.entries, c.first)));
    }
}

} // namespace
} // namespace huespiral
