// The large lists' memory: whole huge pages where the list is big enough to
// use them, huge pages shared with other buffers below that, ordinary memory
// for small lists, and the same contents every way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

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
        {"just under a shared buffer", SharedPageBytes / sizeof(KeyedEntry) - 1, false},
        {"exactly a shared buffer", SharedPageBytes / sizeof(KeyedEntry), false},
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

TEST(LargePages, BuffersThatShareHugePagesNeverOverlap) {
    // Each step obtains a buffer of `bytes` or releases the live buffer
    // obtained at step `index`; after every step each live buffer still holds
    // the pattern written into all of it when obtained, so no two overlap,
    // also where a released one is handed out again or a region is given
    // back and made anew.
    struct Step {
        std::size_t bytes; // 0: release
        std::size_t index;
    };
    constexpr std::size_t Half = LargePageBytes / 2;
    constexpr std::size_t Shared = SharedPageBytes;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    std::vector<Step> manyLive;
    for (std::size_t i = 0; i < 40; ++i) {
        manyLive.push_back({Shared + i * 4096, 0}); // more than any shelf holds
    }
    for (std::size_t i = 0; i < 40; i += 3) {
        manyLive.push_back({0, i});
    }
    for (std::size_t i = 0; i < 10; ++i) {
        manyLive.push_back({Shared + 3 * i, 0});
    }
    const Case cases[] = {
        {"the run's lists at 512 x 512, the keys released and the pair table made",
         {{786432, 0}, {1048576, 0}, {1048576, 0}, {1048576, 0}, {0, 3}, {1044484, 0}}},
        {"a released buffer too small for the next request",
         {{Shared, 0}, {Shared + 1, 0}, {0, 0}, {Half, 0}, {Shared - 1 + Shared / 2, 0}}},
        {"every buffer released, then made again",
         {{Half, 0}, {Half, 0}, {Half + 1, 0}, {0, 1}, {0, 0}, {0, 2}, {Half, 0}, {LargePageBytes - 1, 0}}},
        {"the largest shared size beside the smallest",
         {{LargePageBytes - 1, 0}, {Shared, 0}, {LargePageBytes - 1, 0}}},
        {"more live buffers than the shelf holds, released in between", manyLive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Live {
            std::uint8_t* memory = nullptr;
            std::size_t bytes = 0;
            std::uint8_t pattern = 0;
        };
        std::vector<Live> buffers;
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            const Step s = c.steps[step];
            if (s.bytes == 0) {
                ASSERT_LT(s.index, buffers.size());
                Live& live = buffers[s.index];
                ASSERT_NE(live.memory, nullptr) << "released twice";
                releaseLarge(live.memory, live.bytes);
                live = Live{};
                buffers.push_back(Live{});
            } else {
                const auto pattern = static_cast<std::uint8_t>(step * 37 + 1);
                auto* const memory = static_cast<std::uint8_t*>(obtainLarge(s.bytes));
                std::fill(memory, memory + s.bytes, pattern);
                buffers.push_back({memory, s.bytes, pattern});
            }
            for (const Live& live : buffers) {
                if (live.memory != nullptr) {
                    ASSERT_EQ(std::count(live.memory, live.memory + live.bytes, live.pattern),
                              static_cast<std::ptrdiff_t>(live.bytes))
                        << "after step " << step;
                }
            }
        }
        for (const Live& live : buffers) {
            if (live.memory != nullptr) {
                releaseLarge(live.memory, live.bytes);
            }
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
