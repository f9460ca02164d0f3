// The progress line and the snapshot schedule, driven step by step with a
// scripted clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "run/progress.h"
#include "run/run.h"
#include "run/snapshots.h"
#include "test_support.h"

namespace huespiral {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t StartTime = 1'700'000'000'000'000'000; // ns, an ordinary wall-clock reading
// The seeds are not painted by steps, so the loop has 262,144 - 100 = 262,044 of them, numbered 0
// to 262,043.
constexpr std::uint32_t FullRunSteps = FullPixels - SeedPixelCount;

// Non-zero in every pixel, so a marked pixel never reads as empty.
PackedColour marker(std::uint32_t pixel) { return packColour(pixel % 255 + 1, (pixel >> 8) & 0xFF, 0x40); }

struct PaintedPixels {
    std::uint32_t count = 0;
    std::uint32_t firstEmpty = 0;
};

// Counts the non-black pixels of a 512-wide picture file (rows carry no padding).
PaintedPixels paintedPixels(const std::vector<std::uint8_t>& file) {
    // FullPixels lies one past the last pixel, so as firstEmpty it means that no black pixel has
    // been found. The loop relies on this to record only the first.
    PaintedPixels painted{0, FullPixels};
    for (std::uint32_t pixel = 0; pixel < FullPixels; ++pixel) {
        // The pixel data follows 54 bytes of headers, three bytes to a pixel: pixel 2 starts at 54
        // + 6 = 60. A row of 512 pixels takes 1536 bytes, a multiple of four, hence no padding.
        const std::size_t at = 54 + std::size_t{pixel} * 3;
        if (file[at] != 0 || file[at + 1] != 0 || file[at + 2] != 0) {
            ++painted.count;
        } else if (painted.firstEmpty == FullPixels) {
            painted.firstEmpty = pixel;
        }
    }
    return painted;
}

// A console that notes, at every write, whether a given file exists yet.
struct FileWatchingConsole : std::streambuf {
    std::string watched;
    std::string text;
    std::vector<bool> fileExistedAtWrite;
    int syncs = 0;

