// The contract checks: evaluated and enforced where they are switched on
// (the sanitizer build), compiled out elsewhere.
#include <gtest/gtest.h>

#include "common/assert.h"
#include "common/canvas.h"

namespace huespiral {
namespace {

TEST(Contracts, EvaluatedOnlyWhereSwitchedOn) {
    int evaluations = 0;
    HUESPIRAL_ASSERT(++evaluations > 0);
    EXPECT_EQ(evaluations, HUESPIRAL_ASSERTIONS ? 1 : 0);
}

#if HUESPIRAL_ASSERTIONS
TEST(Contracts, BrokenContractStopsTheProgramWithItsCondition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Canvas canvas = makeCanvas({3, 2});
    EXPECT_DEATH(paintPixel(canvas, 6, 0xffffff), "contract broken: pixel < pixelCount\\(canvas.size\\)");
}
#endif

} // namespace
} // namespace huespiral
