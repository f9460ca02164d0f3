// The large lists' memory: whole huge pages where the list is big enough to
// use them, pages mapped at once below that, ordinary memory for small
// lists, and the same contents every way.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>

#include "common/types.h"
#include "test_support.h"

namespace huespiral {
namespace {

TEST(LargePages, BigBuffersStartOnAPageBoundaryAndHoldTheirContents) {
    struct Case {
        const char* name;
        std::size_t entries;
        bool aligned;
    };
    const Case cases[] = {
        {"one entry", 1, false},
        {"just under a mapped buffer", PopulatedBytes / sizeof(KeyedEntry) - 1, false},
        {"exactly a mapped buffer", PopulatedBytes / sizeof(KeyedEntry), false},
        {"just under a page", LargePageBytes / sizeof(KeyedEntry) - 1, false},
        {"exactly a page", LargePageBytes / sizeof(KeyedEntry), true},
        {"a page and a half", LargePageBytes / sizeof(KeyedEntry) * 3 / 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KeyedEntry, LargePageAllocator<KeyedEntry>> list(c.entries);
        const auto address = reinterpret_cast<std::uintptr_t>(list.data());
        if (c.aligned) {
            EXPECT_EQ(address % LargePageBytes, 0u);
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i] = {static_cast<std::uint32_t>(i), static_cast<float>(i)};
        }
        // Growing moves the entries into a new buffer of the other kind.
        list.resize(c.entries * 2 + 1);
        for (std::size_t i = 0; i < c.entries; ++i) {
            ASSERT_EQ(list[i].value, i);
        }
    }
}

TEST(LargePages, ACountWhoseByteSizeOverflowsIsRefused) {
    // Multiplied out unchecked, this count would wrap to a small buffer.
    LargePageAllocator<KeyedEntry> allocator;
    EXPECT_THROW(static_cast<void>(allocator.allocate(std::numeric_limits<std::size_t>::max() / 4)),
                 std::bad_array_new_length);
}

} // namespace
} // namespace huespiral
