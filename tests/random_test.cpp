// The minimal-standard engine and its two draws, by known answers: every
// expected number below was worked out by hand or by an independent
// reimplementation, never by calling the code under test.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "random/min_std.h"

#include "test_support.h"

namespace huespiral {
namespace {

// Engine steps from `before` to `after`, or -1 when more than 100.
int stepsBetween(MinStdEngine before, const MinStdEngine& after) {
    // `before` is a copy, so the search leaves the caller's engine where it was. Comparing ahead
    // of stepping makes equal states give 0: from 1 to 282475249 the path is 1, 16807, 282475249,
    // which returns 2.
    for (int steps = 0; steps <= 100; ++steps) {
        if (before.state == after.state) {
            return steps;
        }
        next(before);
    }
    return -1;
}

// The state has to stay within 1 to 2147483646, since 0 times 16807 is 0 and the engine would
// stand still there. The multiples of the modulus, 0, 2147483647 and 4294967294, therefore seed to
// 1, while 3000000000 gives 3000000000 - 2147483647 = 852516353.
TEST(MinStdEngine, SeedReducesModuloAndNeverLeavesZero) {
    struct Case {
        std::uint32_t value;
        std::uint32_t state;
    };
    const Case cases[] = {
        {0u, 1u},          {1u, 1u},          {2u, 2u},          {2147483646u, 2147483646u}, {2147483647u, 1u},
        {2147483648u, 1u}, {2147483649u, 2u}, {4294967294u, 1u}, {4294967295u, 1u},          {3000000000u, 852516353u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        // A starting state that no case expects, so a seed() that left the engine untouched would
        // fail.
        MinStdEngine engine{12345u};
        seed(engine, c.value);
        EXPECT_EQ(engine.state, c.state);
    }
}

TEST(MinStdEngine, JumpStateGoesAnyNumberOfStepsBothWays) {
    // From the state 1 the 10,000th output is a known answer.
    EXPECT_EQ(jumpState(1, 10'000), 1043618065u);
    EXPECT_EQ(jumpState(1043618065u, -10'000), 1u);
    EXPECT_EQ(jumpState(16807, -1), 1u);
    // A whole period and none are the same state.
    EXPECT_EQ(jumpState(123456789u, MinStdModulus - 1), 123456789u);
    EXPECT_EQ(jumpState(123456789u, 0), 123456789u);
    for (const std::uint32_t state : {1u, 2u, 127773u, 2147483646u}) {
        for (const std::int64_t steps : {1, 2, 37, 524'288, 3'000'001}) {
            SCOPED_TRACE(std::to_string(state) + " by " + std::to_string(steps));
            // Single steps of next() are the check on the jump; the jump back from the stepped
            // state must then undo it exactly.
            MinStdEngine engine{state};
            for (std::int64_t i = 0; i < steps; ++i) {
                next(engine);
            }
            EXPECT_EQ(jumpState(state, steps), engine.state);
            EXPECT_EQ(jumpState(engine.state, -steps), state);
        }
    }
}

TEST(MinStdEngine, StepMatchesKnownAnswers) {
    // Around 127,773 (the modulus div 16807) and at the top of the range a
    // 32-bit product or a wrong Schrage correction shows; from 20,443,707 the
    // folded product passes the modulus, and only its final subtraction
    // brings it back.
    struct Case {
        std::uint32_t state;
        std::uint32_t next;
    };
    // 127773 * 16807 = 2147480811 is still below the modulus, while 127774 * 16807 = 2147497618 is
    // past it and leaves 13971. 2147483646 is -1 modulo 2147483647, so its successor is 2147483647
    // - 16807 = 2147466840.
    const Case cases[] = {
        {1u, 16807u},      {16807u, 282475249u},       {282475249u, 1622650073u}, {127773u, 2147480811u},
        {127774u, 13971u}, {2147483646u, 2147466840u}, {20443707u, 29u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state));
        MinStdEngine engine{c.state};
        EXPECT_EQ(next(engine), c.next);
        EXPECT_EQ(engine.state, c.next);
    }
}

TEST(MinStdEngine, TenThousandthOutputFromStateOne) {
    MinStdEngine engine;
    seed(engine, 1);
    std::uint32_t output = 0;
    for (int i = 0; i < 10000; ++i) {
        output = next(engine);
        // An assertion, so that one output out of range ends the test instead of being reported up
        // to 10,000 times.
        ASSERT_GE(output, 1u);
        ASSERT_LE(output, 2147483646u);
    }
    EXPECT_EQ(output, 1043618065u);
}

TEST(UniformIndex, KnownAnswersForEachCase) {
    // `firstOutput` is what the first draw sees and `steps` is how far the call may move the
    // engine. The upper 0 cases all expect 0, so only the step count shows whether an output was
    // drawn again.
    struct Case {
        const char* name;
        std::uint32_t upper;
        std::uint32_t firstOutput;
        std::uint32_t expected;
        int steps;
    };
    // Below the span, outputs fall into equal buckets and the remainder is drawn again: upper
    // 262143 has 262144 buckets of 8191 outputs, 2147221504 in all, so 2147221505 is rejected.
    // Above the span two digits are drawn, the high one worth 2147483646: 715827882 gives high
    // digit 1, the next output 715822280 gives 715822279, and the sum is 2863305925. A result past
    // upper draws both digits anew, hence 4 steps.
    const Case cases[] = {
        {"upper 0, smallest output", 0u, 1u, 0u, 1},
        {"upper 0, largest accepted output", 0u, 2147483645u, 0u, 1},
        {"upper 0, output at the limit is drawn again", 0u, 2147483646u, 0u, 2},
        {"upper 1, last output of the lower half", 1u, 1073741822u, 0u, 1},
        {"upper 1, first output of the upper half", 1u, 1073741823u, 1u, 1},
        {"upper 1, output beyond the limit is drawn again", 1u, 2147483645u, 1u, 2},
        {"upper 262143, smallest output", 262143u, 1u, 0u, 1},
        {"upper 262143, last output of bucket 0", 262143u, 8191u, 0u, 1},
        {"upper 262143, first output of bucket 1", 262143u, 8192u, 1u, 1},
        {"upper 262143, last accepted output", 262143u, 2147221504u, 262143u, 1},
        {"upper 262143, first rejected output", 262143u, 2147221505u, 248642u, 2},
        {"upper 262143, two rejections in a row", 262143u, 2147483646u, 227689u, 3},
        {"upper span - 1, largest output is drawn again", 2147483644u, 2147483646u, 2147466839u, 2},
        {"upper span - 1, output below it is kept", 2147483644u, 2147483645u, 2147483644u, 1},
        {"upper span, smallest output", 2147483645u, 1u, 0u, 1},
        {"upper span, largest output is never drawn again", 2147483645u, 2147483646u, 2147483645u, 1},
        {"upper 2^31 - 1, high digit 0", 2147483646u, 1u, 16806u, 2},
        {"upper 2^31 - 1, high digit 1 with nonzero low digit is drawn again", 2147483646u, 1431655763u, 158894740u, 4},
        {"upper 2^32 - 1, high digit 0", 4294967295u, 1u, 16806u, 2},
        {"upper 2^32 - 1, high digit 1", 4294967295u, 715827882u, 2863305925u, 2},
        {"upper 2^32 - 1, high digit 2 past 32 bits is drawn again", 4294967295u, 1431655763u, 2306378386u, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MinStdEngine before = engineBefore(c.firstOutput);
        MinStdEngine engine = before;
        EXPECT_EQ(uniformIndex(engine, c.upper), c.expected);
        EXPECT_EQ(stepsBetween(before, engine), c.steps);
    }
}

TEST(UniformIndex, ScalingUpCoversTheWholeRangeAndStaysWithinUpper) {
    struct Case {
        const char* name;
        std::uint32_t upper;
        std::uint32_t split; // results below and from here on are counted
        double lowShare;     // expected share below split
    };
    // Of the 3000000001 results up to 3e9, 2147483646 have high digit 0, a share of about 0.716. A
    // high digit stuck at 0 would put all draws below the split and miss both shares.
    const Case cases[] = {
        {"upper 2^32 - 1, halves", 4294967295u, 2147483648u, 0.5},
        {"upper 3e9, high digit 0 against 1", 3000000000u, 2147483646u, 2147483646.0 / 3000000001.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MinStdEngine engine;
        // The fixed seed gives the same 4000 draws on each run, so the tolerance below cannot fail
        // now and then by chance.
        seed(engine, 42);
        constexpr int Draws = 4000;
        int low = 0;
        for (int i = 0; i < Draws; ++i) {
            const std::uint32_t value = uniformIndex(engine, c.upper);
            ASSERT_LE(value, c.upper);
            low += value < c.split ? 1 : 0;
        }
        // About 5 standard deviations either way.
        EXPECT_NEAR(static_cast<double>(low) / Draws, c.lowShare, 0.04);
    }
}

TEST(UniformFloat, KnownAnswersAndOneStepPerCall) {
    struct Case {
        const char* name;
        std::uint32_t output;
        float low;
        float high;
        float expected;
    };
    // The fraction is taken from the output less 1. Floats just below 2^31 lie 128 apart, so
    // 2147483583 rounds down to 2147483520, while 2147483584 lies halfway and ties to the even
    // 2^31; the fraction is then 1 and the result is high itself.
    const Case cases[] = {
        {"smallest output gives low", 1u, -0.1f, 0.1f, -0.1f},
        {"second output rounds back to low", 2u, -0.1f, 0.1f, -0.1f},
        {"middle output gives zero", 1073741825u, -0.1f, 0.1f, 0.0f},
        {"largest output below the round-up", 2147483584u, -0.1f, 0.1f, std::bit_cast<float>(0x3dcccccbu)},
        {"smallest output that rounds up to high", 2147483585u, -0.1f, 0.1f, 0.1f},
        {"largest output gives high", 2147483646u, -0.1f, 0.1f, 0.1f},
        {"unit interval, smallest output", 1u, 0.0f, 1.0f, 0.0f},
        {"unit interval, middle output", 1073741825u, 0.0f, 1.0f, 0.5f},
        {"unit interval, largest output", 2147483646u, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MinStdEngine before = engineBefore(c.output);
        MinStdEngine engine = before;
        const float value = uniformFloat(engine, c.low, c.high);
        // Comparing bits also tells -0.0f from 0.0f, which a comparison of the floats would take
        // as equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.expected))
            << value << " against " << c.expected;
        EXPECT_EQ(stepsBetween(before, engine), 1);
    }
}

} // namespace
} // namespace huespiral
