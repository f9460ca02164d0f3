// Whole generations against the recorded reference vectors: every phase,
// from the engine states to the digest of the finished picture.
#include <gtest/gtest.h>

#include <map>

#include "run/generation.h"
#include "test_support.h"

namespace huespiral {
namespace {

// One generation of `size` from the file's seed value, held against every
// value the file records.
void expectGenerationMatches(const ReferenceFile& reference, ImageSize size) {
    const std::uint32_t pixels = pixelCount(size);
    std::uint32_t engineAfterPixelOrder = 0;
    std::uint32_t engineAfterSeeds = 0;
    Generation generation = prepareGeneration(size, static_cast<std::uint32_t>(reference.number("seedValue")),
                                              unseededRandSource(), [&](Phase phase, const Generation& g) {
                                                  if (phase == Phase::PlaceSeeds) {
                                                      engineAfterPixelOrder = g.engine.state;
                                                  } else if (phase == Phase::SortLists) {
                                                      engineAfterSeeds = g.engine.state;
                                                  }
                                              });
    EXPECT_EQ(engineAfterPixelOrder, reference.number("engineStateAfterPixelOrder"));
    EXPECT_EQ(engineAfterSeeds, reference.number("engineStateAfterSeeds"));

    // The seeds stay at the fronts of both lists through the sort.
    std::size_t seedLines = 0;
    for (auto [line, end] = reference.lines.equal_range("seed"); line != end; ++line, ++seedLines) {
        const auto& v = line->second;
        const std::size_t i = std::stoul(v[0]);
        EXPECT_EQ(generation.pixelOrder[i].value, std::stoul(v[1])) << "seed " << i;
        EXPECT_EQ(generation.pixelOrder[i].value % size.width, std::stoul(v[2])) << "seed " << i;
        EXPECT_EQ(generation.pixelOrder[i].value / size.width, std::stoul(v[3])) << "seed " << i;
        EXPECT_EQ(generation.colourList[i].value, std::stoul(v[4], nullptr, 16)) << "seed " << i;
    }
    EXPECT_EQ(seedLines, SeedPixelCount);

    EXPECT_EQ(listDigest(generation.colourList, false), reference.number("sortedColourListValuesFnv1a64"));
    EXPECT_EQ(listDigest(generation.colourList, true), reference.number("sortedColourListEntriesFnv1a64"));
    EXPECT_EQ(listDigest(generation.pixelOrder, false), reference.number("sortedPixelOrderValuesFnv1a64"));
    EXPECT_EQ(listDigest(generation.pixelOrder, true), reference.number("sortedPixelOrderEntriesFnv1a64"));
    EXPECT_EQ(generation.pixelOrder[SeedPixelCount].value, reference.number("firstPlacementPixel"));

    std::map<std::uint64_t, std::uint64_t> chosen;
    for (auto [line, end] = reference.lines.equal_range("chosen"); line != end; ++line) {
        chosen[std::stoull(line->second[0])] = std::stoull(line->second[1], nullptr, 16);
    }
    ASSERT_EQ(chosen.size(), std::min<std::size_t>(1000, pixels - SeedPixelCount));
    RunCounters counters;
    SnapshotSchedule schedule;
    for (std::size_t position = SeedPixelCount; position < pixels; ++position) {
        counters.snapshotsWritten += snapshotDue(schedule, progressPercent(counters.stepNumber, size)) ? 1u : 0u;
        ++counters.stepNumber;
        const PlacedPixel placed = placeStep(generation, position);
        countChoice(counters, placed.kind);
        const std::uint64_t step = position - SeedPixelCount + 1;
        if (step <= chosen.size()) {
            ASSERT_EQ(hex(placed.colour, 6), hex(chosen[step], 6)) << "step " << step;
        }
    }
    EXPECT_EQ(counters.randomChoices, reference.number("randomChoices"));
    EXPECT_EQ(counters.acceptedChoices, reference.number("acceptedChoices"));
    EXPECT_EQ(counters.snapshotsWritten, reference.number("snapshotsWritten"));
    EXPECT_EQ(generation.sides.drawn, reference.number("randCalls"));
    EXPECT_EQ(generation.engine.state, reference.number("engineStateAtEnd"));
    EXPECT_EQ(hex(listDigest(generation.colourList, false), 16), hex(reference.number("paintOrderFnv1a64"), 16));
    EXPECT_EQ(hex(fnv1a64(generation.canvas.bytes), 16), hex(reference.number("canvasFnv1a64"), 16));
}

TEST(ReferenceVectors, WholeGenerationMatchesEveryRecordedValue) {
    for (const std::string& name : referenceFileNames()) {
        SCOPED_TRACE(name);
        expectGenerationMatches(readReference(name), ImageSize{512, 512});
    }
}

} // namespace
} // namespace huespiral
