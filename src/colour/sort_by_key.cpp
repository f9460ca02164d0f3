#include "colour/sort_by_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/assert.h"
#include "common/bit_cast.h"
#include "common/cache_requests.h"

namespace huespiral {
namespace {

// Digits of at most 9 bits: 512 counters per pass stay in the first-level
// cache next to a bucket and its scratch.
constexpr unsigned MaxDigitBits = 9;
constexpr unsigned MaxPasses = (32 + MaxDigitBits - 1) / MaxDigitBits;
constexpr std::size_t DirectSort = 4096; // lists this short are radix sorted at once
// Buckets of the first, in-place pass: a list of 262,144 entries leaves about
// a thousand in each, which the radix passes then sort in cache. More
// buckets for larger lists were measured slower: the deal's swaps then
// reach more places at once than the caches hold. For the 16.7 million
// entries of a 4,096 x 4,096 picture 512 to 2,048 were no faster.
constexpr std::uint32_t BucketCount = 256;
// Lists longer than this (8 MB of keys and values) do not stay in the caches
// through the deal, and the free places of 256 ranges are more streams than
// the processor follows by itself: the deal then asks for the keys and values
// AskAheadEntries (a line of each) beyond each place it fills. In a shorter
// list they are mostly in the caches already, and the requests only cost.
constexpr std::size_t AskAheadFrom = std::size_t{1} << 20;
constexpr std::size_t AskAheadEntries = 16;
// Such a list's bounds are taken from every this many keys (16,384 of the
// pixel order of a 4,096 x 4,096 picture).
constexpr std::size_t SampleStride = 1024;
// Runs of equal keys up to this length are ordered by insertion, longer ones
// by a radix sort on the value.
constexpr std::size_t ShortRun = 48;

// The key's bits mapped so that unsigned order is float order. -0.0 maps just
// below +0.0; the sort of equal keys by value treats the two as one key.
inline std::uint32_t orderedBits(float key) {
    const std::uint32_t bits = bitCast<std::uint32_t>(key);
    // Negative keys have every bit flipped, the others only the sign bit.
    return bits ^ ((0u - (bits >> 31)) | 0x80000000u);
}

inline float keyOfOrdered(std::uint32_t ordered) {
    return bitCast<float>(ordered ^ (((ordered >> 31) - 1u) | 0x80000000u));
}

// During a bucket's radix passes each entry is held as one 64-bit word: the
// key's ordered bits less the bucket's lowest above, the value below. The
// digits are then plain shifts of the word, and a run of equal keys is
// ordered by value by ordering its words.
inline std::uint32_t valueOf(std::uint64_t word) { return static_cast<std::uint32_t>(word); }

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

// The passes of a stable least-significant-digit radix sort of `count` words
// on the digits of `plan` taken from (the 32 bits from `low` up) - lowest,
// whose counts are already made. Returns the buffer the words end in:
// `words` or `scratch`, each of `count` words.
std::uint64_t* radixPasses(std::uint64_t* words, std::size_t count, std::uint64_t* scratch, unsigned low,
                           std::uint32_t lowest, const DigitPlan& plan, DigitCounts& counts) {
    auto field = [low](std::uint64_t word) { return static_cast<std::uint32_t>(word >> low); };
    const std::uint32_t mask = plan.digitCount - 1;
    std::uint64_t* source = words;
    std::uint64_t* target = scratch;
    for (unsigned pass = 0; pass < plan.passes; ++pass) {
        std::uint32_t* const slots = counts[pass].data();
        prefixSum(slots, plan.digitCount);
        const unsigned shift = pass * plan.digitBits;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t word = source[i];
            target[slots[((field(word) - lowest) >> shift) & mask]++] = word;
        }
        std::swap(source, target);
    }
    return source;
}

// Stable least-significant-digit radix sort of `count` words on the 32 bits
// from `low` up (32: the key, 0: the value), of which only those in which
// the words differ are sorted on. Returns the buffer the words end in:
// `words` or `scratch`, each of `count` words.
std::uint64_t* radixSortWords(std::uint64_t* words, std::size_t count, std::uint64_t* scratch, unsigned low) {
    auto field = [low](std::uint64_t word) { return static_cast<std::uint32_t>(word >> low); };
    std::uint32_t lowest = field(words[0]);
    std::uint32_t highest = lowest;
    for (std::size_t i = 1; i < count; ++i) {
        lowest = std::min(lowest, field(words[i]));
        highest = std::max(highest, field(words[i]));
    }
    const auto bits = static_cast<unsigned>(std::bit_width(highest - lowest));
    if (bits == 0) {
        return words;
    }
    DigitCounts counts;
    const DigitPlan plan = planDigits(bits, counts);
    const std::uint32_t mask = plan.digitCount - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t offset = field(words[i]) - lowest;
        for (unsigned pass = 0; pass < plan.passes; ++pass) {
            ++counts[pass][(offset >> (pass * plan.digitBits)) & mask];
        }
    }
    return radixPasses(words, count, scratch, low, lowest, plan, counts);
}

