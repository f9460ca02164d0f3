// Whole runs under a scripted clock: the console text byte for byte, the
// snapshot files, and a run without an images folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "colour/colour_list.h"
#include "colour/palette.h"
#include "image/bmp.h"
#include "picture_support.h"
#include "placement/generation.h"
#include "run/run.h"
#include "run/snapshots.h"
#include "test_support.h"

namespace huespiral {
namespace {

namespace fs = std::filesystem;

// Stands for both the start of the run and the starting point of the progress clock. Tests give
// the other readings as offsets from it, so a step that reads StartTime itself means that no time
// has passed.
constexpr std::int64_t StartTime = 1'700'000'000'000'000'000; // ns
// High bits as a real reading has them; the engine sees only the low 32 bits, 42.
constexpr std::int64_t Seed42Reading = (std::int64_t{0x17A3'5C00} << 32) + 42;
constexpr std::int64_t Second = 1'000'000'000; // ns

// What one run left behind. The status starts at -1, which no test expects, and clockReads counts
// calls to the clock, including any beyond the scripted list.
struct RunResult {
    int status = -1;
    std::string console;
    std::string errors;
    std::size_t clockReads = 0;
};

// readings: the start time, the seed reading, startProgress, one per step,
// then the end time.
RunResult runWithReadings(ImageSize size, const std::vector<std::int64_t>& readings) {
    // The streams and the call counter are declared before the RunIo because its clock captures
    // them by reference and the run writes into them.
    std::ostringstream console;
    std::ostringstream errors;
    std::size_t calls = 0;
    RunIo io{[&] {
                 const std::size_t call = calls++;
                 // A run that asks for too many readings fails the test but gets the last reading
                 // again, so it can go on to its end instead of indexing past the vector. This
                 // needs at least one reading in the list, even for a run that should read none.
                 if (call >= readings.size()) {
                     ADD_FAILURE() << "clock read more than " << readings.size() << " times";
                     return readings.back();
                 }
                 return readings[call];
             },
             console, errors};
    RunResult result;
    result.status = runPainting(size, io, unseededRandSource());
    result.console = console.str();
    result.errors = errors.str();
    result.clockReads = calls;
    return result;
}

// The run's readings with step `s` reading stepReading(s).
std::vector<std::int64_t> clockReadings(ImageSize size, std::int64_t seedReading,
                                        const std::function<std::int64_t(std::uint32_t)>& stepReading,
                                        std::int64_t elapsed) {
    // The seed pixels are placed without a clock reading of their own, so only the remaining
    // pixels count as steps: 16 x 16 gives 256 - 100 = 156 steps.
    const std::uint32_t steps = pixelCount(size) - SeedPixelCount;
    std::vector<std::int64_t> readings{StartTime, seedReading, StartTime};
    // Three readings come before the steps and one after them, hence the 4. The count is widened
    // first so that the sum is made in std::size_t.
    readings.reserve(std::size_t{steps} + 4);
    for (std::uint32_t step = 0; step < steps; ++step) {
        readings.push_back(stepReading(step));
    }
    readings.push_back(StartTime + elapsed);
    return readings;
}

// With every step reading StartTime no second ever passes, so the only progress line is that of
// the last step. The elapsed time shows in the closing line alone.
std::vector<std::int64_t> steadyClock(ImageSize size, std::int64_t seedReading, std::int64_t elapsed) {
    return clockReadings(
        size, seedReading, [](std::uint32_t) { return StartTime; }, elapsed);
}

std::string consoleTail(const std::string& seconds) { return "\nTime taken: " + seconds + " seconds\n"; }

// The counters after each number of completed steps, from a placement of
// the same seed outside the run.
std::vector<RunCounters> countersAfterSteps(ImageSize size, std::uint32_t seedValue) {
    // The result starts with the all-zero counters, so entry n holds the state after n completed
    // steps and has one entry more than there are steps: 157 for 16 x 16. That makes entry n the
    // one progressLine needs for the step with index n.
    Generation generation = preparedGeneration(size, seedValue);
    RunCounters counters;
    std::vector<RunCounters> after{counters};
    placeSteps(
        generation, SeedPixelCount, pixelCount(size), [&](std::size_t) { ++counters.stepNumber; },
        [&](const PlacedPixel& placed) {
            countChoice(counters, placed.kind);
            after.push_back(counters);
        });
    return after;
}

// The progress line of the step that begins after `step` completed steps.
std::string progressLine(ImageSize size, std::uint32_t step, const RunCounters& completed) {
    // The step being begun is counted in, so the first line divides by 1 and not by 0. The
    // percentage at the front leaves the seeds out but divides by all pixels, so the last line of
    // a small picture stays well below 100: 155 of 256 gives 60.5%.
    const std::uint32_t begun = step + 1;
    char line[128];
    std::snprintf(line, sizeof line, "%.1f%%  %.1f%% randomed  %.1f%% acceptable\n",
                  step * 100.0 / size.width / size.height, completed.randomChoices * 100.0 / begun,
                  completed.acceptedChoices * 100.0 / (begun - completed.randomChoices));
    return line;
}

// snapshotFileName gives a path with the folder in it, while folderEntries gives bare names, so
// the folder is stripped before the two are compared.
std::set<std::string> snapshotNames(std::uint32_t count) {
    std::set<std::string> names;
    for (std::uint32_t number = 0; number < count; ++number) {
        names.insert(fs::path(snapshotFileName(number)).filename().string());
    }
    return names;
}

// The console of the 512 x 512 run of seed 42 under a clock that never moves
// between steps and ends 1.234567 s after the start: the last line alone.
std::string fullSizeSeed42Console() {
    const ReferenceFile reference = readReference("seed-42.txt");
    // Only the two recorded choice counts matter here; progressLine does not read the fields set
    // to 0.
    const RunCounters completed{0, static_cast<std::uint32_t>(reference.number("randomChoices")),
                                static_cast<std::uint32_t>(reference.number("acceptedChoices")), 0};
    // Ties the literal line to the recorded counts, so a changed reference file shows up here and
    // not as a puzzling console difference. The first value is 262,043 of 262,144, or 99.96%,
    // which prints as 100.0%.
    EXPECT_EQ(progressLine(FullSize, FullPixels - SeedPixelCount - 1, completed),
              "100.0%  0.0% randomed  20.8% acceptable\n");
    return consoleHeader(FullSize, 64, 0) + "100.0%  0.0% randomed  20.8% acceptable\n" + consoleTail("1.2");
}

TEST(FullRun, WritesTenSnapshotsAndTheFinishedPicture) {
    TemporaryWorkingFolder folder;
    fs::create_directory("images");
    const RunResult run = runWithReadings(FullSize, steadyClock(FullSize, Seed42Reading, 1'234'567'000));

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, fullSizeSeed42Console());
    EXPECT_EQ(run.errors, "");
    // 262,044 steps and four more readings. The helper reports only surplus reads, so this is what
    // catches a step that skipped the clock.
    EXPECT_EQ(run.clockReads, FullPixels - SeedPixelCount + 4u);
    ASSERT_EQ(folderEntries("images"), snapshotNames(10));

    // The expected header comes from encoding a black picture of the same size, which holds as
    // long as the header depends on the size and not on the pixels.
    const std::vector<std::uint8_t> blankFile = encodeBmp(std::vector<std::uint8_t>(FullPixels * 3, 0), 512, 512);
    const std::vector<std::uint8_t> header(blankFile.begin(), blankFile.begin() + BmpHeaderSize);
    std::vector<std::vector<std::uint8_t>> canvases;
    for (std::uint32_t number = 0; number < 10; ++number) {
        SCOPED_TRACE(snapshotFileName(number));
        const std::vector<std::uint8_t> file = readFileBytes(snapshotFileName(number));
        // Has to stop the test on a mismatch, because the header range and canvasOfBmp below rely
        // on a file of full length.
        ASSERT_EQ(file.size(), bmpFileSize(512, 512));
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + BmpHeaderSize), header);
        canvases.push_back(canvasOfBmp(file));
    }

    const std::vector<std::uint8_t>& finished = canvases[9];
    EXPECT_EQ(hex(fnv1a64(finished), 16), hex(readReference("seed-42.txt").number("canvasFnv1a64"), 16));
    // Every byte of the finished picture, whichever channel it belongs to, must be one of the 64
    // levels. Offenders are counted so that a bad picture gives one failure and not thousands.
    const std::vector<std::uint32_t> levels = channelLevels(64);
    const std::set<std::uint32_t> levelSet(levels.begin(), levels.end());
    std::size_t offPalette = 0;
    for (const std::uint8_t byte : finished) {
        offPalette += levelSet.count(byte) == 0 ? 1u : 0u;
    }
    EXPECT_EQ(offPalette, 0u);
    EXPECT_EQ(distinctColours(finished), FullPixels); // all 64^3 colours, each once

    // Each in-loop snapshot: the seeds and the steps before it, as finally painted.
    const std::uint32_t dueAt[9] = {26'215, 52'429, 78'644, 104'858, 131'073, 157'287, 183'501, 209'716, 235'930};
    // The entries of dueAt are the first whole numbers above one tenth, two tenths and so on of
    // 262,144. The fifth shows that the bound is strict: half is exactly 131,072, and the entry is
    // 131,073.
    for (std::uint32_t number = 0; number < 9; ++number) {
        SCOPED_TRACE(snapshotFileName(number));
        std::uint32_t painted = 0;
        std::uint32_t differing = 0;
        for (std::size_t at = 0; at < finished.size(); at += 3) {
            const std::uint8_t* pixel = &canvases[number][at];
            if (pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0) {
                ++painted;
                // A pixel already painted in an early snapshot must have its final colour, since
                // no later step may repaint it. Empty pixels are left out of the comparison.
                differing += std::equal(pixel, pixel + 3, &finished[at]) ? 0u : 1u;
            }
        }
        EXPECT_EQ(differing, 0u);
        // Black, once painted, still reads as empty.
        EXPECT_LE(painted, SeedPixelCount + dueAt[number]);
        // One pixel of slack is enough because the finished picture holds each colour once, so at
        // most one painted pixel is black. Snapshot 0 must therefore show 26,314 or 26,315 painted
        // pixels.
        EXPECT_GE(painted, SeedPixelCount + dueAt[number] - 1);
    }
}

// Nothing named images: no pictures were asked for, so none is missing.
TEST(FullRun, WithoutImagesFolderSameConsoleNoFilesNoErrors) {
    TemporaryWorkingFolder folder;
    const RunResult run = runWithReadings(FullSize, steadyClock(FullSize, Seed42Reading, 1'234'567'000));

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, fullSizeSeed42Console());
    // The run must not create the missing folder either, so the working folder stays empty.
    EXPECT_TRUE(folderEntries(".").empty());
    EXPECT_EQ(run.errors, "");
}

// Runs one seed under different step clocks and builds the expected console from counters worked
// out apart from the run. A line is due once a full 1,000,000,000 ns have passed since the last
// one, and the last step prints in any case.
TEST(RunConsole, ProgressLinesFollowTheClock) {
    // Changes must be listed in rising order of fromStep, because the last one that applies to a
    // step decides its reading.
    struct Change {
        std::uint32_t fromStep;
        std::int64_t sinceStart; // ns; the steps from here on read StartTime + this
    };
    struct Case {
        const char* name;
        // In the case of the clock set back, step 10 prints at 1.5 s and that time stays the mark
        // while the clock is behind it. Step 40 reads 2.4 s, only 0.9 s later, and prints nothing;
        // step 41 reads 2.5 s and prints.
        std::vector<Change> changes;
        std::vector<std::uint32_t> linesAt; // steps, counted from 0, that print a line
    };
    // 16 x 16: 156 steps, the last (step 155) at position 255.
    const Case cases[] = {
        {"clock standing still: only the last step", {}, {155}},
        {"a second passed at the first step", {{0, Second}}, {0, 155}},
        {"exactly 999,999,999 ns is not more than a second", {{0, Second - 1}}, {155}},
        {"spacing counts from the last line", {{20, Second}, {60, 2 * Second - 1}, {61, 2 * Second}}, {20, 61, 155}},
        {"a step lasting seconds gives one line", {{30, 5 * Second}}, {30, 155}},
        {"clock set back: nothing until a second has passed again",
         {{10, 3 * Second / 2}, {11, -3 * Second}, {40, 12 * Second / 5}, {41, 5 * Second / 2}},
         {10, 41, 155}},
        {"clock behind to the end: the last step still prints", {{5, -10 * Second}}, {155}},
        {"last step prints right after another line", {{154, Second}}, {154, 155}},
    };
    const ImageSize size{16, 16};
    // Differs from the start time in its low 32 bits, so a run that took its seed from the wrong
    // reading would place with another seed than the counters below.
    const std::int64_t seedReading = StartTime + 1000;
    const std::vector<RunCounters> counters = countersAfterSteps(size, static_cast<std::uint32_t>(seedReading));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingFolder folder;
        fs::create_directory("images");
        const auto stepReading = [&](std::uint32_t step) {
            std::int64_t reading = StartTime;
            for (const Change& change : c.changes) {
                if (step >= change.fromStep) {
                    reading = StartTime + change.sinceStart;
                }
            }
            return reading;
        };
        const RunResult run = runWithReadings(size, clockReadings(size, seedReading, stepReading, 0));

        // Seven levels per channel are the fewest that give 256 colours: 6^3 is 216 and 7^3 is
        // 343, which leaves 87 extra.
        std::string expected = consoleHeader(size, 7, 87);
        for (const std::uint32_t step : c.linesAt) {
            // The counters are those before the step makes its own choice, as the line is printed
            // when the step begins.
            expected += progressLine(size, step, counters[step]);
        }
        expected += consoleTail("0.0");
        EXPECT_EQ(run.console, expected);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.clockReads, 156u + 4u);
    }
}

// Step 0 reads three seconds after the start and so prints before any choice has been counted.
// Both ratios then have a numerator of 0 and must come out as 0.0. Only the beginning of the
// console is compared.
TEST(RunConsole, FirstStepLineShowsZerosForAllThreeValues) {
    TemporaryWorkingFolder folder;
    fs::create_directory("images");
    const ImageSize size{16, 16};
    const RunResult run =
        runWithReadings(size, clockReadings(
                                  size, StartTime, [](std::uint32_t) { return StartTime + 3 * Second; }, 3 * Second));
    const std::string head = consoleHeader(size, 7, 87) + "0.0%  0.0% randomed  0.0% acceptable\n";
    EXPECT_EQ(run.console.substr(0, head.size()), head);
}

// The cut comes before the rounding and can change the digit: 0.259 s becomes 25 hundredths, then
// 0.25, then 0.2, where rounding directly would give 0.3.
TEST(RunConsole, TimeTakenCutToHundredthsThenRoundedToTenths) {
    struct Case {
        const char* name;
        std::int64_t elapsed; // ns
        const char* seconds;
    };
    // The printed value is (elapsed / 10^7) / 100.0, rounded by the stream to
    // one digit; an exact binary tie goes to the even digit.
    const Case cases[] = {
        {"0.99 s", 990'000'000, "1.0"},
        {"0.999999 s cut to 0.99", 999'999'000, "1.0"},
        {"1.04 s", 1'040'000'000, "1.0"},
        {"1.05 s: the double lies just above 1.05", 1'050'000'000, "1.1"},
        {"1.059999 s cut to 1.05", 1'059'999'000, "1.1"},
        {"0.359999 s cut to 0.35, whose double lies just below", 359'999'000, "0.3"},
        {"0.259 s cut to 0.25, an exact tie", 259'000'000, "0.2"},
        {"9.999 ms cut to nothing", 9'999'000, "0.0"},
        {"61.999 s cut to 61.99", 61'999'000'000, "62.0"},
    };
    const ImageSize size{16, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingFolder folder;
        fs::create_directory("images");
        const RunResult run = runWithReadings(size, steadyClock(size, StartTime, c.elapsed));
        const std::string tail = consoleTail(c.seconds);
        // Keeps the subtraction below from wrapping when the console is shorter than the expected
        // tail.
        ASSERT_GE(run.console.size(), tail.size());
        EXPECT_EQ(run.console.substr(run.console.size() - tail.size()), tail);
    }
}

TEST(RunConsole, HeaderAndFinishedPictureForOtherSizes) {
    struct Case {
        const char* name;
        ImageSize size;
        std::uint32_t channelSize;
        std::uint32_t extraColours;
    };
    // The extra colours are the cube of the channel size less the pixels: 20 x 13 gives 343 - 260
    // = 83, 11 x 10 gives 125 - 110 = 15, and 64 x 64 uses up 16^3 exactly.
    const Case cases[] = {
        {"16 x 16", {16, 16}, 7, 87},
        {"64 x 64", {64, 64}, 16, 0},
        {"20 x 13", {20, 13}, 7, 83},
        {"11 x 10: ten steps", {11, 10}, 5, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingFolder folder;
        fs::create_directory("images");
        const std::int64_t seedReading = StartTime + 7000;
        const RunResult run = runWithReadings(c.size, steadyClock(c.size, seedReading, 0));
        const std::uint32_t lastStep = pixelCount(c.size) - SeedPixelCount - 1;
        const RunCounters last = countersAfterSteps(c.size, static_cast<std::uint32_t>(seedReading))[lastStep];

        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, consoleHeader(c.size, c.channelSize, c.extraColours) +
                                   progressLine(c.size, lastStep, last) + consoleTail("0.0"));
        EXPECT_EQ(run.errors, "");

        // Snapshots numbered from 00 without gaps; the last holds the finished
        // picture, every pixel a different colour.
        const std::set<std::string> names = folderEntries("images");
        ASSERT_FALSE(names.empty());
        // The number of snapshots is not fixed for these sizes, only that the names run on from
        // 00. The highest number is then the count less one, which picks out the finished picture
        // below.
        ASSERT_EQ(names, snapshotNames(static_cast<std::uint32_t>(names.size())));
        const std::vector<std::uint8_t> file =
            readFileBytes(snapshotFileName(static_cast<std::uint32_t>(names.size() - 1)));
        ASSERT_EQ(file.size(), bmpFileSize(c.size.width, c.size.height));
        EXPECT_EQ(distinctColours(canvasOfBmp(file)), pixelCount(c.size));
    }
}

TEST(RunConsole, ClockReadingsAtTheLimitsOfItsRange) {
    // Readings at both ends of the signed 64-bit range: the differences
    // exceed it, and neither the spacing of the lines nor the time taken
    // overflows (the sanitizer build would stop at a signed overflow).
    constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();
    const ImageSize size{16, 16};
    TemporaryWorkingFolder folder;
    fs::create_directory("images");
    // The start and the progress clock begin at the lowest value, while the seed reading stays an
    // ordinary one, so the counters can be worked out as in the other tests.
    std::vector<std::int64_t> readings{Lowest, StartTime, Lowest};
    for (std::uint32_t step = 0; step < 156; ++step) {
        // Step 0 jumps the whole range ahead and prints. Steps 1 to 79 stand still, and from step
        // 80 the clock lies far behind the last line, which must not pass for elapsed time, so
        // only step 155 prints again.
        readings.push_back(step < 80 ? Highest : Lowest); // forward past the limit, then set back across it
    }
    readings.push_back(Highest);
    const RunResult run = runWithReadings(size, readings);

    const std::vector<RunCounters> counters = countersAfterSteps(size, static_cast<std::uint32_t>(StartTime));
    // The time taken is 2^64 - 1 ns, or 18446744073.709... s, cut to 18446744073.70 before
    // rounding.
    EXPECT_EQ(run.console, consoleHeader(size, 7, 87) + progressLine(size, 0, counters[0]) +
                               progressLine(size, 155, counters[155]) + consoleTail("18446744073.7"));
    EXPECT_EQ(run.status, 0);
}

TEST(RunClock, TheProgramsClockIsTheSystemClockInWholeMicroseconds) {
    // Each reading lies between two of std::chrono's, cut to microseconds
    // as the run's clock is: a wrong unit or a lost second would fall
    // outside them.
    using namespace std::chrono;
    // Cut to microseconds like the clock under test; an uncut earlier reading could exceed the cut
    // one taken just after it. The comparison also needs the system clock not to be set back
    // between the three readings.
    auto chronoReading = [] {
        return std::int64_t{time_point_cast<microseconds>(system_clock::now()).time_since_epoch().count()} * 1000;
    };
    for (int reading = 0; reading < 1000; ++reading) {
        const std::int64_t before = chronoReading();
        const std::int64_t now = SystemClock{}();
        const std::int64_t after = chronoReading();
        ASSERT_EQ(now % 1000, 0);
        ASSERT_LE(before, now);
        ASSERT_LE(now, after);
    }
}

TEST(RunConsole, UnsupportedSizeRefusedBeforeAnyOutput) {
    TemporaryWorkingFolder folder;
    fs::create_directory("images");
    // 10 x 10 has exactly as many pixels as there are seeds, so no step would remain. The single
    // reading is there so that an unwanted clock read still gets a value and shows in clockReads.
    const RunResult run = runWithReadings(ImageSize{10, 10}, {StartTime});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, "");
    EXPECT_NE(run.errors, "");
    EXPECT_EQ(run.clockReads, 0u);
    EXPECT_TRUE(folderEntries("images").empty());
}

} // namespace
} // namespace huespiral
