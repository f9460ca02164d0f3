// Whole generations against the recorded reference vectors: every phase,
// from the engine states to the digest of the finished picture.
#include <gtest/gtest.h>

#include "placement/generation.h"
#include "test_support.h"

namespace huespiral {
namespace {

TEST(ReferenceVectors, WholeGenerationMatchesEveryRecordedValue) {
    for (const std::string& name : referenceFileNames()) {
        SCOPED_TRACE(name);
        expectGenerationMatches(readReference(name), ImageSize{512, 512});
    }
}

TEST(ReferenceVectors, OtherCanvasSizesMatchEveryRecordedValue) {
    const struct {
        const char* file;
        ImageSize size;
    } cases[] = {
        {"sizes/seed-7-256x128.txt", {256, 128}},      // a wide canvas
        {"sizes/seed-5-101x77.txt", {101, 77}},        // odd width, 223 extra colours
        {"sizes/seed-3-100x100.txt", {100, 100}},      // 1/100 inexact in single precision, 648 extra colours
        {"sizes/seed-11-1024x1024.txt", {1024, 1024}}, // 12,632 extra colours
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        expectGenerationMatches(readReference(c.file), c.size);
    }
}

} // namespace
} // namespace huespiral
