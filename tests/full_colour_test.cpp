// The largest picture there is, every 24-bit colour once, against its
// recorded reference vectors. A test program of its own: it takes 20 to 25 s
// in the optimised test build (ctest's time for it), far longer than any
// other test.
#include <gtest/gtest.h>

#include "test_support.h"

namespace huespiral {
namespace {

TEST(ReferenceVectors, FullColourPictureMatchesEveryRecordedValue) {
#if HUESPIRAL_UNDER_SANITIZER
    GTEST_SKIP() << "too slow under the sanitizers; the other sizes run there";
#else
    expectGenerationMatches(readReference("sizes/seed-1-4096x4096.txt"), ImageSize{4096, 4096});
#endif
}

} // namespace
} // namespace huespiral
