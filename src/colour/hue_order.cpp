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
constexpr std::uint32_t PairCount = OffsetCount * OffsetCount;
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

// The pair's word: its key's ordered bits, then its index.
std::uint64_t keyedPair(std::int32_t green, std::int32_t red) {
    // The arguments as hueOf forms them: 2R - G - B is 2r - g.
    const float key = hueKey(std::numbers::sqrt3 * static_cast<double>(green), static_cast<double>(2 * red - green));
    return (std::uint64_t{orderedBits(key)} << 32) | pairIndex(green, red);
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
    // place, in ascending order, the end mark above every index; and the
    // pairs that have any of them.
    std::vector<std::uint32_t> skipped;
    skipped.reserve(first + 1);
    std::vector<std::uint64_t> hasSkipped((PairCount + 63) / 64, 0);
    for (std::size_t i = 0; i < first; ++i) {
        const PackedColour colour = colourList[i];
        const auto blue = static_cast<std::int32_t>(blueOf(colour));
        const std::uint32_t index = pairIndex(greenOf(colour) - blue, redOf(colour) - blue);
        skipped.push_back(index << 8 | placeOf[blueOf(colour)]);
        hasSkipped[index / 64] |= std::uint64_t{1} << (index % 64);
    }
    std::sort(skipped.begin(), skipped.end());
    skipped.push_back(0xffffffffu);

    // The pairs that have colours, as words of their key's ordered bits and
    // their index, sorted by key; each offset of a pair is a difference of
    // two levels, and the differences come in opposite pairs. The pair (g,
    // r) and its mirror (-g, r - g) have the same 2R - G - B = 2r - g and
    // opposite sqrt(3) (G - B), and hueKey gives opposite keys there, so
    // only the pairs of green above blue are keyed and sorted: reversed and
    // mirrored they are the keys below 0. Green and blue equal give 0 where
    // 2r >= 0 and pi where not; every other key lies between (a test holds
    // hueKey to both for every pair).
    std::vector<std::int32_t> offsets;
    for (std::int32_t offset = -MaxOffset; offset <= MaxOffset; ++offset) {
        if (!isEmpty(shiftedBy(offset))) {
            offsets.push_back(offset);
        }
    }
    std::vector<std::uint64_t> above;
    for (const std::int32_t green : offsets) {
        if (green <= 0) {
            continue;
        }
        const BlueSet& withGreen = shiftedBy(green);
        for (const std::int32_t red : offsets) {
            if (!isEmpty(withGreen & shiftedBy(red))) {
                above.push_back(keyedPair(green, red));
            }
        }
    }
    // Equal keys keep their ascending index.
    sortByUpperHalf(above);
    std::vector<std::uint64_t> pairs;
    pairs.reserve(2 * above.size() + offsets.size());
    for (auto word = above.rbegin(); word != above.rend(); ++word) {
        const auto index = static_cast<std::uint32_t>(*word);
        // The negated key's ordered bits are the key's, complemented.
        const auto mirroredKey = static_cast<std::uint32_t>(~(*word >> 32));
        pairs.push_back((std::uint64_t{mirroredKey} << 32) |
                        pairIndex(-greenOffset(index), redOffset(index) - greenOffset(index)));
    }
    for (const std::int32_t red : offsets) {
        if (red >= 0) {
            pairs.push_back(keyedPair(0, red));
        }
    }
    pairs.insert(pairs.end(), above.begin(), above.end());
    for (const std::int32_t red : offsets) {
        if (red < 0) {
            pairs.push_back(keyedPair(0, red));
        }
    }

    // Each key's colours in turn, written in place order from first on.
    auto remainingBlues = [&](std::uint32_t index) {
        BlueSet blues = bluesOf(index);
        if ((hasSkipped[index / 64] >> (index % 64) & 1) != 0) {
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
            const auto index = static_cast<std::uint32_t>(pairs[i]);
            out = dealPair(out, remainingBlues(index), pairBase(index), rises.data());
        } else {
            // Mirrored pairs of one key and one green come reversed; words
            // of one key sort by index.
            if (!std::is_sorted(pairs.begin() + static_cast<std::ptrdiff_t>(i),
                                pairs.begin() + static_cast<std::ptrdiff_t>(end))) {
                std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(i),
                          pairs.begin() + static_cast<std::ptrdiff_t>(end));
            }
            rankBlues.clear();
            rankBases.clear();
            for (std::size_t j = i; j < end; ++j) {
                const auto index = static_cast<std::uint32_t>(pairs[j]);
                rankBlues.push_back(remainingBlues(index));
                rankBases.push_back(pairBase(index));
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