// Orders a run of words by value. The colour list is almost all such runs,
// a dozen entries long on average at 64 levels: short ones by insertion.
void sortByValue(std::uint64_t* first, std::uint64_t* last, std::uint64_t* scratch) {
    const auto count = static_cast<std::size_t>(last - first);
    if (count > ShortRun) {
        const std::uint64_t* sorted = radixSortWords(first, count, scratch, 0);
        if (sorted != first) {
            std::copy(sorted, sorted + count, first);
        }
        return;
    }
    for (std::uint64_t* next = first + 1; next < last; ++next) {
        const std::uint64_t word = *next;
        std::uint64_t* hole = next;
        for (; hole > first && valueOf(*(hole - 1)) > valueOf(word); --hole) {
            *hole = *(hole - 1);
        }
        *hole = word;
    }
}

// Orders words sorted by their upper halves by the whole word, which orders
// each run of equal upper halves by value. One pass that keeps the larger of
// each word and the largest before it carries every larger word forward,
// which leaves most runs (at most a few words long for the pixel order) in
// order; a run it leaves with a word out of place is then ordered on its own.
// The compiler makes the choice a branch that mostly goes one way; choosing
// by masks instead measured slower.
void orderRunsByWord(std::uint64_t* words, std::size_t count, std::uint64_t* scratch) {
    std::uint64_t carried = words[0];
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint64_t word = words[i];
        words[i - 1] = std::min(carried, word);
        carried = std::max(carried, word);
    }
    words[count - 1] = carried;
    auto keyBits = [](std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); };
    for (std::size_t i = 1; i < count; ++i) {
        if (words[i - 1] <= words[i]) {
            continue;
        }
        const std::uint32_t bits = keyBits(words[i]);
        std::size_t start = i - 1;
        while (start > 0 && keyBits(words[start - 1]) == bits) {
            --start;
        }
        std::size_t stop = i + 1;
        while (stop < count && keyBits(words[stop]) == bits) {
            ++stop;
        }
        sortByValue(words + start, words + stop, scratch);
        i = stop;
    }
}

