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

// A hue depends only on the pair G - B, R - B of whole numbers, so colours
// that share the pair share the hue key exactly, and the colours of one pair
// lie along the blue levels: (B + r, B + g, B) for the pair (g, r), all
// three levels. A pair's index is (g + 255) * 511 + r + 255: ascending index
// is ascending green then red at one blue level, so the pairs of one key in
// index order give that key's colours of one blue level in ascending value.
constexpr std::int32_t MaxOffset = 255;
constexpr std::uint32_t OffsetCount = 2 * MaxOffset + 1;
constexpr std::uint32_t IndexMask = (1u << 18) - 1;
// Set in a pair's word when some of its colours are before first.
constexpr std::uint32_t HasSkipped = 1u << 31;
// One step up the channels' values at once.
constexpr std::uint32_t DiagonalStep = 0x010101u;

// Blue levels by their place among the levels, four words, lowest first: a
// pair has at most one colour a level, and at 64 levels or fewer one word
// holds them all.
using BlueSet = std::array<std::uint64_t, 4>;

BlueSet operator&(const BlueSet& a, const BlueSet& b) { return {a[0] & b[0], a[1] & b[1], a[2] & b[2], a[3] & b[3]}; }

bool isEmpty(const BlueSet& set) { return (set[0] | set[1] | set[2] | set[3]) == 0; }

// For each offset o in [-255, 255], at o + 255, the levels B for which B + o
// is a level too; at 255, all of them.
std::vector<BlueSet> shiftedLevels(const std::vector<std::uint32_t>& levels) {
    std::array<bool, 3 * 256> isLevel{};
    for (const std::uint32_t level : levels) {
        isLevel[256 + level] = true;
    }
    std::vector<BlueSet> shifted(OffsetCount);
    for (std::uint32_t place = 0; place < levels.size(); ++place) {
        const std::uint64_t bit = std::uint64_t{1} << (place % 64);
        for (std::uint32_t offset = 0; offset < OffsetCount; ++offset) {
            // levels[place] + offset - 255, from 256 on.
            shifted[offset][place / 64] |= isLevel[levels[place] + offset + 1] ? bit : 0;
        }
    }
    return shifted;
}

std::uint32_t pairIndex(std::int32_t green, std::int32_t red) {
    return static_cast<std::uint32_t>((green + MaxOffset) * static_cast<std::int32_t>(OffsetCount) + red + MaxOffset);
}

std::int32_t greenOffset(std::uint32_t index) { return static_cast<std::int32_t>(index / OffsetCount) - MaxOffset; }

std::int32_t redOffset(std::uint32_t index) { return static_cast<std::int32_t>(index % OffsetCount) - MaxOffset; }

// The pair's colour at blue 0 (wrapped where an offset is negative), to
// which a blue level B adds B * DiagonalStep.
std::uint32_t pairBase(std::uint32_t index) {
    return static_cast<std::uint32_t>(redOffset(index) + 256 * greenOffset(index));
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

// Writes the colours at the blue levels `blues` of the pair whose colour at
// blue 0 is `base` from out on, in ascending blue; `rises` holds each
// level's B * DiagonalStep. Returns the end.
std::uint32_t* dealPair(std::uint32_t* out, const BlueSet& blues, std::uint32_t base, const std::uint32_t* rises) {
    for (std::uint32_t word = 0; word < 4; ++word) {
        const std::uint32_t* const wordRises = rises + 64 * word;
        std::uint64_t bits = blues[word];
        if (bits == ~std::uint64_t{0}) {
            // Every level of the word: one plain run the compiler widens.
            for (std::uint32_t bit = 0; bit < 64; ++bit) {
                out[bit] = base + wordRises[bit];
            }
            out += 64;
            continue;
        }
        for (; bits != 0; bits &= bits - 1) {
            *out++ = base + wordRises[std::countr_zero(bits)];
        }
    }
    return out;
}

// Writes the colours of several pairs of one key, given in ascending index,
// in ascending value: blue level by blue level, the pairs in turn. Each
// pair's colour is written whether it has one at the level or not, and the
// end moved past it only if it has, except where the key's colours end the
// list (`last`), which has no room for the one more.
std::uint32_t* dealPairs(std::uint32_t* out, const std::vector<BlueSet>& blues, const std::vector<std::uint32_t>& bases,
                         const std::uint32_t* rises, bool last) {
    for (std::uint32_t word = 0; word < 4; ++word) {
        std::uint64_t any = 0;
        for (const BlueSet& set : blues) {
            any |= set[word];
        }
        for (; any != 0; any &= any - 1) {
            const auto bit = static_cast<std::uint32_t>(std::countr_zero(any));
            const std::uint32_t rise = rises[64 * word + bit];
            for (std::size_t i = 0; i < blues.size(); ++i) {
                const auto has = static_cast<std::uint32_t>((blues[i][word] >> bit) & 1);
                if (last) {
                    if (has != 0) {
                        *out++ = bases[i] + rise;
                    }
                } else {
                    *out = bases[i] + rise;
                    out += has;
                }
            }
        }
    }
    return out;
}

} // namespace

