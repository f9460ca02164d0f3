#include "colour/sort_by_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr unsigned DigitBits = 8; // 256 buckets: few enough write streams to stay in cache
constexpr std::uint32_t DigitCount = 1u << DigitBits;
constexpr unsigned Passes = 4;    // the 32-bit key in 8-bit digits

// The key's bits mapped so that unsigned order is float order, with -0.0 and
// +0.0 mapped alike because they compare equal.
inline std::uint32_t orderedKey(float key) {
    const std::uint32_t bits = key == 0.0f ? 0u : std::bit_cast<std::uint32_t>(key);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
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

} // namespace

void sortByKey(std::vector<KeyedEntry>& entries, std::size_t first) {
    std::vector<KeyedEntry> scratch;
    sortByKey(entries, first, scratch);
}

void sortByKey(std::vector<KeyedEntry>& entries, std::size_t first, std::vector<KeyedEntry>& scratch) {
    if (entries.size() < first + 2) {
        return;
    }
    const std::size_t count = entries.size() - first;
    KeyedEntry* const begin = entries.data() + first;

    // Least-significant-digit radix sort on the key: stable, so it only
    // remains to order the runs of equal keys by value.
    std::array<std::array<std::uint32_t, DigitCount>, Passes> histograms{};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t ordered = orderedKey(begin[i].key);
        for (unsigned pass = 0; pass < Passes; ++pass) {
            ++histograms[pass][digitOf(ordered, pass)];
        }
    }
    if (scratch.size() < count) {
        scratch.resize(count);
    }
    KeyedEntry* source = begin;
    KeyedEntry* target = scratch.data();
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

    // Equal keys in ascending value, so the order never depends on the input's.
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
