#include "colour/hue_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numbers>
#include <utility>

#include "colour/colour_list.h"
#include "common/assert.h"
#include "common/bit_cast.h"

namespace huespiral {
namespace {

// A hue depends only on the pair G - B, 2R - G - B of whole numbers, so
// colours that share the pair share the hue key exactly. A pair's index:
// rows for G - B in [-255, 255], columns for (2R - G - B + 510) / 2, which
// is R + (510 - G - B) / 2, so along the red levels of one green and blue
// the index is a row's base plus R.
constexpr std::uint32_t PairRows = 2 * 255 + 1;
constexpr std::uint32_t PairColumns = 511;
constexpr std::size_t PairCount = std::size_t{PairRows} * PairColumns;

std::uint32_t pairBase(std::uint32_t green, std::uint32_t blue) {
    return (green + 255 - blue) * PairColumns + (510 - green - blue) / 2;
}

// float(atan2(sqrt(3) (G - B), 2R - G - B)), the arguments as hueOf forms
// them, of the pair at `index`. 2R - G - B has the parity of G - B.
float pairHue(std::uint32_t index) {
    const auto difference = static_cast<std::int32_t>(index / PairColumns) - 255;
    const auto column = static_cast<std::int32_t>(index % PairColumns);
    const std::int32_t across = 2 * column - 510 + (difference & 1);
    return hueKey(std::numbers::sqrt3 * static_cast<double>(difference), static_cast<double>(across));
}

// The key's bits mapped so that unsigned order is float order; -0.0 is made
// +0.0 first, so that the two are one key.
std::uint32_t orderedBits(float key) {
    const std::uint32_t bits = bitCast<std::uint32_t>(key + 0.0f);
    return bits ^ ((0u - (bits >> 31)) | 0x80000000u);
}

// Sorts words by their upper 32 bits, in three passes of 11 bits; the order
// of equal upper halves is left as it falls (the caller only groups them).
void sortByUpperHalf(std::vector<std::uint64_t>& words) {
    constexpr unsigned DigitBits = 11;
    constexpr std::uint32_t Digits = 1u << DigitBits;
    constexpr unsigned Passes = 3;
    std::array<std::array<std::uint32_t, Digits>, Passes> counts{};
    auto digit = [](std::uint64_t word, unsigned pass) {
        return static_cast<std::uint32_t>(word >> (32 + pass * DigitBits)) & (Digits - 1);
    };
    for (const std::uint64_t word : words) {
        for (unsigned pass = 0; pass < Passes; ++pass) {
            ++counts[pass][digit(word, pass)];
        }
    }
    std::vector<std::uint64_t> scratch(words.size());
    for (unsigned pass = 0; pass < Passes; ++pass) {
        std::uint32_t offset = 0;
        for (std::uint32_t& count : counts[pass]) {
            offset += std::exchange(count, offset);
        }
        for (const std::uint64_t word : words) {
            scratch[counts[pass][digit(word, pass)]++] = word;
        }
        words.swap(scratch);
    }
}

} // namespace

void dealColoursByHue(ValueList& colourList, std::size_t first, const std::vector<std::uint32_t>& levels) {
    HUESPIRAL_ASSERT(first <= colourList.size());
    // How many remaining colours each pair has: the whole palette's, less
    // the colours before first. A large list's memory, so that its pages
    // are made at once.
    ValueList pairCount(PairCount, 0);
    for (const std::uint32_t blue : levels) {
        for (const std::uint32_t green : levels) {
            std::uint32_t* const row = pairCount.data() + pairBase(green, blue);
            for (const std::uint32_t red : levels) {
                ++row[red];
            }
        }
    }
    ValueList skipped(colourList.begin(), colourList.begin() + static_cast<std::ptrdiff_t>(first));
    for (const PackedColour colour : skipped) {
        --pairCount[pairBase(greenOf(colour), blueOf(colour)) + redOf(colour)];
    }

    // The pairs that have colours, as words of their key's ordered bits and
    // their index, sorted by key; equal keys are one rank.
    std::vector<std::uint64_t> pairs;
    for (std::uint32_t index = 0; index < PairCount; ++index) {
        if (pairCount[index] != 0) {
            pairs.push_back((std::uint64_t{orderedBits(pairHue(index))} << 32) | index);
        }
    }
    sortByUpperHalf(pairs);
    // Place of the next colour of each rank, from first on; a palette has
    // fewer than 2^32 colours. A pair's count is read just before its rank
    // replaces it.
    std::vector<std::uint32_t> next;
    ValueList& rankOf = pairCount;
    auto offset = static_cast<std::uint32_t>(first);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i == 0 || (pairs[i] >> 32) != (pairs[i - 1] >> 32)) {
            next.push_back(offset);
        }
        const auto index = static_cast<std::uint32_t>(pairs[i]);
        offset += rankOf[index];
        rankOf[index] = static_cast<std::uint32_t>(next.size() - 1);
    }
    HUESPIRAL_ASSERT(offset == colourList.size());

    // The remaining colours dealt in ascending value (blue slowest, red
    // fastest), the colours before first passed over: equal keys come out by
    // ascending value, and every place is written once. No colour has the
    // top byte set, so the end mark is never met.
    std::sort(skipped.begin(), skipped.end());
    skipped.push_back(0xffffffffu);
    const std::uint32_t* nextSkipped = skipped.data();
    for (const std::uint32_t blue : levels) {
        for (const std::uint32_t green : levels) {
            const std::uint32_t* const row = rankOf.data() + pairBase(green, blue);
            const PackedColour base = packColour(0, green, blue);
            for (const std::uint32_t red : levels) {
                const PackedColour colour = base | red;
                if (colour == *nextSkipped) {
                    ++nextSkipped;
                    continue;
                }
                colourList[next[row[red]]++] = colour;
            }
        }
    }
}

} // namespace huespiral
