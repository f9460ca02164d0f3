// The side-order numbers: glibc's never-seeded rand() sequence, reproduced
// without touching the C library, and the scripted source of the tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "random/side_order.h"
#include "side_order_support.h"

namespace huespiral {
namespace {

TEST(SideOrderSource, UnseededSourceStartsWithKnownAnswers) {
    // The first numbers of glibc's rand() in a process that never seeds it.
    const std::uint32_t expected[] = {1804289383u, 846930886u, 1681692777u, 1714636915u, 1957747793u,
                                      424238335u,  719885386u, 1649760492u, 596516649u,  1189641421u};
    SideOrderSource source = unseededRandSource();
    for (const std::uint32_t number : expected) {
        EXPECT_EQ(nextSideNumber(source), number);
    }
}

TEST(SideOrderSource, UnseededSourceFollowsPlatformRand) {
#ifdef __GLIBC__
    // srand(1) puts rand() back into its never-seeded state.
    std::srand(1);
    const SideOrderSource start = unseededRandSource();
    SideOrderSource source = start;
    constexpr std::uint64_t Count = 1000000;
    for (std::uint64_t i = 0; i < Count; ++i) {
        const auto expected = static_cast<std::uint32_t>(std::rand());
        const std::uint32_t number = nextSideNumber(source);
        if (number != expected) {
            ADD_FAILURE() << "number " << i << ": " << number << " against rand() " << expected;
            break;
        }
    }
    EXPECT_EQ(sideNumbersDrawn(start, source), Count);
    std::srand(1);
#else
    GTEST_SKIP() << "the side order follows glibc's rand()";
#endif
}

// Five numbers drawn one by one, each counted.
void expectDrawnCounted(const SideOrderSource& start) {
    SideOrderSource source = start;
    EXPECT_EQ(sideNumbersDrawn(start, source), 0u);
    for (std::uint64_t i = 1; i <= 5; ++i) {
        nextSideNumber(source);
        EXPECT_EQ(sideNumbersDrawn(start, source), i);
    }
}

TEST(SideOrderSource, DrawnCountsEveryNumberHandedOut) {
    {
        SCOPED_TRACE("unseeded");
        expectDrawnCounted(unseededRandSource());
    }
    {
        SCOPED_TRACE("scripted");
        expectDrawnCounted(scriptedSideOrder({3u, 1u}));
    }
}

TEST(SideOrderSource, ScriptedSourceCyclesThroughItsNumbers) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> script;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"one number", {7u}, {7u, 7u, 7u}},
        {"three numbers, twice round and one more",
         {5u, 0u, 2147483647u},
         {5u, 0u, 2147483647u, 5u, 0u, 2147483647u, 5u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SideOrderSource source = scriptedSideOrder(c.script);
        std::vector<std::uint32_t> numbers;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            numbers.push_back(nextSideNumber(source));
        }
        EXPECT_EQ(numbers, c.expected);
    }
}

// Skipping `count` numbers leaves a source where drawing them would.
void expectSkippingEqualsDrawing(const SideOrderSource& fresh, std::uint32_t count) {
    SideOrderSource drawing = fresh;
    SideOrderSource skipping = fresh;
    // Start part-way into a block, as a search does.
    for (int i = 0; i < 5; ++i) {
        nextSideNumber(drawing);
        nextSideNumber(skipping);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        nextSideNumber(drawing);
    }
    skipSideNumbers(skipping, count);
    EXPECT_EQ(sideNumbersDrawn(fresh, skipping), sideNumbersDrawn(fresh, drawing));
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(nextSideNumber(skipping), nextSideNumber(drawing)) << "number " << i << " after";
    }
}

TEST(SideOrderSource, SkippingEqualsDrawing) {
    // Counts that end inside the made terms, on their last one, and past
    // one or more refills.
    const std::uint32_t counts[] = {0, 1, 3, 27, 30, 31, 32, 61, 62, 63, 100, 297, 987, 988, 989, 1000, 2100};
    for (const std::uint32_t count : counts) {
        SCOPED_TRACE(count);
        expectSkippingEqualsDrawing(unseededRandSource(), count);
        expectSkippingEqualsDrawing(scriptedSideOrder({4u, 9u, 1u, 7u, 2u}), count);
    }
}

TEST(SideOrderSource, ABlockHoldsTheNextNumbersUntilTheyArePassed) {
    // Blocks taken part-way into the made terms, just before their end and
    // right at it: the block reads glibc's next numbers, reads them again
    // after other blocks of the same place are taken, hands out exactly
    // those it passes, and the numbers after it are glibc's.
    const std::uint32_t before[] = {0, 5, 700, 980, 993, 1500};
    for (const std::uint32_t drawnBefore : before) {
        SCOPED_TRACE(drawnBefore);
        const SideOrderSource start = unseededRandSource();
        SideOrderSource reference = start;
        SideOrderSource source = start;
        skipSideNumbers(reference, drawnBefore);
        skipSideNumbers(source, drawnBefore);
        const SideNumberBlock block = sideNumbersAhead(source, SideOrderReach);
        EXPECT_EQ(sideNumbersDrawn(start, source), drawnBefore);
        std::vector<std::uint32_t> expected;
        for (std::uint32_t i = 0; i < SideOrderReach; ++i) {
            expected.push_back(nextSideNumber(reference));
        }
        for (const std::uint32_t count : {SideOrderReach, 1u, 297u}) {
            const SideNumberBlock again = sideNumbersAhead(source, count);
            EXPECT_EQ(again.terms, block.terms) << "a block of " << count << " at the same place";
        }
        std::vector<std::uint32_t> numbers;
        for (std::uint32_t i = 0; i < SideOrderReach; ++i) {
            numbers.push_back(sideNumber(block, i));
        }
        ASSERT_EQ(numbers, expected);
        passSideNumbers(source, 40);
        EXPECT_EQ(sideNumbersDrawn(start, source), drawnBefore + 40);
        passSideNumbers(source, SideOrderReach - 40);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(nextSideNumber(source), nextSideNumber(reference)) << "number " << i << " after";
        }
    }
}

} // namespace
} // namespace huespiral
