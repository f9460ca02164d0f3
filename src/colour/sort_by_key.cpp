#include "colour/sort_by_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr unsigned DigitBits = 8; // 256 buckets: few enough write streams to stay in cache
constexpr std::uint32_t DigitCount = 1u << DigitBits;
constexpr unsigned Passes = 4;    // the 32-bit key in 8-bit digits
constexpr std::size_t DirectSort = 4096; // lists this short are radix sorted at once
// Buckets of the first, in-place pass: few enough that the places they fill
// stay in cache while entries are dealt to them.
constexpr std::uint32_t BucketCount = 16;

// The key's bits mapped so that unsigned order is float order, with -0.0 and
// +0.0 mapped alike because they compare equal.
inline std::uint32_t orderedKey(float key) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(key);
    bits = bits == 0x80000000u ? 0u : bits;
    // Negative keys have every bit flipped, the others only the sign bit.
    const std::uint32_t flip = (0u - (bits >> 31)) | 0x80000000u;
    return bits ^ flip;
}

inline std::uint32_t digitOf(std::uint32_t ordered, unsigned pass) {
    return (ordered >> (pass * DigitBits)) & (DigitCount - 1);
}

// Orders a run of equal keys by value. The colour list is almost all such
// runs, a dozen entries long on average: short ones by insertion.
void sortByValue(KeyedEntry* first, KeyedEntry* last) {
    if (last - first > 32) {
        std::sort(first, last, [](const KeyedEntry& a, const KeyedEntry& b) { return a.value < b.value; });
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
    std::array<std::array<std::uint32_t, DigitCount>, Passes> histograms{};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t ordered = orderedKey(begin[i].key);
        for (unsigned pass = 0; pass < Passes; ++pass) {
            ++histograms[pass][digitOf(ordered, pass)];
        }
    }
    KeyedEntry* source = begin;
    KeyedEntry* target = scratch;
    for (unsigned pass = 0; pass < Passes; ++pass) {
        auto& histogram = histograms[pass];
        // A digit that every entry shares leaves the order as it is.
        if (histogram[digitOf(orderedKey(source[0].key), pass)] == count) {
            continue;
        }
        std::uint32_t offset = 0;
        for (auto& slot : histogram) {
            const std::uint32_t size = slot;
            slot = offset;
            offset += size;
        }
        for (std::size_t i = 0; i < count; ++i) {
            target[histogram[digitOf(orderedKey(source[i].key), pass)]++] = source[i];
        }
        std::swap(source, target);
    }
    if (source != begin) {
        std::memcpy(begin, source, count * sizeof(KeyedEntry));
    }
    std::size_t runStart = 0;
    std::uint32_t runKey = orderedKey(begin[0].key);
    for (std::size_t i = 1; i <= count; ++i) {
        const std::uint32_t key = i < count ? orderedKey(begin[i].key) : ~runKey;
        if (key != runKey) {
            if (i - runStart > 1) {
                sortByValue(begin + runStart, begin + i);
            }
            runStart = i;
            runKey = key;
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
    for (std::uint32_t bucket = 0; bucket < BucketCount; ++bucket) {
        while (next[bucket] < end[bucket]) {
            KeyedEntry entry = begin[next[bucket]];
            std::uint32_t home = bucketOf(entry);
            while (home != bucket) {
                std::swap(entry, begin[next[home]++]);
                home = bucketOf(entry);
            }
            begin[next[bucket]++] = entry;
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
