#include "colour/sort_by_key.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr unsigned DigitBits = 11;
constexpr std::uint32_t DigitCount = 1u << DigitBits;
constexpr unsigned Passes = 6; // 64-bit (key, value) sort word in 11-bit digits

// The key's bits mapped so that unsigned order is float order, with -0.0 and
// +0.0 mapped alike because they compare equal.
inline std::uint32_t orderedKey(float key) {
    const std::uint32_t bits = key == 0.0f ? 0u : std::bit_cast<std::uint32_t>(key);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

inline std::uint32_t digitOf(const KeyedEntry& entry, unsigned pass) {
    const std::uint64_t word = (std::uint64_t{orderedKey(entry.key)} << 32) | entry.value;
    return static_cast<std::uint32_t>(word >> (pass * DigitBits)) & (DigitCount - 1);
}

} // namespace

void sortByKey(std::vector<KeyedEntry>& entries, std::size_t first) {
    const std::size_t count = entries.size() - first;
    if (count < 2) {
        return;
    }
    // Least-significant-digit radix sort of the word (ordered key, value):
    // each pass is stable, so ties on the key end up in value order.
    std::vector<std::array<std::uint32_t, DigitCount>> histograms(Passes);
    for (auto& histogram : histograms) {
        histogram.fill(0);
    }
    KeyedEntry* source = entries.data() + first;
    for (std::size_t i = 0; i < count; ++i) {
        for (unsigned pass = 0; pass < Passes; ++pass) {
            ++histograms[pass][digitOf(source[i], pass)];
        }
    }
    std::vector<KeyedEntry> scratch(count);
    KeyedEntry* target = scratch.data();
    for (unsigned pass = 0; pass < Passes; ++pass) {
        auto& histogram = histograms[pass];
        // A digit that every entry shares leaves the order as it is.
        if (histogram[digitOf(source[0], pass)] == count) {
            continue;
        }
        std::uint32_t offset = 0;
        for (auto& slot : histogram) {
            const std::uint32_t size = slot;
            slot = offset;
            offset += size;
        }
        for (std::size_t i = 0; i < count; ++i) {
            target[histogram[digitOf(source[i], pass)]++] = source[i];
        }
        std::swap(source, target);
    }
    if (source != entries.data() + first) {
        std::memcpy(entries.data() + first, source, count * sizeof(KeyedEntry));
    }
}
