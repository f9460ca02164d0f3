// Finding the seed a picture was painted from, and painting it again: on
// snapshots and finished pictures in both formats, at sizes with and without
// extra colours, with rejected draws in the seed pass; and the pictures no
// seed explains. Through huespiral-check --origin as users run it, too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "image/bmp.h"
#include "origin/picture_origin.h"
#include "origin/seed_pass.h"
#include "picture/picture_check.h"
#include "picture_support.h"
#include "placement/generation.h"
#include "process_runner.h"
#include "random/min_std.h"
#include "run/snapshots.h"
#include "test_support.h"

namespace huespiral {
namespace {

constexpr std::uint32_t Modulus = MinStdModulus;

// The canvas of seedValue at `size` after `steps` placement steps (all of
// them where steps is larger), in reading order as a picture file gives it.
Bytes paintedPixels(ImageSize size, std::uint32_t seedValue, std::size_t steps) {
    Generation generation = preparedGeneration(size, seedValue);
    const std::size_t end = std::min<std::size_t>(generation.pixelOrder.size(), SeedPixelCount + steps);
    placeSteps(generation, SeedPixelCount, end);
    return flipRows(generation.canvas.bytes, size.width, size.height);
}

// The pixels as a BMP or PNG file would hold them, read back.
DecodedPicture throughFile(const Bytes& pixels, ImageSize size, bool png) {
    // The BMP writer takes the Canvas's rows, the bottom one first.
    const Bytes file = png ? pngOf(size.width, size.height, 2, 8, pixels)
                           : encodeBmp(flipRows(pixels, size.width, size.height), size.width, size.height);
    DecodedPictureResult read = decodePicture(file);
    EXPECT_TRUE(read.read) << read.error;
    return std::move(read.image);
}

// The seed whose engine, after the visiting keys of `size`, is in `state`.
std::uint32_t seedBeforeSeedPass(std::uint32_t state, ImageSize size) {
    return jumpState(state, -static_cast<std::int64_t>(keyDrawSteps(size)));
}

TEST(Origin, SeedValuesEqualModuloTheModulusAndTheOneAClockGives) {
    struct Case {
        std::uint32_t state;
        std::vector<std::uint32_t> values;
        std::uint32_t clockLike;
    };
    const Case cases[] = {
        // Remainders 0 and 1 both seed the state 1; 0 is a clock's.
        {1, {0, 1, Modulus, Modulus + 1, 2 * Modulus, 2 * Modulus + 1}, 0},
        {1174103376, {1174103376, 1174103376 + Modulus}, 1174103376}, // a multiple of 8 itself
        {9, {9, 9 + Modulus}, 9 + Modulus},                           // 9 + (2^31 - 1) is 2^31 + 8
        {11, {11, 11 + Modulus}, 11},                                 // neither: the smallest
        {2147483646, {2147483646, 4294967293}, 2147483646},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(seedValuesOf(c.state), c.values);
        EXPECT_EQ(clockLikeSeedValue(c.state), c.clockLike);
        for (const std::uint32_t value : c.values) {
            MinStdEngine engine;
            seed(engine, value);
            EXPECT_EQ(engine.state, c.state) << value;
        }
    }
}

TEST(Origin, FindsTheSeedOfSnapshotsAndFinishedPicturesInBothFormats) {
    struct Case {
        const char* name;
        ImageSize size;
        std::uint32_t seedValue; // a multiple of 8, which is printed as it is
        std::size_t steps;       // placement steps painted
        bool png;
    };
    const Case cases[] = {
        {"64 x 48 without placement, BMP", {64, 48}, 1174103376, 0, false},
        {"64 x 48 snapshot, PNG", {64, 48}, 1174103376, 307, true},
        {"64 x 48 finished, BMP", {64, 48}, 8, 1u << 20, false},
        {"101 x 77, extra colours, snapshot, BMP", {101, 77}, 4000000000, 777, false},
        {"101 x 77 finished, PNG", {101, 77}, 4000000000, 1u << 20, true},
        {"1 x 101, one step", {1, 101}, 24, 1, false},
        {"11 x 13 finished", {11, 13}, 2147483656u, 1u << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedPicture picture = throughFile(paintedPixels(c.size, c.seedValue, c.steps), c.size, c.png);
        const std::optional<PictureOrigin> origin = findPictureOrigin(picture.pixels, c.size);
        ASSERT_TRUE(origin.has_value());
        EXPECT_EQ(origin->seedValue, c.seedValue);
        const std::uint64_t pixels = pixelCount(c.size);
        EXPECT_EQ(origin->paintedPixels, std::min<std::uint64_t>(pixels, SeedPixelCount + c.steps));
        // A snapshot of fewer steps is held to all of them.
        EXPECT_EQ(origin->comparedSteps, std::min<std::uint64_t>({ComparedSteps, c.steps, pixels - SeedPixelCount}));
        EXPECT_EQ(seedOfPicture(picture.pixels, c.size), c.seedValue);
        EXPECT_EQ(replayAndCompare(picture.pixels, c.size, origin->seedValue).differing, 0u);
    }
}

TEST(Origin, ASeedAndItsEqualsModuloTheModulusGiveTheClockLikeOne) {
    const ImageSize size{64, 48};
    // 9 and 9 + (2^31 - 1) paint the same; only the second is a clock's.
    for (const std::uint32_t painted : {9u, 9u + Modulus}) {
        SCOPED_TRACE(painted);
        const Bytes pixels = paintedPixels(size, painted, 200);
        EXPECT_EQ(seedOfPicture(pixels, size), 9u + Modulus);
    }
}

// A state after the visiting keys whose seed pass draws again: `rejected`
// tells which draw of seed 0, the output it rejects is chosen from the
// rejected range and the state stepped back to it.
TEST(Origin, FindsSeedsWhoseFirstDrawsAreDrawnAgain) {
    const ImageSize size{64, 48};                   // 3,072 pixels, 3,375 colours
    const std::uint32_t pixelLimit = 3072 * 699050; // accepted pixel draws: outputs 1 to this
    const std::uint32_t colourLimit = 3375 * 636291;
    struct Case {
        const char* name;
        std::uint32_t stateBeforeSeeds;
    };
    // The colour draw's rejected output must follow an accepted pixel draw.
    std::uint32_t rejectedColour = colourLimit + 1;
    while (jumpState(rejectedColour, -1) > pixelLimit) {
        ++rejectedColour;
    }
    const Case cases[] = {
        {"seed 0's pixel draw", jumpState(pixelLimit + 1000, -1)},
        {"seed 0's pixel draw twice", jumpState(pixelLimit + 1000, -2)},
        {"seed 0's colour draw", jumpState(rejectedColour, -2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t seedValue = clockLikeSeedValue(seedBeforeSeedPass(c.stateBeforeSeeds, size));
        Generation generation = preparedGeneration(size, seedValue);
        placeSteps(generation, SeedPixelCount, SeedPixelCount + 300);
        const Bytes pixels = flipRows(generation.canvas.bytes, size.width, size.height);
        EXPECT_EQ(seedOfPicture(pixels, size), seedValue);
        EXPECT_EQ(replayAndCompare(pixels, size, seedValue).differing, 0u);
    }
    // A state whose first output is rejected and the one that output is
    // make the same seed pass: both are found, and the placement picks.
    const std::uint32_t truth = seedBeforeSeedPass(jumpState(pixelLimit + 1000, -1), size);
    const Bytes pixels = paintedPixels(size, clockLikeSeedValue(truth), 300);
    const std::vector<SeedPassOrigin> origins = findSeedPassOrigins(pixels, size);
    ASSERT_EQ(origins.size(), 2u);
    EXPECT_EQ(origins[0].seededState, seedBeforeSeedPass(pixelLimit + 1000, size));
    EXPECT_EQ(origins[1].seededState, truth);
}

TEST(Origin, CountsABlackSeedAsPainted) {
    // Seed 0 black at pixel 5: the output that draws pixel 5, then one that
    // draws colour 0.
    const ImageSize size{64, 48};
    const std::uint32_t x = 5 * 699050 + 1;
    std::uint32_t stateBeforeSeeds = 0;
    for (std::uint32_t first = x;; first += 1) {
        const std::uint32_t y = jumpState(first, 1);
        if (y <= 636291) {
            stateBeforeSeeds = jumpState(first, -1);
            break;
        }
    }
    const std::uint32_t seedValue = clockLikeSeedValue(seedBeforeSeedPass(stateBeforeSeeds, size));
    const Generation seeds = preparedGeneration(size, seedValue);
    ASSERT_EQ(seeds.pixelOrder.values[0], 5u);
    ASSERT_EQ(seeds.colourList[0], 0u);
    const Bytes pixels = paintedPixels(size, seedValue, 50);
    ASSERT_EQ(distinctColours(pixels), 150u); // black among them, at 3,022 pixels
    const std::optional<PictureOrigin> origin = findPictureOrigin(pixels, size);
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->seedValue, seedValue);
    EXPECT_EQ(origin->paintedPixels, 150u);
}

TEST(Origin, RefusesPicturesNoSeedExplains) {
    const ImageSize size{64, 48};
    const Bytes painted = paintedPixels(size, 1174103376, 1u << 20);
    Generation seeds = preparedGeneration(size, 1174103376);
    // Two seed pixels' colours exchanged: the picture still passes the check.
    Bytes shuffled = painted;
    const auto offset = [&](std::uint32_t pixel) { return readingOffset(size, pixel); };
    for (std::size_t channel = 0; channel < 3; ++channel) {
        std::swap(shuffled[offset(seeds.pixelOrder.values[3]) + channel],
                  shuffled[offset(seeds.pixelOrder.values[60]) + channel]);
    }
    // The first column cut off: 63 x 48.
    Bytes cropped;
    for (std::uint32_t row = 0; row < size.height; ++row) {
        const auto from = painted.begin() + static_cast<std::ptrdiff_t>((row * size.width + 1) * 3);
        cropped.insert(cropped.end(), from, from + 63 * 3);
    }
    const std::vector<PackedColour> palette = paletteColours(pixelCount(size));
    const DecodedPicture handMade = pictureOf(size.width, size.height, palette);
    struct Case {
        const char* name;
        Bytes pixels;
        ImageSize size;
        std::string refusal;
    };
    const std::string noSeed = "no seed paints its 100 seed pixels";
    const Case cases[] = {
        {"every colour in build order", handMade.pixels, size, noSeed},
        {"two seeds exchanged", shuffled, size, noSeed},
        {"cropped", cropped, {63, 48}, noSeed},
        {"all black", Bytes(std::size_t{pixelCount(size)} * 3, 0), size, noSeed},
        {"too small to paint", Bytes(100 * 3, 0), {10, 10}, "huespiral paints no picture of 100 pixels or fewer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(findSeedPassOrigins(c.pixels, c.size).empty());
        const OriginSearch search = searchPictureOrigin(c.pixels, c.size);
        EXPECT_FALSE(search.origin.has_value());
        EXPECT_EQ(search.refusal, c.refusal);
    }
    EXPECT_TRUE(checkPicture(DecodedPicture{size.width, size.height, shuffled, {}}).passes);
}

// The seed pass draws from the pixel count alone: a picture's stored rows
// under a header of another width and height, or its other pixels moved,
// keep every seed pixel where that seed paints it. The first steps, painted
// at the picture's own size, tell them apart.
TEST(Origin, ReLaidAndShuffledPicturesAreNotNamedFromTheirSeedPixels) {
    const std::uint32_t seedValue = 1174103376;
    struct Case {
        const char* name;
        ImageSize painted;
        std::size_t steps;
        ImageSize shown; // the size the picture claims
        bool moved;      // its other pixels moved one place on
    };
    const Case cases[] = {
        {"700 x 300 as 300 x 700", {700, 300}, 1u << 20, {300, 700}, false},
        {"1 x 5000 as 5000 x 1", {1, 5000}, 1u << 20, {5000, 1}, false},
        {"a snapshot of 64 x 48 as 48 x 64", {64, 48}, 400, {48, 64}, false},
        {"64 x 48, the other pixels moved", {64, 48}, 1u << 20, {64, 48}, true},
        {"a snapshot of 64 x 48, the other pixels moved", {64, 48}, 400, {64, 48}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes painted = paintedPixels(c.painted, seedValue, c.steps);
        ASSERT_EQ(seedOfPicture(painted, c.painted), seedValue);
        const Bytes pixels =
            c.moved ? otherPixelsMovedOn(painted, c.painted, seedValue) : relaidPixels(painted, c.painted, c.shown);
        EXPECT_FALSE(findSeedPassOrigins(pixels, c.shown).empty());
        const OriginSearch search = searchPictureOrigin(pixels, c.shown);
        EXPECT_FALSE(search.origin.has_value());
        const std::string expected = "the seed pixels match seed 1174103376, but step ";
        EXPECT_EQ(search.refusal.substr(0, expected.size()), expected) << search.refusal;
        EXPECT_NE(search.refusal.find(" where the picture shows rgb("), std::string::npos) << search.refusal;
    }
}

// The first ComparedSteps steps are held to the picture, step by step; a
// pixel painted later differs only in the replay.
TEST(Origin, TheFirstStepsAreComparedAndTheOneThatDiffersIsNamed) {
    const ImageSize size{64, 48};
    const std::uint32_t seedValue = 1174103376;
    const Bytes painted = paintedPixels(size, seedValue, 1u << 20);
    const Generation seeds = preparedGeneration(size, seedValue);
    // The colours of two steps' pixels exchanged: every colour still once.
    const auto exchanged = [&](std::size_t step, std::size_t other) {
        Bytes pixels = painted;
        const std::size_t at = readingOffset(size, seeds.pixelOrder.values[SeedPixelCount + step - 1]);
        const std::size_t otherAt = readingOffset(size, seeds.pixelOrder.values[SeedPixelCount + other - 1]);
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(at),
                         pixels.begin() + static_cast<std::ptrdiff_t>(at + 3),
                         pixels.begin() + static_cast<std::ptrdiff_t>(otherAt));
        return pixels;
    };
    const auto rgb = [](const Bytes& pixels, std::size_t at) {
        return "rgb(" + std::to_string(pixels[at]) + ", " + std::to_string(pixels[at + 1]) + ", " +
               std::to_string(pixels[at + 2]) + ")";
    };

    const Bytes early = exchanged(501, 2001);
    const std::uint32_t pixel = seeds.pixelOrder.values[SeedPixelCount + 500];
    const std::size_t at = readingOffset(size, pixel);
    const OriginSearch refused = searchPictureOrigin(early, size);
    EXPECT_FALSE(refused.origin.has_value());
    EXPECT_EQ(refused.refusal, "the seed pixels match seed 1174103376, but step 501 paints " + rgb(painted, at) +
                                   " at column " + std::to_string(pixel % 64) + ", row " +
                                   std::to_string(47 - pixel / 64) + " where the picture shows " + rgb(early, at));

    // Step 1001 lies beyond the steps compared: found, and the replay differs.
    const Bytes late = exchanged(ComparedSteps + 1, 2001);
    const std::optional<PictureOrigin> found = findPictureOrigin(late, size);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->seedValue, seedValue);
    EXPECT_EQ(found->comparedSteps, ComparedSteps);
    EXPECT_EQ(replayAndCompare(late, size, seedValue).differing, 2u);
    EXPECT_FALSE(originVerdict("late.bmp", {late, size, false}, true).passes);
}

TEST(Origin, ReplayCountsTheDifferingPixelsAndNamesTheFirst) {
    const ImageSize size{64, 48};
    Bytes pixels = paintedPixels(size, 1174103376, 1u << 20);
    // Column 10 of the top row and column 3 of the one below: the first in
    // reading order is the top one, though the Canvas keeps it last.
    for (const std::size_t at : {std::size_t{10} * 3, std::size_t{64 + 3} * 3}) {
        pixels[at] ^= 0x80;
    }
    ASSERT_EQ(seedOfPicture(pixels, size), 1174103376u);
    const ReplayComparison comparison = replayAndCompare(pixels, size, 1174103376);
    EXPECT_EQ(comparison.differing, 2u);
    EXPECT_EQ(comparison.firstColumn, 10u);
    EXPECT_EQ(comparison.firstRow, 0u);
    EXPECT_EQ(comparison.shown[0], pixels[30]);
    EXPECT_EQ(comparison.repainted[0], pixels[30] ^ 0x80);
}

// "painted by huespiral" only where the replay found every pixel the same;
// without it the line says how much was compared.
TEST(Origin, VerdictLinesSayWhatWasComparedAndWhatTheReplayShows) {
    const ImageSize size{64, 48};
    const Bytes painted = paintedPixels(size, 1174103376, 1u << 20);
    Bytes changed = painted;
    for (const std::size_t at : {std::size_t{10} * 3, std::size_t{64 + 3} * 3}) {
        changed[at] ^= 0x80;
    }
    const DecodedPicture handMade = pictureOf(size.width, size.height, paletteColours(pixelCount(size)));
    const std::string seedText = "seed 1174103376, 64 x 48, ";
    const std::string matched = "a.png: the seed pixels and the first 1000 steps match " + seedText;
    const std::string found = matched + "3072 of 3072 pixels painted; not replayed\n";
    const std::string refused = "a.png: not painted by huespiral: ";
    auto rgb = [](const Bytes& pixels, std::size_t at) {
        return "rgb(" + std::to_string(pixels[at]) + ", " + std::to_string(pixels[at + 1]) + ", " +
               std::to_string(pixels[at + 2]) + ")";
    };
    const Bytes seedsOnly = paintedPixels(size, 1174103376, 0);
    const Bytes oneStep = paintedPixels(size, 1174103376, 1);
    const Bytes snapshot = paintedPixels(size, 1174103376, 37);
    struct Case {
        const char* name;
        PicturePixels picture;
        bool replay;
        std::string lines;
        bool passes;
    };
    const Case cases[] = {
        {"found", {painted, size, false}, false, found, true},
        {"replayed",
         {painted, size, false},
         true,
         "a.png: painted by huespiral, " + seedText + "3072 of 3072 pixels painted; replayed: every pixel the same\n",
         true},
        {"two pixels changed",
         {changed, size, false},
         true,
         refused + "the seed pixels and the first 1000 steps match seed 1174103376, but replayed, 2 pixels differ, " +
             "the first at column 10, row 0: " + rgb(changed, 30) + " where the seed paints " + rgb(painted, 30) + "\n",
         false},
        {"two pixels changed far from the first steps, not replayed", {changed, size, false}, false, found, true},
        {"a snapshot of 37 steps",
         {snapshot, size, false},
         false,
         "a.png: the seed pixels and the first 37 steps match " + seedText +
             "137 of 3072 pixels painted; not replayed\n",
         true},
        {"a snapshot of one step",
         {oneStep, size, false},
         false,
         "a.png: the seed pixels and the first step match " + seedText + "101 of 3072 pixels painted; not replayed\n",
         true},
        {"the seeds alone",
         {seedsOnly, size, false},
         false,
         "a.png: the seed pixels match " + seedText + "100 of 3072 pixels painted; not replayed\n",
         true},
        {"the seeds alone, replayed",
         {seedsOnly, size, false},
         true,
         "a.png: painted by huespiral, " + seedText + "100 of 3072 pixels painted; replayed: every pixel the same\n",
         true},
        {"no seed explains it",
         {handMade.pixels, size, false},
         true,
         refused + "no seed paints its 100 seed pixels\n",
         false},
        // The same bytes, as the high bytes of 16-bit samples between levels.
        {"wide colours",
         {painted, size, true},
         true,
         refused + "some pixel has 16-bit samples between the palette's levels\n",
         false},
        {"more pixels than colours, not held",
         {{}, {4097, 4096}, false},
         true,
         refused + "huespiral paints no picture of more than 16777216 pixels\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OriginVerdict verdict = originVerdict("a.png", c.picture, c.replay);
        EXPECT_EQ(verdict.lines, c.lines);
        EXPECT_EQ(verdict.passes, c.passes);
    }
}

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string errors;
};

ProgramRun runCheck(const std::vector<std::string>& arguments) {
    ProcessPlan plan;
    plan.arguments = {HUESPIRAL_CHECK_PROGRAM};
    plan.arguments.insert(plan.arguments.end(), arguments.begin(), arguments.end());
    const ProcessResult result = runProcess(plan);
    EXPECT_TRUE(result.started) << result.setupFailure;
    return {result.exitCode(), result.out, result.err};
}

// A whole run of `size` in the working folder's images/, its clock read
// every microsecond from a known time: returns the seed it painted from.
std::uint32_t paintRun(ImageSize size) {
    std::filesystem::create_directory("images");
    const std::int64_t start = 1'700'000'000'000'000'000;
    std::int64_t now = start;
    std::ostringstream console;
    std::ostringstream errors;
    RunIo io{[&] { return now += 1000; }, console, errors};
    EXPECT_EQ(runPainting(size, io, unseededRandSource()), 0) << errors.str();
    return static_cast<std::uint32_t>(start + 2000); // the second reading's low 32 bits
}

TEST(OriginProgram, NamesTheSeedOfARunsSnapshotsAndReplaysThem) {
    TemporaryWorkingFolder folder;
    const std::uint32_t seedValue = paintRun(FullSize);
    const ProgramRun run = runCheck({"--origin", "--replay", "images/00.bmp", "images/09.bmp"});
    EXPECT_EQ(run.status, 0) << run.errors;
    const DecodedPictureResult first = decodePicture(readFileBytes("images/00.bmp"));
    ASSERT_TRUE(first.read);
    const std::uint64_t painted = paintedPixelCount(first.image.pixels, FullSize, false);
    const std::string seedText = ", seed " + std::to_string(seedValue) + ", 512 x 512, ";
    EXPECT_EQ(run.out, "images/00.bmp: painted by huespiral" + seedText + std::to_string(painted) +
                           " of 262144 pixels painted; replayed: every pixel the same\n"
                           "images/09.bmp: painted by huespiral" +
                           seedText + "262144 of 262144 pixels painted; replayed: every pixel the same\n");
    EXPECT_EQ(run.errors, "");
    // Snapshot 00 holds the seeds and the steps before a tenth of them is
    // passed, a black one among them unseen.
    const std::uint64_t steps = firstStepPast(0.1f, FullSize);
    EXPECT_GE(painted + 1, SeedPixelCount + steps);
    EXPECT_LE(painted, SeedPixelCount + steps);
}

TEST(OriginProgram, StatusesForPicturesNotPaintedUnreadableAndWrongCommandLines) {
    TemporaryWorkingFolder folder;
    const ImageSize size{64, 48};
    const std::uint32_t seedValue = paintRun(size);
    const DecodedPictureResult finished = decodePicture(readFileBytes("images/09.bmp"));
    ASSERT_TRUE(finished.read);
    Bytes changed = finished.image.pixels;
    changed[(std::size_t{47} * 64 + 63) * 3 + 1] ^= 0x40; // the bottom right pixel, green
    writeFileBytes("changed.bmp", encodeBmp(flipRows(changed, 64, 48), 64, 48));
    const std::vector<PackedColour> palette = paletteColours(pixelCount(size));
    const DecodedPicture handMade = pictureOf(64, 48, palette);
    writeFileBytes("hand-made.png", pngOf(64, 48, 2, 8, handMade.pixels));
    writeFileText("text.bmp", "not a picture");
    // The stored rows under a header of the other size, and the other pixels
    // moved: the seed pixels match, the first steps do not.
    const Bytes relaid = relaidPixels(finished.image.pixels, size, {48, 64});
    writeFileBytes("relaid.bmp", encodeBmp(flipRows(relaid, 48, 64), 48, 64));
    const Bytes moved = otherPixelsMovedOn(finished.image.pixels, size, seedValue);
    writeFileBytes("moved.png", pngOf(64, 48, 2, 8, moved));

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string errorsStart;
    };
    const std::string seedText = "seed " + std::to_string(seedValue);
    const std::string found = "images/09.bmp: the seed pixels and the first 1000 steps match " + seedText +
                              ", 64 x 48, 3072 of 3072 pixels painted; not replayed\n";
    const std::string replayed = "images/09.bmp: painted by huespiral, " + seedText +
                                 ", 64 x 48, 3072 of 3072 pixels painted; replayed: every pixel the same\n";
    const std::string notPainted = ": not painted by huespiral: ";
    const std::size_t at = (47 * 64 + 63) * 3;
    const Case cases[] = {
        {"found", {"--origin", "images/09.bmp"}, 0, found, ""},
        {"replayed", {"--origin", "--replay", "images/09.bmp"}, 0, replayed, ""},
        {"not painted",
         {"--origin", "hand-made.png", "images/09.bmp"},
         1,
         "hand-made.png" + notPainted + "no seed paints its 100 seed pixels\n" + found,
         ""},
        {"re-laid and moved",
         {"--origin", "--replay", "relaid.bmp", "moved.png"},
         1,
         "relaid.bmp" + notPainted + searchPictureOrigin(relaid, {48, 64}).refusal + "\nmoved.png" + notPainted +
             searchPictureOrigin(moved, size).refusal + "\n",
         ""},
        {"one pixel changed",
         {"--origin", "--replay", "changed.bmp"},
         1,
         "changed.bmp" + notPainted + "the seed pixels and the first 1000 steps match " + seedText +
             ", but replayed, 1 pixel differs, the first at column 63, row 47: rgb(" + std::to_string(changed[at]) +
             ", " + std::to_string(changed[at + 1]) + ", " + std::to_string(changed[at + 2]) +
             ") where the seed paints rgb(" + std::to_string(changed[at]) + ", " +
             std::to_string(changed[at + 1] ^ 0x40) + ", " + std::to_string(changed[at + 2]) + ")\n",
         ""},
        {"unreadable",
         {"--origin", "text.bmp", "missing.bmp", "images/09.bmp"},
         2,
         found,
         "huespiral-check: text.bmp: "},
        {"replay alone", {"--replay", "images/09.bmp"}, 2, "", "huespiral-check: --replay needs --origin\n"},
        {"with --unfinished",
         {"--origin", "--unfinished", "images/09.bmp"},
         2,
         "",
         "huespiral-check: --origin and --unfinished do not go together\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runCheck(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.errors.substr(0, c.errorsStart.size()), c.errorsStart) << run.errors;
        EXPECT_EQ(run.errors.empty(), c.errorsStart.empty()) << run.errors;
    }
}

} // namespace
} // namespace huespiral
