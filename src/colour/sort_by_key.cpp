#include "colour/sort_by_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace huespiral {
namespace {

// Digits of at most 9 bits: 512 counters per pass stay in the first-level
// cache next to a bucket and its scratch.
constexpr unsigned MaxDigitBits = 9;
constexpr unsigned MaxPasses = (32 + MaxDigitBits - 1) / MaxDigitBits;
constexpr std::size_t DirectSort = 4096; // lists this short are radix sorted at once
// Buckets of the first, in-place pass: a list of 262,144 entries leaves about
// a thousand in each, which the radix passes then sort in cache.
constexpr std::uint32_t BucketCount = 256;
// Runs of equal keys up to this length are ordered by insertion, longer ones
// by a radix sort on the value.
constexpr std::size_t ShortRun = 48;

// The key's bits mapped so that unsigned order is float order. -0.0 maps just
// below +0.0; the sort of equal keys by value treats the two as one key.
inline std::uint32_t orderedBits(float key) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(key);
    // Negative keys have every bit flipped, the others only the sign bit.
    return bits ^ ((0u - (bits >> 31)) | 0x80000000u);
}

inline float keyOfOrdered(std::uint32_t ordered) {
    return std::bit_cast<float>(ordered ^ (((ordered >> 31) - 1u) | 0x80000000u));
}

// During a bucket's radix passes each entry is held as one 64-bit word: the
// key's ordered bits less the bucket's lowest above, the value below. The
// digits are then plain shifts of the word.
inline std::uint64_t loadWord(const KeyedEntry* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, static_cast<const void*>(at), sizeof word);
    return word;
}

inline void storeWord(KeyedEntry* at, std::uint64_t word) {
    std::memcpy(static_cast<void*>(at), &word, sizeof word);
}

// Counts, prefix-summed in place, of `passes` digits of `digitBits` bits.
using DigitCounts = std::array<std::array<std::uint32_t, 1u << MaxDigitBits>, MaxPasses>;

// Digits for a sort on `bits` bits (at least 1): as few passes of at most
// MaxDigitBits bits as cover them, all of one width, with their counts zeroed.
struct DigitPlan {
    unsigned passes;
    unsigned digitBits;
    std::uint32_t digitCount;
};

DigitPlan planDigits(unsigned bits, DigitCounts& counts) {
    const unsigned passes = (bits + MaxDigitBits - 1) / MaxDigitBits;
    const unsigned digitBits = (bits + passes - 1) / passes;
    const DigitPlan plan{passes, digitBits, 1u << digitBits};
    for (unsigned pass = 0; pass < passes; ++pass) {
        std::fill_n(counts[pass].begin(), plan.digitCount, 0u);
    }
    return plan;
}

void prefixSum(std::uint32_t* counts, std::uint32_t digitCount) {
    std::uint32_t offset = 0;
    for (std::uint32_t digit = 0; digit < digitCount; ++digit) {
        const std::uint32_t size = counts[digit];
        counts[digit] = offset;
        offset += size;
    }
}

// Stable radix sort of `count` entries by value alone; the keys travel along.
// scratch holds `count` entries.
void radixSortByValue(KeyedEntry* begin, std::size_t count, KeyedEntry* scratch) {
    std::uint32_t lowest = begin[0].value;
    std::uint32_t highest = begin[0].value;
    for (std::size_t i = 1; i < count; ++i) {
        lowest = std::min(lowest, begin[i].value);
        highest = std::max(highest, begin[i].value);
    }
    const auto bits = static_cast<unsigned>(std::bit_width(highest - lowest));
    if (bits == 0) {
        return;
    }
    DigitCounts counts;
    const auto [passes, digitBits, digitCount] = planDigits(bits, counts);
    const std::uint32_t mask = digitCount - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t offset = begin[i].value - lowest;
        for (unsigned pass = 0; pass < passes; ++pass) {
            ++counts[pass][(offset >> (pass * digitBits)) & mask];
        }
    }
    KeyedEntry* source = begin;
    KeyedEntry* target = scratch;
    for (unsigned pass = 0; pass < passes; ++pass) {
        std::uint32_t* const slots = counts[pass].data();
        prefixSum(slots, digitCount);
        const unsigned shift = pass * digitBits;
        for (std::size_t i = 0; i < count; ++i) {
            target[slots[((source[i].value - lowest) >> shift) & mask]++] = source[i];
        }
        std::swap(source, target);
    }
    if (source != begin) {
        std::memcpy(static_cast<void*>(begin), source, count * sizeof(KeyedEntry));
    }
}

// Orders a run of equal keys by value. The colour list is almost all such
// runs, a dozen entries long on average: short ones by insertion.
void sortByValue(KeyedEntry* first, KeyedEntry* last, KeyedEntry* scratch) {
    if (static_cast<std::size_t>(last - first) > ShortRun) {
        radixSortByValue(first, static_cast<std::size_t>(last - first), scratch);
        return;
    }
    for (KeyedEntry* next = first + 1; next < last; ++next) {
        const KeyedEntry entry = *next;
        KeyedEntry* hole = next;
        for (; hole > first && (hole - 1)->value > entry.value; --hole) {
            *hole = *(hole - 1);
        }
        *hole = entry;
    }
}