// Sorts `count` entries of the two arrays by key, then each run of equal
// keys by value; lowest and highest are the least and the greatest of the
// keys' ordered bits; words and scratch hold `count` words each.
void radixSort(std::uint32_t* values, float* keys, std::size_t count, std::uint64_t* words, std::uint64_t* scratch,
               std::uint32_t lowest, std::uint32_t highest) {
    const auto bits = static_cast<unsigned>(std::bit_width(highest - lowest));
    DigitCounts counts;
    const DigitPlan plan = planDigits(std::max(bits, 1u), counts);
    const std::uint32_t mask = plan.digitCount - 1;
    // The digits are counted as the words are made, and the key pass needs
    // no search of its range.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t offset = orderedBits(keys[i]) - lowest;
        words[i] = (std::uint64_t{offset} << 32) | values[i];
        for (unsigned pass = 0; pass < plan.passes; ++pass) {
            ++counts[pass][(offset >> (pass * plan.digitBits)) & mask];
        }
    }
    // Stable on the key: the values of a run of equal keys keep their input
    // order until the run is sorted on its own.
    std::uint64_t* sorted = bits == 0 ? words : radixPasses(words, count, scratch, 32, 0, plan, counts);
    std::uint64_t* spare = sorted == words ? scratch : words;
    if (lowest > orderedBits(-0.0f) || highest < orderedBits(0.0f)) {
        // No key here is zero of both signs: equal keys are equal upper halves.
        orderRunsByWord(sorted, count, spare);
    } else {
        auto keyAt = [&](std::size_t i) { return keyOfOrdered(static_cast<std::uint32_t>(sorted[i] >> 32) + lowest); };
        std::size_t runStart = 0;
        float runKey = keyAt(0);
        for (std::size_t i = 1; i <= count; ++i) {
            // Float comparison: -0.0 and +0.0, next to each other, form one run.
            const float key = i < count ? keyAt(i) : 0.0f;
            if (i == count || key != runKey) {
                if (i - runStart > 1) {
                    sortByValue(sorted + runStart, sorted + i, spare);
                }
                runStart = i;
                runKey = key;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = valueOf(sorted[i]);
        keys[i] = keyOfOrdered(static_cast<std::uint32_t>(sorted[i] >> 32) + lowest);
    }
}

using WordBuffer = std::vector<std::uint64_t, LargePageAllocator<std::uint64_t>>;

} // namespace

