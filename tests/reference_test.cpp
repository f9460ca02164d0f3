// Whole 512 x 512 generations against the recorded reference vectors: every
// phase, from the engine states to the digest of the finished picture.
#include <gtest/gtest.h>

#include <cstdio>

#include "placement/seeds.h"
#include "run/generation.h"
#include "test_support.h"

namespace huespiral {
namespace {

std::string hex(std::uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

TEST(ReferenceVectors, WholeGenerationMatchesEveryRecordedValue) {
    for (const std::string& name : referenceFileNames()) {
        SCOPED_TRACE(name);
        const ReferenceFile reference = readReference(name);
        Generation generation =
            newGeneration(ImageSize{}, static_cast<std::uint32_t>(reference.number("seedValue")));

        buildLists(generation);
        EXPECT_EQ(generation.engine.state, reference.number("engineStateAfterPixelOrder"));

        placeSeeds(generation.pixelOrder, generation.colourList, generation.canvas, generation.engine);
        EXPECT_EQ(generation.engine.state, reference.number("engineStateAfterSeeds"));
        std::size_t seedLines = 0;
        for (auto [line, end] = reference.lines.equal_range("seed"); line != end; ++line, ++seedLines) {
            const auto& v = line->second;
            const std::size_t i = std::stoul(v[0]);
            EXPECT_EQ(generation.pixelOrder[i].value, std::stoul(v[1])) << "seed " << i;
            EXPECT_EQ(generation.colourList[i].value, std::stoul(v[4], nullptr, 16)) << "seed " << i;
        }
        EXPECT_EQ(seedLines, SeedPixelCount);

        sortLists(generation);
        EXPECT_EQ(listDigest(generation.colourList, false), reference.number("sortedColourListValuesFnv1a64"));
        EXPECT_EQ(listDigest(generation.colourList, true), reference.number("sortedColourListEntriesFnv1a64"));
        EXPECT_EQ(listDigest(generation.pixelOrder, false), reference.number("sortedPixelOrderValuesFnv1a64"));
        EXPECT_EQ(listDigest(generation.pixelOrder, true), reference.number("sortedPixelOrderEntriesFnv1a64"));
        EXPECT_EQ(generation.pixelOrder[SeedPixelCount].value, reference.number("firstPlacementPixel"));

        std::map<std::uint64_t, std::uint64_t> chosen;
        for (auto [line, end] = reference.lines.equal_range("chosen"); line != end; ++line) {
            chosen[std::stoull(line->second[0])] = std::stoull(line->second[1], nullptr, 16);
        }
        ASSERT_EQ(chosen.size(), 1000u);
        SideOrderSource sides = unseededRandSource();
        for (std::size_t position = SeedPixelCount; position < PixelCount; ++position) {
            ++generation.counters.stepNumber;
            const PackedColour colour = placeStep(generation, position, sides);
            const std::uint64_t step = position - SeedPixelCount + 1;
            if (step <= 1000) {
                ASSERT_EQ(hex(colour, 6), hex(chosen[step], 6)) << "step " << step;
            }
        }
        EXPECT_EQ(generation.counters.randomChoices, reference.number("randomChoices"));
        EXPECT_EQ(generation.counters.acceptedChoices, reference.number("acceptedChoices"));
        EXPECT_EQ(sides.drawn, reference.number("randCalls"));
        EXPECT_EQ(generation.engine.state, reference.number("engineStateAtEnd"));
        EXPECT_EQ(hex(listDigest(generation.colourList, false), 16), hex(reference.number("paintOrderFnv1a64"), 16));
        EXPECT_EQ(hex(fnv1a64(generation.canvas.bytes), 16), hex(reference.number("canvasFnv1a64"), 16));
    }
}

} // namespace
} // namespace huespiral