// Least-significant-digit radix sort of `count` entries on the key (stable),
// then each run of equal keys by value; scratch holds `count` entries.
void radixSort(KeyedEntry* begin, std::size_t count, KeyedEntry* scratch) {
    std::uint32_t lowest = orderedBits(begin[0].key);
    std::uint32_t highest = lowest;
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t ordered = orderedBits(begin[i].key);
        lowest = std::min(lowest, ordered);
        highest = std::max(highest, ordered);
    }
    // Only the bits in which the keys differ are sorted on, in as few passes
    // as the digit width allows.
    const auto bits = static_cast<unsigned>(std::bit_width(highest - lowest));
    if (bits > 0) {
        DigitCounts counts;
        const auto [passes, digitBits, digitCount] = planDigits(bits, counts);
        const std::uint64_t mask = digitCount - 1;
        // The words are written where the passes, alternating between the
        // two buffers, end in the entries themselves.
        KeyedEntry* source = passes % 2 == 0 ? begin : scratch;
        KeyedEntry* target = passes % 2 == 0 ? scratch : begin;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t offset = orderedBits(begin[i].key) - lowest;
            storeWord(source + i, (std::uint64_t{offset} << 32) | begin[i].value);
            for (unsigned pass = 0; pass < passes; ++pass) {
                ++counts[pass][(offset >> (pass * digitBits)) & mask];
            }
        }
        for (unsigned pass = 0; pass + 1 < passes; ++pass) {
            std::uint32_t* const slots = counts[pass].data();
            prefixSum(slots, digitCount);
            const unsigned shift = 32 + pass * digitBits;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t word = loadWord(source + i);
                storeWord(target + slots[(word >> shift) & mask]++, word);
            }
            std::swap(source, target);
        }
        // The last pass turns the words back into entries.
        std::uint32_t* const slots = counts[passes - 1].data();
        prefixSum(slots, digitCount);
        const unsigned shift = 32 + (passes - 1) * digitBits;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t word = loadWord(source + i);
            target[slots[(word >> shift) & mask]++] = {
                static_cast<std::uint32_t>(word), keyOfOrdered(static_cast<std::uint32_t>(word >> 32) + lowest)};
        }
    }
    std::size_t runStart = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        // Float comparison: -0.0 and +0.0, next to each other, form one run.
        if (i == count || begin[i].key != begin[runStart].key) {
            if (i - runStart > 1) {
                sortByValue(begin + runStart, begin + i, scratch);
            }
            runStart = i;
        }
    }
}

} // namespace

void sortByKey(KeyedList& entries, std::size_t first) {
    if (entries.size() < first + 2) {
        return;
    }
    const std::size_t count = entries.size() - first;
    KeyedEntry* const begin = entries.data() + first;
    if (count <= DirectSort) {
        KeyedList scratch(count);
        radixSort(begin, count, scratch.data());
        return;
    }

    // First the entries are dealt in place into buckets of equal key ranges
    // (American flag sort), then each bucket is radix sorted on its own: the
    // working space is one bucket, not a second list, and every bucket's
    // passes run in cache.
    float lowest = begin[0].key;
    float highest = begin[0].key;
    for (std::size_t i = 1; i < count; ++i) {
        lowest = std::min(lowest, begin[i].key);
        highest = std::max(highest, begin[i].key);
    }
    const double range = static_cast<double>(highest) - static_cast<double>(lowest);
    if (!std::isfinite(range) || range <= 0.0) {
        KeyedList scratch(count);
        radixSort(begin, count, scratch.data());
        return;
    }
    // Subtracting and scaling never reverse the order of two keys, so the
    // buckets follow the keys; equal keys (-0.0 and +0.0 too) share one.
    const double scale = BucketCount / range;
    auto bucketOf = [&](const KeyedEntry& entry) {
        const double place = (static_cast<double>(entry.key) - static_cast<double>(lowest)) * scale;
        return std::min(static_cast<std::uint32_t>(place), BucketCount - 1);
    };
    std::array<std::size_t, BucketCount> sizes{};
    for (std::size_t i = 0; i < count; ++i) {
        ++sizes[bucketOf(begin[i])];
    }
    std::array<std::size_t, BucketCount> next{};
    std::array<std::size_t, BucketCount> end{};
    std::size_t offset = 0;
    std::size_t largest = 0;
    for (std::uint32_t bucket = 0; bucket < BucketCount; ++bucket) {
        next[bucket] = offset;
        offset += sizes[bucket];
        end[bucket] = offset;
        largest = std::max(largest, sizes[bucket]);
    }
    // Rounds over the unplaced part of every bucket: each entry there is
    // swapped to the next free place of its own bucket, and the entry it
    // displaces waits for the next round. The swaps of one round do not wait
    // on each other, unlike following one chain of displaced entries.
    for (bool unplaced = true; unplaced;) {
        unplaced = false;
        for (std::uint32_t bucket = 0; bucket < BucketCount; ++bucket) {
            const std::size_t stop = end[bucket];
            for (std::size_t i = next[bucket]; i < stop; ++i) {
                std::swap(begin[i], begin[next[bucketOf(begin[i])]++]);
            }
            unplaced = unplaced || next[bucket] < end[bucket];
        }
    }
    KeyedList scratch(largest);
    std::size_t start = 0;
    for (std::uint32_t bucket = 0; bucket < BucketCount; ++bucket) {
        if (sizes[bucket] > 1) {
            radixSort(begin + start, sizes[bucket], scratch.data());
        }
        start += sizes[bucket];
    }
}

} // namespace huespiral