void sortByKey(KeyedList& entries, std::size_t first) {
    HUESPIRAL_ASSERT(entries.keys.size() == entries.values.size() && first <= entries.size());
    if (entries.size() < first + 2) {
        return;
    }
    const std::size_t count = entries.size() - first;
    std::uint32_t* const values = entries.values.data() + first;
    float* const keys = entries.keys.data() + first;
    auto sortAtOnce = [&] {
        WordBuffer words(count);
        WordBuffer scratch(count);
        std::uint32_t lowest = orderedBits(keys[0]);
        std::uint32_t highest = lowest;
        for (std::size_t i = 1; i < count; ++i) {
            lowest = std::min(lowest, orderedBits(keys[i]));
            highest = std::max(highest, orderedBits(keys[i]));
        }
        radixSort(values, keys, count, words.data(), scratch.data(), lowest, highest);
    };
    if (count <= DirectSort) {
        sortAtOnce();
        return;
    }

    // First the entries are dealt in place into buckets of equal key ranges
    // (American flag sort), then each bucket is radix sorted on its own: the
    // working space is one bucket, not a second list, and every bucket's
    // passes run in cache.

    // The least and the greatest key as ordered bits: of -0.0 and +0.0 the
    // bits tell which one bounds the list. A list beyond the caches takes
    // them from a sample of its keys, which saves a pass through memory: the
    // first and the last range then take every key beyond the sample's, and
    // reach to the infinities.
    std::uint32_t lowestBits = 0;
    std::uint32_t highestBits = 0;
    auto findBounds = [&](std::size_t stride) {
        lowestBits = orderedBits(keys[0]);
        highestBits = lowestBits;
        for (std::size_t i = stride; i < count; i += stride) {
            lowestBits = std::min(lowestBits, orderedBits(keys[i]));
            highestBits = std::max(highestBits, orderedBits(keys[i]));
        }
    };
    auto spanOf = [&] {
        return static_cast<double>(keyOfOrdered(highestBits)) - static_cast<double>(keyOfOrdered(lowestBits));
    };
    bool sampled = count > AskAheadFrom;
    findBounds(sampled ? SampleStride : 1);
    if (sampled && !(std::isfinite(spanOf()) && spanOf() > 0.0)) {
        sampled = false;
        findBounds(1);
    }
    const float lowest = keyOfOrdered(lowestBits);
    const double range = spanOf();
    if (!std::isfinite(range) || range <= 0.0) {
        sortAtOnce();
        return;
    }
    // Subtracting and scaling never reverse the order of two keys, so the
    // buckets follow the keys; equal keys (-0.0 and +0.0 too) share one.
    const double scale = BucketCount / range;
    auto bucketOf = [&](float key) {
        const double place = (static_cast<double>(key) - static_cast<double>(lowest)) * scale;
        return static_cast<std::uint32_t>(std::min(std::max(place, 0.0), BucketCount - 1.0));
    };
    // Each range's bounds as ordered key bits, bucket b's keys from bound[b]
    // to bound[b + 1] - 1, found by halving: the range of the key of bits u
    // never falls as u grows, and every u between the least and the greatest
    // key's bits (or the infinities') is a key. Its radix sort needs no pass
    // for its span.
    std::array<std::uint32_t, BucketCount + 1> bound;
    const float infinity = std::numeric_limits<float>::infinity();
    bound[0] = sampled ? orderedBits(-infinity) : lowestBits;
    bound[BucketCount] = (sampled ? orderedBits(infinity) : highestBits) + 1;
    for (std::uint32_t bucket = 1; bucket < BucketCount; ++bucket) {
        std::uint32_t low = bound[bucket - 1];
        std::uint32_t high = bound[BucketCount];
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (bucketOf(keyOfOrdered(middle)) < bucket) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        bound[bucket] = low;
    }
    // Counted in two halves, even and odd entries: neighbouring entries are
    // mostly in one range, and one counter would make each count wait on the
    // one before.
    std::array<std::size_t, BucketCount> next{};
    std::array<std::size_t, BucketCount> end{};
    std::size_t pair = 0;
    for (; pair + 1 < count; pair += 2) {
        ++next[bucketOf(keys[pair])];
        ++end[bucketOf(keys[pair + 1])];
    }
    if (pair < count) {
        ++end[bucketOf(keys[pair])];
    }
    for (std::uint32_t bucket = 0; bucket < BucketCount; ++bucket) {
        end[bucket] += next[bucket];
    }
    std::size_t offset = 0;
    std::size_t largest = 0;
    for (std::uint32_t bucket = 0; bucket < BucketCount; ++bucket) {
        largest = std::max(largest, end[bucket]);
        next[bucket] = offset;
        offset += end[bucket];
        end[bucket] = offset;
    }
    // Rounds over the unplaced part of every bucket: each entry there is
    // swapped to the next free place of its own bucket, and the entry it
    // displaces waits for the next round. The swaps of one round do not wait
    // on each other, unlike following one chain of displaced entries.
    auto deal = [&](auto askAhead) {
        for (bool unplaced = true; unplaced;) {
            unplaced = false;
            for (std::uint32_t bucket = 0; bucket < BucketCount; ++bucket) {
                const std::size_t stop = end[bucket];
                for (std::size_t i = next[bucket]; i < stop; ++i) {
                    const std::size_t to = next[bucketOf(keys[i])]++;
                    if constexpr (decltype(askAhead)::value) {
                        const std::size_t ahead = std::min(to + AskAheadEntries, count - 1);
                        askCache<CacheLevel::First>(keys + ahead);
                        askCache<CacheLevel::First>(values + ahead);
                    }
                    std::swap(keys[i], keys[to]);
                    std::swap(values[i], values[to]);
                }
                unplaced = unplaced || next[bucket] < end[bucket];
            }
        }
    };
    if (count > AskAheadFrom) {
        deal(std::true_type{});
    } else {
        deal(std::false_type{});
    }
    WordBuffer words(largest);
    WordBuffer scratch(largest);
    std::size_t start = 0;
    for (std::uint32_t bucket = 0; bucket < BucketCount; ++bucket) {
        const std::size_t size = end[bucket] - start;
        if (size > 1) {
            radixSort(values + start, keys + start, size, words.data(), scratch.data(), bound[bucket],
                      bound[bucket + 1] - 1);
        }
        start = end[bucket];
    }
}

} // namespace huespiral