void dealColoursByHue(ValueList& colourList, std::size_t first, const std::vector<std::uint32_t>& levels) {
    HUESPIRAL_ASSERT(first <= colourList.size());
    const std::vector<BlueSet> shifted = shiftedLevels(levels);
    auto shiftedBy = [&](std::int32_t offset) -> const BlueSet& {
        return shifted[static_cast<std::uint32_t>(offset + MaxOffset)];
    };
    const BlueSet& allLevels = shiftedBy(0);
    auto bluesOf = [&](std::uint32_t index) {
        return allLevels & shiftedBy(greenOffset(index)) & shiftedBy(redOffset(index));
    };
    std::array<std::uint32_t, 256> rises{};
    std::array<std::uint32_t, 256> placeOf{};
    for (std::uint32_t place = 0; place < levels.size(); ++place) {
        rises[place] = levels[place] * DiagonalStep;
        placeOf[levels[place]] = place;
    }

    // The colours before first, as their pair's index and their blue's
    // place, in ascending order; the end mark is above every index.
    std::vector<std::uint32_t> skipped;
    skipped.reserve(first + 1);
    for (std::size_t i = 0; i < first; ++i) {
        const PackedColour colour = colourList[i];
        const auto blue = static_cast<std::int32_t>(blueOf(colour));
        skipped.push_back(pairIndex(greenOf(colour) - blue, redOf(colour) - blue) << 8 | placeOf[blueOf(colour)]);
    }
    std::sort(skipped.begin(), skipped.end());
    skipped.push_back(0xffffffffu);

    // The pairs that have colours, as words of their key's ordered bits and
    // their index, in ascending index: each offset of a pair is a difference
    // of two levels.
    std::vector<std::int32_t> offsets;
    for (std::int32_t offset = -MaxOffset; offset <= MaxOffset; ++offset) {
        if (!isEmpty(shiftedBy(offset))) {
            offsets.push_back(offset);
        }
    }
    std::vector<std::uint64_t> pairs;
    const std::uint32_t* nextSkipped = skipped.data();
    for (const std::int32_t green : offsets) {
        const BlueSet& withGreen = shiftedBy(green);
        for (const std::int32_t red : offsets) {
            if (isEmpty(withGreen & shiftedBy(red))) {
                continue;
            }
            const std::uint32_t index = pairIndex(green, red);
            std::uint32_t flags = 0;
            for (; (*nextSkipped >> 8) == index; ++nextSkipped) {
                flags = HasSkipped;
            }
            // The arguments as hueOf forms them: 2R - G - B is 2r - g.
            const float key =
                hueKey(std::numbers::sqrt3 * static_cast<double>(green), static_cast<double>(2 * red - green));
            pairs.push_back((std::uint64_t{orderedBits(key)} << 32) | flags | index);
        }
    }
    // Equal keys keep their ascending index.
    sortByUpperHalf(pairs);

    // Each key's colours in turn, written in place order from first on.
    auto remainingBlues = [&](std::uint32_t word) {
        const std::uint32_t index = word & IndexMask;
        BlueSet blues = bluesOf(index);
        if ((word & HasSkipped) != 0) {
            const auto* at = std::lower_bound(skipped.data(), skipped.data() + skipped.size(), index << 8);
            for (; (*at >> 8) == index; ++at) {
                blues[(*at & 0xff) / 64] &= ~(std::uint64_t{1} << (*at % 64));
            }
        }
        return blues;
    };
    std::uint32_t* out = colourList.data() + first;
    std::vector<BlueSet> rankBlues;
    std::vector<std::uint32_t> rankBases;
    for (std::size_t i = 0; i < pairs.size();) {
        std::size_t end = i + 1;
        while (end < pairs.size() && (pairs[end] >> 32) == (pairs[i] >> 32)) {
            ++end;
        }
        if (end == i + 1) {
            const auto word = static_cast<std::uint32_t>(pairs[i]);
            out = dealPair(out, remainingBlues(word), pairBase(word & IndexMask), rises.data());
        } else {
            rankBlues.clear();
            rankBases.clear();
            for (std::size_t j = i; j < end; ++j) {
                const auto word = static_cast<std::uint32_t>(pairs[j]);
                rankBlues.push_back(remainingBlues(word));
                rankBases.push_back(pairBase(word & IndexMask));
            }
            std::size_t count = 0;
            for (const BlueSet& set : rankBlues) {
                count += static_cast<std::size_t>(std::popcount(set[0]) + std::popcount(set[1]) +
                                                  std::popcount(set[2]) + std::popcount(set[3]));
            }
            const bool last = out + count == colourList.data() + colourList.size();
            out = dealPairs(out, rankBlues, rankBases, rises.data(), last);
        }
        i = end;
    }
    HUESPIRAL_ASSERT(out == colourList.data() + colourList.size());
}

} // namespace huespiral