    // The buffer has no put area, so a single character arrives here and a run of them in xsputn.
    // Both must take the note, or a write could go unseen.
    int overflow(int c) override {
        fileExistedAtWrite.push_back(fs::exists(watched));
        if (c != traits_type::eof()) {
            text.push_back(static_cast<char>(c));
        }
        // Returning eof would tell the stream that the write failed; not_eof gives another value
        // even when c is eof itself.
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        fileExistedAtWrite.push_back(fs::exists(watched));
        text.append(s, static_cast<std::size_t>(n));
        return n;
    }
    // Reached when the stream is flushed, so the count shows whether the line was pushed out.
    int sync() override {
        ++syncs;
        return 0;
    }
};

TEST(SnapshotFileName, ZeroPaddedToTwoDigits) {
    // Two digits are the least width, not a limit: 9 becomes 09, while 123 keeps all three.
    const struct {
        std::uint32_t number;
        const char* name;
    } cases[] = {
        {0, "images/00.bmp"},
        {9, "images/09.bmp"},
        {10, "images/10.bmp"},
        {123, "images/123.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(snapshotFileName(c.number), c.name);
    }
}

TEST(ProgressLine, ValuesAndWhenItIsPrinted) {
    struct Case {
        const char* name;
        std::uint32_t stepOnEntry;
        std::uint32_t randomChoices;
        std::uint32_t acceptedChoices;
        std::int64_t sinceLastLine; // ns between the last line and this step's reading
        const char* line;           // empty: no line
    };
    // The percentage is the step number over all pixels, seeds included: 131,072 of 262,144 is
    // 50.0%, and the last position, 262,043, is 99.96%, printed as 100.0%. The random share
    // divides by the steps including the current one, so 1000 random choices at step 1000 give
    // 1000 / 1001 = 99.9%.
    const Case cases[] = {
        {"first step shows zeros, no division by zero", 0, 0, 0, 1'000'000'000,
         "0.0%  0.0% randomed  0.0% acceptable\n"},
        {"last position prints without a second passing", FullRunSteps - 1, 13, 54'448, 0,
         "100.0%  0.0% randomed  20.8% acceptable\n"},
        {"shares count the step in progress", 1000, 1000, 0, 1'000'000'000, "0.4%  99.9% randomed  0.0% acceptable\n"},
        {"halfway", 131'072, 72, 131'000, 7'000'000'000, "50.0%  0.1% randomed  100.0% acceptable\n"},
        {"exactly 999,999,999 ns is not more than a second", 500, 0, 400, 999'999'999, ""},
        {"clock set back", 500, 0, 400, -5'000'000'000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream console;
        std::ostringstream errors;
        const std::int64_t reading = StartTime + c.sinceLastLine;
        RunIo io{[&] { return reading; }, console, errors};
        // Above any progress, so no snapshot is due here.
        RunState run{{c.stepOnEntry, c.randomChoices, c.acceptedChoices, 0}, {StartTime}, {{2.0f}}};
        const Canvas canvas = makeCanvas(FullSize);

        beginStep(run, canvas, io);

        EXPECT_EQ(console.str(), c.line);
        EXPECT_EQ(run.counters.stepNumber, c.stepOnEntry + 1);
        // The time moves only with a printed line. If each step moved it, steps shorter than a
        // second would keep the line from ever falling due.
        EXPECT_EQ(run.progress.lastReportTime, *c.line != '\0' ? reading : StartTime);
        if (*c.line != '\0') {
            // The time taken is printed later in the format the line left behind.
            EXPECT_EQ(console.flags() & std::ios::floatfield, std::ios::fixed);
            EXPECT_EQ(console.precision(), 1);
        }
        EXPECT_EQ(errors.str(), "");
    }
}

TEST(ProgressLine, PrintedAndFlushedBeforeTheSnapshotOfItsStep) {
    TemporaryWorkingFolder folder;
    fs::create_directory("images");
    FileWatchingConsole watcher;
    watcher.watched = "images/00.bmp";
    std::ostream console(&watcher);
    std::ostringstream errors;
    const std::int64_t reading = StartTime + 2'000'000'000;
    RunIo io{[&] { return reading; }, console, errors};
    RunState run = startRun(FullSize, StartTime); // the last line two seconds back
    // A tenth of 262,144 pixels is 26,214.4, so 26,215 is the first step past it, and the line and
    // snapshot 00 fall due in the same call.
    run.counters = {26'215, 1000, 20'000, 0};

    beginStep(run, makeCanvas(FullSize), io);

    // The acceptable share is taken of the steps left after the random ones: 20,000 of 26,216 -
    // 1000 = 25,216 is 79.3%. Taken of all 26,216 it would be 76.3%.
    EXPECT_EQ(watcher.text, "10.0%  3.8% randomed  79.3% acceptable\n");
    // Without any write the count below would be zero as well and prove nothing about the order.
    ASSERT_FALSE(watcher.fileExistedAtWrite.empty());
    EXPECT_EQ(std::count(watcher.fileExistedAtWrite.begin(), watcher.fileExistedAtWrite.end(), true), 0);
    EXPECT_GE(watcher.syncs, 1);
    EXPECT_EQ(run.counters.snapshotsWritten, 1u);
    EXPECT_TRUE(fs::exists("images/00.bmp"));
    EXPECT_EQ(errors.str(), "");
}

TEST(SnapshotSchedule, FullSizeRunWritesNineSnapshotsInTheLoopThenTheFinal) {
    TemporaryWorkingFolder folder;
    fs::create_directory("images");
    Canvas canvas = makeCanvas(FullSize);
    // The last 100 pixels stand in for the seeds; step s paints pixel s.
    for (std::uint32_t pixel = FullRunSteps; pixel < FullPixels; ++pixel) {
        paintPixel(canvas, pixel, marker(pixel));
    }
    std::ostringstream console;
    std::ostringstream errors;
    std::uint64_t clockReads = 0;
    RunIo io{[&] {
                 ++clockReads;
                 // The clock stands still, so no line falls due by time and the console gets only
                 // the one of the last step.
                 return StartTime;
             },
             console, errors};
    RunState run = startRun(FullSize, io.readClock());
    RunCounters& counters = run.counters;

    std::vector<std::uint32_t> dueAt;
    for (std::uint32_t step = 0; step < FullRunSteps; ++step) {
        // The pixel of a step is painted after its beginStep, here at the top of the next round. A
        // snapshot taken at step s therefore holds pixels 0 to s - 1 and the seeds.
        if (step > 0) {
            paintPixel(canvas, step - 1, marker(step - 1));
        }
        // Read before the call, since beginStep raises the count: the old value is the number in
        // the new file's name.
        const std::uint32_t number = counters.snapshotsWritten;
        beginStep(run, canvas, io);
        if (counters.snapshotsWritten == number) {
            continue;
        }
        SCOPED_TRACE(step);
        dueAt.push_back(step);
        std::set<std::string> expectedFiles;
        for (std::uint32_t k = 0; k <= number; ++k) {
            // Drops the seven characters of "images/", as folderEntries gives bare names.
            expectedFiles.insert(snapshotFileName(k).substr(7));
        }
        // Comparing the whole set also shows that earlier snapshots stay and that no temporary
        // name is left beside them.
        ASSERT_EQ(folderEntries("images"), expectedFiles);
        // The seeds and every earlier step's pixel, never this step's.
        const PaintedPixels painted = paintedPixels(readFileBytes(snapshotFileName(number)));
        EXPECT_EQ(painted.count, SeedPixelCount + step);
        EXPECT_EQ(painted.firstEmpty, step);
    }
    // Each step is the first past a multiple of 26,214.4: 2 x 26,214.4 = 52,428.8 gives 52,429.
    // The fifth multiple is exactly 131,072, which only reaches the half, so the snapshot comes
    // one step later.
    EXPECT_EQ(dueAt, (std::vector<std::uint32_t>{26'215, 52'429, 78'644, 104'858, 131'073, 157'287, 183'501, 209'716,
                                                 235'930}));
    EXPECT_EQ(counters.stepNumber, FullRunSteps);
    EXPECT_EQ(counters.snapshotsWritten, 9u);
    // One reading starts the run and each step takes one more.
    EXPECT_EQ(clockReads, 1u + FullRunSteps);
    EXPECT_EQ(console.str(), "100.0%  0.0% randomed  0.0% acceptable\n");

    // No beginStep follows the last step, so its pixel is painted here and the complete picture is
    // written by a direct call, which leaves the count at nine.
    paintPixel(canvas, FullRunSteps - 1, marker(FullRunSteps - 1));
    EXPECT_TRUE(writeSnapshot(canvas, counters.snapshotsWritten, io.errors));
    EXPECT_EQ(counters.snapshotsWritten, 9u);
    const std::vector<std::uint8_t> final = readFileBytes("images/09.bmp");
    EXPECT_EQ(final, encodeBmp(canvas.bytes, 512, 512));
    EXPECT_EQ(paintedPixels(final).count, FullPixels);
    EXPECT_EQ(folderEntries("images").size(), 10u);
    EXPECT_EQ(console.str(), "100.0%  0.0% randomed  0.0% acceptable\n");
    EXPECT_EQ(errors.str(), "");
}

TEST(SnapshotSchedule, StepNumbersFollowTheThresholdRuleAtEveryStep) {
    const struct {
        ImageSize size;
        std::uint32_t snapshots; // in the loop
    } cases[] = {
        {{11, 10}, 0},     // 10 steps of 100 / 110 %: no tenth reached
        {{11, 11}, 1},     // 21 steps, one tenth passed
        {{101, 77}, 9},    // an odd percent per step
        {{1000, 999}, 9},  // non-square, neither size a power of two
        {{512, 512}, 9},   // the program's
        {{4096, 4096}, 9}, // the largest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height));
        // The rule, asked with the percentage of every step, is the reference. The precomputed
        // step numbers run beside it and must give the same answer each time.
        SnapshotSchedule rule;
        SnapshotSteps steps = startSnapshotSteps(c.size);
        std::uint32_t due = 0;
        std::uint32_t differing = 0;
        for (std::uint32_t step = 0; step < pixelCount(c.size) - SeedPixelCount; ++step) {
            const bool byRule = snapshotDue(rule, progressPercent(step, c.size));
            const bool bySteps = snapshotDueAt(steps, step, c.size);
            due += byRule ? 1u : 0u;
            // Only the first difference gets a message; the largest size has over 16 million
            // steps, and the rest are just counted.
            if (byRule != bySteps && differing++ == 0) {
                ADD_FAILURE() << "step " << step << ": the rule says " << byRule;
            }
            // The bits are compared because a threshold that is merely close could move a later
            // snapshot by a step.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(steps.rule.snapshotThreshold),
                      std::bit_cast<std::uint32_t>(rule.snapshotThreshold));
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(due, c.snapshots);
    }
}

// A step is past a threshold only when its share of all pixels is greater: step 11 of 110 pixels
// just reaches a tenth, step 12 passes it. The answer is not cut off at the run's length, as such
// a run has only 10 steps.
TEST(SnapshotSchedule, FirstStepPastEdges) {
    // 110 pixels: 10 steps of 100 / 110 %; the first tenth is passed at 12.
    EXPECT_EQ(firstStepPast(0.1f, ImageSize{11, 10}), 12u);
    // Step 0 has a share of exactly 0, so it is not past 0 but is already past -1.
    EXPECT_EQ(firstStepPast(0.0f, ImageSize{11, 10}), 1u);
    EXPECT_EQ(firstStepPast(-1.0f, ImageSize{11, 10}), 0u);
    // percent / 100 never exceeds 1.
    EXPECT_EQ(firstStepPast(1.0f, FullSize), NeverDue);
    EXPECT_EQ(firstStepPast(2.0f, ImageSize{4096, 4096}), NeverDue);
    EXPECT_EQ(firstStepPast(0.1f, FullSize), 26'215u);
}

TEST(SnapshotSchedule, MissingSnapshotKeepsItsNumberAndIsReported) {
    TemporaryWorkingFolder folder;
    std::ostringstream console;
    std::ostringstream errors;
    RunIo io{[] { return StartTime; }, console, errors};
    RunState run = startRun(FullSize, StartTime);
    const Canvas canvas = makeCanvas(FullSize);

    // A file named images: pictures are wanted, and cannot be written.
    std::ofstream("images") << "not a folder";
    // The first two steps at which a snapshot falls due. Setting the step number directly spares
    // the run between them.
    for (const std::uint32_t step : {26'215u, 52'429u}) {
        run.counters.stepNumber = step;
        beginStep(run, canvas, io);
    }
    EXPECT_TRUE(run.pictureLost);
    fs::remove("images");
    fs::create_directory("images");
    run.counters.stepNumber = 78'644;
    beginStep(run, canvas, io);

    // The two failed snapshots count as well, so the third is written as 02 and the missing
    // numbers stay free.
    EXPECT_EQ(run.counters.snapshotsWritten, 3u);
    EXPECT_EQ(folderEntries("images"), std::set<std::string>{"02.bmp"});
    // One line per missing picture, naming it and the reason.
    std::istringstream lines(errors.str());
    std::string line;
    for (const char* name : {"images/00.bmp", "images/01.bmp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_NE(line.find(name), std::string::npos) << line;
        // The reason is ENOTDIR because the path leads through images, which is a plain file at
        // that time.
        EXPECT_NE(line.find(std::strerror(ENOTDIR)), std::string::npos) << line;
    }
    EXPECT_FALSE(std::getline(lines, line));
    // The clock never leaves the start time and none of these steps is the last, so no progress
    // line is due.
    EXPECT_EQ(console.str(), "");
}

TEST(ProgressClock, ReadingsNearTheLimitsOfTheClockNeitherOverflowNorMisjudge) {
    constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();
    struct LineCase {
        const char* name;
        std::int64_t last;
        std::int64_t now;
        bool due;
    };
    // From the lowest reading to the highest is 2^64 - 1 ns, more than a signed 64-bit number
    // holds, so a plain subtraction would overflow. The cases near the highest reading would do
    // the same if a second were added to the last time.
    const LineCase lines[] = {
        {"from the lowest reading to the highest: seconds passed", Lowest, Highest, true},
        {"from the highest reading to the lowest: set back", Highest, Lowest, false},
        {"one second and a nanosecond up to the highest", Highest - 1'000'000'000, Highest, true},
        {"just under a second up to the highest", Highest - 999'999'999, Highest, false},
        {"across zero", -500'000'000, 500'000'001, true},
    };
    for (const LineCase& c : lines) {
        SCOPED_TRACE(c.name);
        ProgressState progress;
        startProgress(progress, c.last);
        EXPECT_EQ(progressLineDue(progress, c.now, false), c.due);
        EXPECT_EQ(progress.lastReportTime, c.due ? c.now : c.last);
    }

    struct TimeCase {
        const char* name;
        std::int64_t start;
        std::int64_t end;
        const char* seconds;
    };
    // The whole range, 2^64 - 1 ns, is 18,446,744,073.7 seconds. Going back 1000 ns is -0.000001
    // seconds, which rounds to zero and must not show as -0.0. 1.25 has an exact binary form, so
    // it is a true tie and goes to the even digit, 1.2.
    const TimeCase times[] = {
        {"the whole range forward", Lowest, Highest, "18446744073.7"},
        {"the whole range backward", Highest, Lowest, "-18446744073.7"},
        {"a moment backward prints no minus sign", 1'000, 0, "0.0"},
        {"1.25 s ending at the highest reading", Highest - 1'250'000'000, Highest, "1.2"},
    };
    for (const TimeCase& c : times) {
        SCOPED_TRACE(c.name);
        std::ostringstream console;
        printTimeTaken(console, c.start, c.end);
        EXPECT_EQ(console.str(), std::string("\nTime taken: ") + c.seconds + " seconds\n");
    }
}

} // namespace
} // namespace huespiral
