// huespiral-paint: its command line, its frame schedule, and the program as
// users run it, held against huespiral's own run of the same seed and size.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <grp.h>
#include <unistd.h>

#include "image/bmp.h"
#include "origin/picture_origin.h"
#include "paint/paint_options.h"
#include "paint/paint_run.h"
#include "picture/bmp_reader.h"
#include "picture/picture_check.h"
#include "picture/png_reader.h"
#include "picture_support.h"
#include "process_runner.h"
#include "run/progress.h"
#include "run/run.h"
#include "run/snapshots.h"
#include "test_support.h"

namespace huespiral {
namespace {

namespace fs = std::filesystem;

// What the test clocks answer at each reading but the second. The second is the one a run takes
// its seed from, so this value must not reach the seed.
constexpr std::int64_t StartTime = 1'700'000'000'000'000'000; // ns

struct ProgramRun {
    int status = -1; // exit status, -1 when it did not exit normally
    std::string out;
    std::string errors;
    // Lets a test tell a program that could not be started from one that ran and failed. The
    // locked-folder test skips on it instead of judging the status.
    bool started = false;
};

// Runs the program to its end and gathers what it left. adjust is called last, when the arguments
// are already in the plan, so a test can redirect a stream or add a step before the program
// starts; an empty adjust leaves the plan's defaults. A timeout is recorded as a failure, but the
// result is still returned and the calling test goes on.
ProgramRun runPaint(const std::vector<std::string>& arguments, const std::function<void(ProcessPlan&)>& adjust = {}) {
    ProcessPlan plan;
    plan.arguments = {HUESPIRAL_PAINT_PROGRAM};
    plan.arguments.insert(plan.arguments.end(), arguments.begin(), arguments.end());
    if (adjust) {
        adjust(plan);
    }
    const ProcessResult result = runProcess(plan);
    EXPECT_FALSE(result.timedOut);
    return {result.exitCode(), result.out, result.err, result.started};
}

// The arguments as a trace shows them.
std::string commandLine(const std::vector<std::string>& arguments) {
    // A space goes before each argument, so an empty one still shows as a space at its place:
    // {"--seed", ""} gives " --seed ". The text is for reading only; nothing is quoted.
    std::string shown;
    for (const std::string& argument : arguments) {
        shown += " " + argument;
    }
    return shown;
}

// The folders hold the same file names, each file the same bytes.
void expectSameFiles(const std::string& folder, const std::string& expected) {
    const std::set<std::string> names = folderEntries(expected);
    // The names are compared first, so the loop never reads a file that one folder lacks. The
    // assertion leaves this helper but not the test that called it.
    ASSERT_EQ(folderEntries(folder), names);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The comparison is made before the check sees it, so a mismatch reports the file name
        // from the trace and not the bytes of two whole pictures.
        EXPECT_TRUE(readFileBytes(folder + "/" + name) == readFileBytes(expected + "/" + name));
    }
}

// huespiral's run of `size` in the working folder's images/, seeded from a
// second clock reading whose low 32 bits are seedValue (and whose high bits
// are not zero, as a real reading's are not).
void runHuespiral(ImageSize size, std::uint32_t seedValue) {
    // The path is relative, so a caller must have entered its own TemporaryWorkingFolder first;
    // otherwise the pictures land wherever the tests were started.
    fs::create_directory("images");
    std::ostringstream console;
    std::ostringstream errors;
    int reads = 0;
    // reads is 0 at the first call and 1 at the second, so the second call alone gives the seed.
    // The shift is done in 64 bits and leaves the low half zero, so adding even 4294967295 carries
    // nothing into the high half.
    RunIo io{[&] { return reads++ == 1 ? (std::int64_t{0x17A3'5C00} << 32) + seedValue : StartTime; }, console, errors};
    // A failure here ends this helper, not the test. The test goes on and its own comparison of
    // the folders then fails as well.
    ASSERT_EQ(runPainting(size, io, unseededRandSource()), 0) << errors.str();
    ASSERT_EQ(errors.str(), "");
}

// The pixels of a picture file as read, top row first.
std::vector<std::uint8_t> pixelsOf(const fs::path& path) {
    const std::vector<std::uint8_t> file = readFileBytes(path);
    const DecodedPictureResult read = decodePicture(file);
    // A picture that cannot be read fails the test but still returns whatever pixels the result
    // holds. Callers that compare two pictures therefore check a size or a count too.
    EXPECT_TRUE(read.read) << path << ": " << read.error;
    return read.image.pixels;
}

// Counts the pixels with some colour: three bytes to a pixel, and one whose three bytes are all
// zero counts as not yet painted. The bytes 0 0 0 0 0 7 give 1.
std::size_t paintedPixels(const std::vector<std::uint8_t>& pixels) {
    std::size_t painted = 0;
    // Written as at + 2 < size, and not as a subtraction from the size, because the size is
    // unsigned: an empty picture would wrap to a huge bound.
    for (std::size_t at = 0; at + 2 < pixels.size(); at += 3) {
        painted += pixels[at] != 0 || pixels[at + 1] != 0 || pixels[at + 2] != 0 ? 1u : 0u;
    }
    return painted;
}

// The form --size takes, such as 101x77. The seed line has spaces around the x instead, so tests
// build that text separately.
std::string sizeArgument(ImageSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The two sides run differently: huespiral's painting is called inside the test and writes
// images/, while huespiral-paint runs as a separate program and writes painted/. Both get the same
// seed, one through the clock and the other through --seed.
TEST(PaintProgram, WritesByteForByteWhatHuespiralBuiltForTheSizeWritesFromTheSameSeed) {
    const struct {
        ImageSize size;
        std::uint32_t seedValue;
    } cases[] = {
        {{512, 512}, 1'174'103'376}, // the default size, 64 levels and no extra colours
        {{101, 77}, 4'294'967'295},  // not square, odd, 223 extra colours; the largest seed
        {{11, 10}, 0},               // 110 pixels: one picture only, the finished one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sizeArgument(c.size) + " seed " + std::to_string(c.seedValue));
        // A new folder for each case, entered before anything is painted. Pictures left by a
        // larger case would otherwise be counted among those of the 110-pixel one.
        TemporaryWorkingFolder folder;
        runHuespiral(c.size, c.seedValue);
        std::vector<std::string> arguments{"--seed", std::to_string(c.seedValue), "--out", "painted"};
        // The 512 x 512 case leaves --size out, so it also holds the program's default size
        // against huespiral's.
        if (c.size.width != 512 || c.size.height != 512) {
            arguments.insert(arguments.end(), {"--size", sizeArgument(c.size)});
        }
        const ProgramRun run = runPaint(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        const std::set<std::string> names = folderEntries("images");
        ASSERT_EQ(folderEntries("painted"), names);
        // Width 11 marks the 110-pixel case. After 100 seed pixels it has steps 0 to 9, and 9 /
        // 110 is about 0.08, short of the first tenth, so no snapshot is due and the finished
        // picture stands alone.
        EXPECT_EQ(names.size(), c.size.width == 11 ? 1u : 10u);
        // The seed is shown as it was given, 4294967295 included, not reduced modulo 2^31 - 1 as
        // it is when read back from a picture.
        EXPECT_EQ(run.out, "huespiral-paint: seed " + std::to_string(c.seedValue) + ", " +
                               std::to_string(c.size.width) + " x " + std::to_string(c.size.height) + ", " +
                               (names.size() == 1 ? "1 frame" : "10 frames") + " in painted/\n");
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::vector<std::uint8_t> expected = readFileBytes("images/" + name);
            // Two empty files would compare equal, so the expected one must hold something before
            // the comparison means anything.
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(readFileBytes("painted/" + name) == expected);
        }
    }
}

// --from takes the seed and size of any picture of a run, snapshot or
// finished, in either format or on standard input, and paints that run again.
TEST(PaintProgram, FromAPictureRepaintsItsRunByteForByte) {
    const struct {
        const char* name;
        // A function and not ready data, because the original has to be painted inside the case's
        // own temporary folder, which does not exist while this table is built.
        std::function<void()> paintOriginal; // the run's pictures in images/
        std::string from;                    // --from's value
        std::string stdinPath;               // a file fed to standard input
        std::vector<std::string> arguments;  // beside --from
        std::string line;                    // the seed line
    } cases[] = {
        {"huespiral's first snapshot at 512 x 512",
         [] {
             runHuespiral({512, 512}, 1'174'103'376);
         },
         "images/00.bmp",
         "",
         {"--out", "painted"},
         "huespiral-paint: seed 1174103376, 512 x 512, 10 frames in painted/\n"},
        // 4294967295 is 1 modulo 2^31 - 1, and so is the seed 0, which a clock
        // can give: the line names the seed 0.
        {"a finished PNG, not square",
         [] {
             // Written to images/ by name, since the original of each case is looked for there.
             // The repaint must ask for PNG again: the format is not taken from the picture given
             // to --from.
             EXPECT_EQ(runPaint({"--seed", "4294967295", "--size", "101x77", "--format", "png", "--out", "images",
                                 "--quiet"})
                           .status,
                       0);
         },
         "images/09.png",
         "",
         {"--format", "png", "--out", "painted"},
         "huespiral-paint: seed 0, 101 x 77, 10 frames in painted/\n"},
        // 2718281828 is 570798181 modulo 2^31 - 1; neither is a multiple of 8.
        {"a snapshot on standard input",
         [] {
             // Without --out the pictures go to images/, the default folder, in the default BMP
             // format.
             EXPECT_EQ(runPaint({"--seed", "2718281828", "--size", "96x128", "--quiet"}).status, 0);
         },
         "-",
         "images/05.bmp",
         {"--out", "painted"},
         "huespiral-paint: seed 570798181, 96 x 128, 10 frames in painted/\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryWorkingFolder folder;
        c.paintOriginal();
        std::vector<std::string> arguments{"--from", c.from};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runPaint(arguments, [&](ProcessPlan& plan) {
            // Just the standard input case names a file here. In the others --from opens the
            // picture by its own name and the plan's input stays as it was.
            if (!c.stdinPath.empty()) {
                plan.in = Stream::File;
                plan.inPath = c.stdinPath;
            }
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.out, c.line);
        // Ten originals must be there before the folders are compared, or two folders that both
        // lack pictures would pass as the same.
        EXPECT_EQ(folderEntries("images").size(), 10u);
        expectSameFiles("painted", "images");
    }
}

TEST(PaintProgram, FromRefusesPicturesItCannotRepaintWithStatusTwoAndNothingWritten) {
    // Declared outside the block so that the bytes outlive the temporary folder they are read
    // from. Each case below writes them again into a folder of its own.
    Bytes painted;
    {
        TemporaryWorkingFolder folder;
        // With --frames 1 the finished picture is the only one, so it is numbered 00 and not 09.
        ASSERT_EQ(runPaint({"--seed", "5", "--size", "101x77", "--frames", "1", "--quiet", "--out", "."}).status, 0);
        painted = readFileBytes("00.bmp");
    }
    // Every colour once, in the palette's order: a valid all-colour picture
    // that no seed paints.
    const DecodedPicture handMade = pictureOf(101, 77, paletteColours(101 * 77));
    const Bytes handMadeBmp = bmpOf(BmpForm{}, 101, 77, handMade.pixels);
    // The seed pixels where seed 5 paints them, the first steps not: the
    // stored rows under a header of the other size, and the other pixels
    // moved one place on.
    const DecodedPictureResult read = decodePicture(painted);
    ASSERT_TRUE(read.read);
    // 101 x 77 and 77 x 101 both hold 7,777 pixels, so the same bytes fill either shape and
    // nothing but the place of each pixel changes.
    const Bytes relaid = relaidPixels(read.image.pixels, {101, 77}, {77, 101});
    const Bytes moved = otherPixelsMovedOn(read.image.pixels, {101, 77}, 5);
    // Painted 1 wide and 5,000 high, then offered as 5,000 wide and 1 high. This gives a second
    // relabelled picture, one whose bytes keep their order.
    Generation line = preparedGeneration({1, 5000}, 5);
    placeSteps(line, SeedPixelCount, line.pixelOrder.size());
    // One row has nothing to turn over, so this equals the canvas bytes. That is why line.bmp is
    // encoded below straight from the canvas, while the other pictures pass through flipRows
    // first.
    const Bytes lineRelaid = flipRows(line.canvas.bytes, 5000, 1);
    const std::string notPainted = ": not painted by huespiral: ";
    // The table below takes its expected text from the same search, so on its own it would accept
    // whatever wording the search gives. This loop pins down the start of that wording first.
    for (const std::string& refusal :
         {searchPictureOrigin(relaid, {77, 101}).refusal, searchPictureOrigin(lineRelaid, {5000, 1}).refusal,
          searchPictureOrigin(moved, {101, 77}).refusal}) {
        // The 41 characters include the space after the 1. Without it, a refusal at step 10 or
        // step 100 would match as well.
        EXPECT_EQ(refusal.substr(0, 41), "the seed pixels match seed 5, but step 1 ") << refusal;
    }
    // The clashes of options are tried in both orders and in both spellings, with = and as two
    // arguments. An empty value and a missing one have different messages. The last case adds
    // --raw and --out, to show that a refused picture leaves no folder and sends no frame.
    const struct {
        std::vector<std::string> arguments;
        std::string problem; // the line after "huespiral-paint: "
    } cases[] = {
        {{"--from", "painted.bmp", "--seed", "5"}, "--from and --seed do not go together"},
        {{"--size=101x77", "--from=painted.bmp"}, "--from and --size do not go together"},
        {{"--from", ""}, "--from needs the name of a picture"},
        {{"--from"}, "--from needs a value"},
        {{"--from", "hand-made.bmp"}, "hand-made.bmp" + notPainted + "no seed paints its 100 seed pixels"},
        {{"--from", "relaid.bmp"}, "relaid.bmp" + notPainted + searchPictureOrigin(relaid, {77, 101}).refusal},
        {{"--from", "line.bmp"}, "line.bmp" + notPainted + searchPictureOrigin(lineRelaid, {5000, 1}).refusal},
        {{"--from", "moved.bmp"}, "moved.bmp" + notPainted + searchPictureOrigin(moved, {101, 77}).refusal},
        {{"--from", "notes.bmp"}, std::string("notes.bmp: neither a BMP nor a PNG file: ") + ReadableFormats},
        {{"--from", "missing.bmp"}, "missing.bmp: cannot open: No such file or directory"},
        {{"--from", "-"}, std::string("(standard input): empty file: ") + ReadableFormats},
        {{"--raw", "--from", "hand-made.bmp", "--out", "frames"},
         "hand-made.bmp" + notPainted + "no seed paints its 100 seed pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(commandLine(c.arguments));
        TemporaryWorkingFolder folder;
        // This picture can be repainted, so in the two cases that name it the refusal can only
        // come from the option that clashes with --from.
        writeFileBytes("painted.bmp", painted);
        writeFileBytes("hand-made.bmp", handMadeBmp);
        // The pixels are held top row first and encodeBmp takes them in the file's order, bottom
        // row first, so they are turned over before encoding.
        writeFileBytes("relaid.bmp", encodeBmp(flipRows(relaid, 77, 101), 77, 101));
        writeFileBytes("line.bmp", encodeBmp(line.canvas.bytes, 5000, 1));
        writeFileBytes("moved.bmp", encodeBmp(flipRows(moved, 101, 77), 101, 77));
        writeFileText("notes.bmp", "not a picture");
        // Listed after the fixtures are written and before the program runs, so any folder or
        // picture the program adds shows as a difference.
        const std::set<std::string> fixtures = folderEntries(".");
        const ProgramRun run = runPaint(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errors, "huespiral-paint: " + c.problem + "\n");
        EXPECT_EQ(folderEntries("."), fixtures);
    }
}

TEST(PaintRun, WithoutASeedItSeedsFromTheSecondClockReadingAsHuespiralDoes) {
    TemporaryWorkingFolder folder;
    constexpr ImageSize Size{101, 77};
    runHuespiral(Size, 2'718'281'828);
    PaintOptions options;
    options.size = Size;
    options.folder = "painted";
    // An empty string means that the folder is ready. The painting is called directly here, so the
    // test makes the folder itself beforehand.
    ASSERT_EQ(prepareFolder(options.folder), "");
    RunSettings settings = paintSettings(options);
    std::vector<std::uint32_t> told;
    // Collected in a list and not in a single variable, so a second call for the same run would
    // fail the check below too.
    settings.seeded = [&](std::uint32_t seedValue) { told.push_back(seedValue); };
    std::ostringstream console;
    std::ostringstream errors;
    int reads = 0;
    // The same clock as in runHuespiral: the second reading carries 2718281828 in its low half.
    // Both runs then paint from one seed although options holds none.
    RunIo io{[&] { return reads++ == 1 ? (std::int64_t{0x17A3'5C00} << 32) + 2'718'281'828 : StartTime; }, console,
             errors};
    EXPECT_EQ(runPainting(settings, io, unseededRandSource()), 0);
    EXPECT_EQ(told, std::vector<std::uint32_t>{2'718'281'828});
    EXPECT_EQ(errors.str(), "");
    expectSameFiles("painted", "images");
}

TEST(PaintProgram, FramesAreNumberedInOrderAndEndWithTheFinishedPicture) {
    TemporaryWorkingFolder folder;
    // 12,288 pixels: room for 101 frames, which need more than 101 x 101.
    const std::vector<std::string> common{"--seed", "3", "--size", "128x96", "--quiet"};
    // more is a copy, so the shared options can be put in front of it. They include --quiet, which
    // is why both output streams together must come out empty.
    auto paint = [&](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        const ProgramRun run = runPaint(more);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.out + run.errors, "");
    };
    paint({"--frames", "101", "--out", "many"});
    paint({"--frames", "1", "--out", "one"});
    paint({"--out", "ten"});

    std::set<std::string> expected;
    // 0 to 100 makes 101 names, the last with three digits, so all are padded to three. The
    // padding also makes the set's alphabetical order the order of the frames, on which the loop
    // below depends.
    for (int number = 0; number <= 100; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.bmp", number);
        expected.insert(name);
    }
    ASSERT_EQ(folderEntries("many"), expected);
    EXPECT_EQ(folderEntries("one"), std::set<std::string>{"00.bmp"});
    // Each frame has more pixels painted than the one before, spaced by about
    // a hundredth of the picture.
    std::size_t before = 0;
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        const std::size_t painted = paintedPixels(pixelsOf("many/" + name));
        EXPECT_GT(painted, before);
        // The usual gap is 12,288 / 101, about 122 pixels. The first frame also holds the 100 seed
        // pixels, and the last gap is just what remains after the 100th snapshot, about 20 pixels,
        // so neither end is held to it.
        if (name != "000.bmp" && name != "100.bmp") {
            EXPECT_NEAR(static_cast<double>(painted - before), 12288 / 101.0, 2.0);
        }
        before = painted;
    }
    // before now holds the count of the last frame, the finished picture, in which no pixel may be
    // left black.
    EXPECT_EQ(before, 12288u);
    // However many frames, the finished picture is the same.
    const std::vector<std::uint8_t> finished = readFileBytes("ten/09.bmp");
    // The finished picture has the highest number of its run: 100 of 101 frames, 09 of 10, and 00
    // when it is alone.
    EXPECT_TRUE(readFileBytes("many/100.bmp") == finished);
    EXPECT_TRUE(readFileBytes("one/00.bmp") == finished);
}

// The seed line counts the frames written, which a picture with fewer
// steps than frames asked for makes fewer; raw frames count the same.
TEST(PaintProgram, SeedLineCountsTheFramesWritten) {
    const struct {
        ImageSize size;
        const char* frames;
        // The loop's snapshots and the finished picture together. For 40 x 30 in 300 frames a
        // snapshot is due every 4 steps and the last step is 1,099, so 274 fit (274 x 4 = 1,096)
        // and the finished one makes 275.
        std::size_t written;
    } cases[] = {
        {{101, 1}, "10", 1},     // one step, taken before any share is passed
        {{11, 10}, "10", 1},     // ten steps, none past a tenth of 110 pixels
        {{11, 10}, "10000", 10}, // a frame a step, and the finished one
        {{101, 2}, "3", 2},      // 102 steps of 202 pixels: past one third only
        {{40, 30}, "300", 275},  // 1,100 steps of 1,200 pixels
        {{101, 77}, "300", 297}, // the single-precision shares drift past the last steps
        {{101, 77}, "10", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sizeArgument(c.size) + ", " + c.frames + " frames");
        TemporaryWorkingFolder folder;
        // Built once for both runs, since the line ends differently but must count the same. One
        // frame is written in the singular.
        const std::string said = std::to_string(c.size.width) + " x " + std::to_string(c.size.height) + ", " +
                                 std::to_string(c.written) + (c.written == 1 ? " frame" : " frames");
        const ProgramRun run =
            runPaint({"--seed", "1", "--size", sizeArgument(c.size), "--frames", c.frames, "--out", "D"});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.out, "huespiral-paint: seed 1, " + said + " in D/\n");
        EXPECT_EQ(folderEntries("D").size(), c.written);
        const ProgramRun raw = runPaint({"--seed", "1", "--size", sizeArgument(c.size), "--frames", c.frames, "--raw"});
        EXPECT_EQ(raw.status, 0);
        // Standard output carries the frames here, so the seed line moves to standard error; mixed
        // into the frames it would shift the pixels after it.
        EXPECT_EQ(raw.errors, "huespiral-paint: seed 1, " + said + " on standard output\n");
        // Three bytes a pixel with no header between frames: 275 frames of 1,200 pixels are
        // 990,000 bytes.
        EXPECT_EQ(raw.out.size(), c.written * pixelCount(c.size) * 3);
    }
}

TEST(PaintProgram, PngPicturesHoldTheBmpPixels) {
    TemporaryWorkingFolder folder;
    // The format also names the folder, so the two runs stay apart and the file names below can be
    // built from the number alone.
    for (const char* format : {"bmp", "png"}) {
        const ProgramRun run =
            runPaint({"--seed", "9", "--size", "101x77", "--frames", "3", "--format", format, "--out", format});
        EXPECT_EQ(run.status, 0) << run.errors;
    }
    EXPECT_EQ(folderEntries("png"), (std::set<std::string>{"00.png", "01.png", "02.png"}));
    for (const char* number : {"00", "01", "02"}) {
        SCOPED_TRACE(number);
        const std::vector<std::uint8_t> bmp = pixelsOf(std::string("bmp/") + number + ".bmp");
        // 101 pixels take 303 bytes, which a BMP row pads to 304. The 23,331 bytes expected show
        // that the padding is gone, and that two pictures that failed to decode are not compared
        // as equal.
        ASSERT_EQ(bmp.size(), 101u * 77 * 3);
        EXPECT_TRUE(pixelsOf(std::string("png/") + number + ".png") == bmp);
    }
}

TEST(PaintProgram, RawFramesAreThePicturesTopRowFirstOneAfterTheOther) {
    TemporaryWorkingFolder folder;
    const ProgramRun run = runPaint({"--seed", "11", "--size", "101x77", "--frames", "12", "--raw", "--out", "files"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "huespiral-paint: seed 11, 101 x 77, 12 frames in files/ and on standard output\n");
    // One raw frame is 23,331 bytes: the pixels alone, without header or row padding. Frame 3
    // therefore starts at byte 69,993.
    constexpr std::size_t FrameBytes = 101 * 77 * 3;
    ASSERT_EQ(run.out.size(), 12 * FrameBytes);
    ASSERT_EQ(folderEntries("files").size(), 12u);
    for (std::size_t frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        char name[32];
        std::snprintf(name, sizeof name, "files/%02zu.bmp", frame);
        const std::vector<std::uint8_t> pixels = pixelsOf(name);
        // The output is held as char, which may be signed. The cast makes a byte such as 200
        // compare as 200 and not as -56.
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(),
                               reinterpret_cast<const std::uint8_t*>(run.out.data()) + frame * FrameBytes));
    }

    // Without --out, the frames alone: nothing is written beside them.
    TemporaryWorkingFolder empty;
    const ProgramRun alone = runPaint({"--seed", "11", "--size", "101x77", "--raw", "--quiet"});
    EXPECT_EQ(alone.status, 0);
    ASSERT_EQ(alone.out.size(), 10 * FrameBytes);
    // Frame 9 of the default ten and frame 11 of the twelve are both the last, so they must be the
    // same finished picture.
    EXPECT_TRUE(alone.out.substr(9 * FrameBytes) == run.out.substr(11 * FrameBytes)); // the finished picture
    // images/ is the default folder, but --raw without --out must not create it.
    EXPECT_TRUE(folderEntries(".").empty());
}

// Frames that never reach their reader must not end in success.
TEST(PaintProgram, RawFramesThatCannotBeWrittenAreReportedWithStatusOne) {
    TemporaryWorkingFolder folder;
    // /dev/full is a Linux device that can be opened but refuses every write for lack of space.
    // The painting therefore starts normally and the failure comes while the frames are written,
    // hence status 1.
    const ProgramRun run = runPaint({"--seed", "11", "--raw", "--quiet"}, [](ProcessPlan& plan) {
        plan.out = Stream::File;
        plan.outPath = "/dev/full";
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "huespiral-paint: frames not written to standard output: No space left on device\n");
    EXPECT_TRUE(folderEntries(".").empty());

    // A closed standard output takes no frames: refused before anything is
    // painted or made, not reported as frames written.
    for (const bool files : {false, true}) {
        SCOPED_TRACE(files ? "with --out" : "raw only");
        std::vector<std::string> arguments{"--seed", "1", "--size", "128x128", "--raw", "--frames", "2"};
        if (files) {
            arguments.insert(arguments.end(), {"--out", "D"});
        }
        const ProgramRun closed = runPaint(arguments, [](ProcessPlan& plan) { plan.out = Stream::Closed; });
        // Status 2 and not 1, as the command is refused before it begins. With --out as well, not
        // even the folder D is made.
        EXPECT_EQ(closed.status, 2);
        EXPECT_EQ(closed.errors,
                  "huespiral-paint: --raw: standard output is closed; send the frames to a program or a file\n");
        EXPECT_TRUE(folderEntries(".").empty());
    }
}

// Every picture written but the seed line lost: status 1, and the line says
// that the pictures are there.
TEST(PaintProgram, ASeedLineThatCannotBeWrittenIsStatusOneWithEveryFrameWritten) {
    TemporaryWorkingFolder folder;
    const ProgramRun run =
        runPaint({"--seed", "1", "--size", "128x128", "--frames", "2", "--out", "D"}, [](ProcessPlan& plan) {
            // Without --raw the seed line is all that goes to standard output, so the full device
            // loses that line and no picture.
            plan.out = Stream::File;
            plan.outPath = "/dev/full";
        });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              "huespiral-paint: cannot write to standard output: No space left on device (the seed "
              "line; every frame was written)\n");
    EXPECT_EQ(folderEntries("D"), (std::set<std::string>{"00.bmp", "01.bmp"}));
}

TEST(PaintProgram, HelpAndVersionGoToStandardOutputWithStatusZero) {
    TemporaryWorkingFolder folder;
    // A bad value comes before -h here, and an unknown option comes after --version below: a
    // request for help or the version is answered whichever side the mistake is on.
    const ProgramRun help = runPaint({"--frames", "0", "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, paintHelp());
    EXPECT_EQ(help.errors, "");
    const ProgramRun version = runPaint({"--version", "--bogus"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "huespiral-paint " HUESPIRAL_VERSION "\n");
    EXPECT_EQ(version.errors, "");
    EXPECT_TRUE(folderEntries(".").empty());
}

TEST(PaintProgram, EveryBadCommandLineIsOneLineAndStatusTwoWithNothingWritten) {
    // Pairs that sit on a limit: 4294967296 is one past the largest seed, and 4097 x 4096 is one
    // column past the colours. 0x512 has the right form and is refused for having no pixels, while
    // 512 fails on its form. With two mistakes the first is the one reported, and after -- even
    // --quiet counts as a stray argument.
    const struct {
        std::vector<std::string> arguments;
        const char* problem; // the line after "huespiral-paint: "
    } cases[] = {
        {{"--size", "10x10"},
         "cannot paint a 10 x 10 picture: the 100 seed pixels would fill it (it needs at least 101)"},
        {{"--size", "4097x4096"},
         "cannot paint a 4097 x 4096 picture: it has more pixels than the 16777216 colours of 24 bits"},
        {{"--size=16777217x1"},
         "--size 16777217x1: not WIDTHxHEIGHT, two whole numbers of pixels up to 16777216 (e.g. "
         "512x512)"},
        {{"--size", "512"}, "--size 512: not WIDTHxHEIGHT, two whole numbers of pixels up to 16777216 (e.g. 512x512)"},
        {{"--size", "0x512"},
         "cannot paint a 0 x 512 picture: the 100 seed pixels would fill it (it needs at least 101)"},
        {{"--size", "+512x512"},
         "--size +512x512: not WIDTHxHEIGHT, two whole numbers of pixels up to 16777216 (e.g. 512x512)"},
        {{"--seed", "-1"}, "--seed -1: not a 32-bit unsigned number (0 to 4294967295)"},
        {{"--seed", "4294967296"}, "--seed 4294967296: not a 32-bit unsigned number (0 to 4294967295)"},
        {{"--seed=12abc"}, "--seed 12abc: not a 32-bit unsigned number (0 to 4294967295)"},
        {{"--seed", ""}, "--seed : not a 32-bit unsigned number (0 to 4294967295)"},
        {{"--seed"}, "--seed needs a value"},
        {{"--frames", "0"}, "--frames 0: not a number of frames from 1 to 10000"},
        {{"--frames", "10001"}, "--frames 10001: not a number of frames from 1 to 10000"},
        {{"--format", "gif"}, "--format gif: bmp or png"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"stray"}, "unexpected argument stray (it takes options only)"},
        {{"--", "--quiet"}, "unexpected argument --quiet (it takes options only)"},
        {{"--seed", "1", "--frames", "0", "--bogus"}, "--frames 0: not a number of frames from 1 to 10000"},
        {{"--out", "a-file"}, "a-file: Not a directory"},
        {{"--out", "a-file/below"}, "a-file/below: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(commandLine(c.arguments));
        TemporaryWorkingFolder folder;
        // A plain file where --out expects a folder. It also gives the check on the folder's
        // contents one known entry, beside which neither images/ nor any other name may appear.
        writeFileText("a-file", "not a folder");
        const ProgramRun run = runPaint(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errors, std::string("huespiral-paint: ") + c.problem + "\n");
        EXPECT_EQ(folderEntries("."), std::set<std::string>{"a-file"});
        // Shows where each refusal arises. The parser itself turns down all cases but the two with
        // --out, which are valid as command lines and fail later, when the folder is prepared.
        EXPECT_EQ(parsePaintCommand(c.arguments).action,
                  c.arguments[0] == "--out" ? PaintAction::Paint : PaintAction::Refuse);
    }
}

TEST(PaintableSize, MoreThanTheSeedsAndAtMostEveryColour) {
    // 65536 x 65537 is 4,295,032,832, which 32 bits would cut to 65,536, a count that could be
    // painted. The sides are therefore 64-bit, and even the product of the two largest 32-bit
    // sides fits without wrapping.
    const struct {
        const char* name;
        std::uint64_t width;
        std::uint64_t height;
        PaintableSize expected;
    } cases[] = {
        {"the seeds alone", 10, 10, PaintableSize::SeedsFillIt},
        {"one pixel more", 101, 1, PaintableSize::Yes},
        {"a side of zero", 0, 16'777'216, PaintableSize::SeedsFillIt},
        {"every colour", 4096, 4096, PaintableSize::Yes},
        {"a row of every colour", 16'777'216, 1, PaintableSize::Yes},
        {"one pixel more than colours", 16'777'217, 1, PaintableSize::MorePixelsThanColours},
        {"a row more", 4096, 4097, PaintableSize::MorePixelsThanColours},
        // 32-bit sides whose product wraps in 32 bits to a paintable count.
        {"65536 x 65537", 65'536, 65'537, PaintableSize::MorePixelsThanColours},
        {"the largest sides", 0xFFFF'FFFF, 0xFFFF'FFFF, PaintableSize::MorePixelsThanColours},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paintableSize(c.width, c.height), c.expected);
    }
}

TEST(PaintProgram, AFolderItCannotWriteIntoIsRefusedBeforePainting) {
    TemporaryWorkingFolder folder;
    fs::create_directory("locked");
    // The working folder stays open to other users for reading and entering, so that an
    // unprivileged program can reach locked and is stopped there and not on the way.
    fs::permissions(".", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    // Nobody has write permission, not even the owner. The two names tried below then cover a
    // folder that exists but takes no files, and one that cannot be created.
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Root writes anywhere, so as root the program runs as "nobody".
    const bool asRoot = ::geteuid() == 0;
    for (const char* out : {"locked", "locked/below"}) {
        SCOPED_TRACE(out);
        const ProgramRun run = runPaint({"--out", out}, [&](ProcessPlan& plan) {
            if (asRoot) {
                plan.beforeExec = [] {
                    // The order matters: groups first, user last. Once setuid has given up root,
                    // the process may no longer change its groups. If any of the three calls fails
                    // the lambda returns false.
                    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
                };
            }
        });
        // The program may lie where the unprivileged user cannot run it. That says nothing about
        // the refusal under test, so the whole test is skipped.
        if (!run.started) {
            GTEST_SKIP() << "the program cannot be started as an unprivileged user";
        }
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errors, std::string("huespiral-paint: ") + out + ": Permission denied\n");
        EXPECT_TRUE(folderEntries("locked").empty());
    }
}

TEST(PaintOptions, ValuesAsGivenAndDefaults) {
    const std::vector<std::string> none;
    const PaintCommand defaults = parsePaintCommand(none);
    EXPECT_EQ(defaults.action, PaintAction::Paint);
    EXPECT_FALSE(defaults.options.seedValue.has_value());
    EXPECT_EQ(defaults.options.size.width, 512u);
    EXPECT_EQ(defaults.options.size.height, 512u);
    EXPECT_EQ(defaults.options.frames, 10u);
    EXPECT_EQ(defaults.options.folder, "images");
    EXPECT_TRUE(writesFiles(defaults.options));

    // Mixes both spellings of an option and gives --seed twice, 0 and then the largest value. The
    // size and the number of frames are the largest accepted ones.
    const std::vector<std::string> given{"--raw", "--seed=0", "--size",     "16777216x1",         "--frames",
                                         "10000", "--seed",   "4294967295", "--out=runs/today//", "--format",
                                         "png",   "--quiet"};
    const PaintCommand command = parsePaintCommand(given);
    ASSERT_EQ(command.action, PaintAction::Paint) << command.problem;
    const PaintOptions& options = command.options;
    EXPECT_EQ(options.seedValue, 4'294'967'295u); // the last one given
    EXPECT_EQ(options.size.width, 16'777'216u);
    EXPECT_EQ(options.size.height, 1u);
    EXPECT_EQ(options.frames, 10'000u);
    // The slashes at the end are dropped here, and the seed line and the file names put a single
    // one back.
    EXPECT_EQ(options.folder, "runs/today");
    // --raw alone would switch the files off, as rawOnly shows below; naming a folder with --out
    // keeps them on beside it.
    EXPECT_TRUE(options.raw && options.quiet && writesFiles(options));
    const PictureFiles files = paintFiles(options);
    // 10,000 frames are numbered up to 9999, so frame 7 gets four digits.
    EXPECT_EQ(pictureFileName(files, 7), "runs/today/0007.png");
    // The seed shown is the one passed in, 5, not the 4294967295 in the options. A run seeded from
    // the clock has none in its options, yet its line must name one.
    EXPECT_EQ(seedLine(options, 5),
              "huespiral-paint: seed 5, 16777216 x 1, 10000 frames in runs/today/ and on "
              "standard output");

    PaintOptions rawOnly;
    rawOnly.raw = true;
    rawOnly.frames = 1;
    EXPECT_FALSE(writesFiles(rawOnly));
    EXPECT_EQ(seedLine(rawOnly, 5), "huespiral-paint: seed 5, 512 x 512, 1 frame on standard output");
}

TEST(PaintOptions, FileNamesHaveTheDigitsOfTheLastNumber) {
    const struct {
        std::uint32_t frames;
        std::uint32_t digits;
    } cases[] = {{1, 2}, {10, 2}, {100, 2}, {101, 3}, {1000, 3}, {1001, 4}, {10'000, 4}, {10'001, 5}};
    // Numbering starts at 0, so the last number is one less than the count: 100 frames end at 99
    // with two digits and 101 end at 100 with three. Two digits are the least, even for a single
    // frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(frameNumberDigits(c.frames), c.digits);
    }
}

TEST(PaintOptions, ProgressBarFillsWithTheShare) {
    // The text starts with a carriage return and has no line end, so each bar is drawn over the
    // one before. The percentage is padded to three places to keep the length the same.
    EXPECT_EQ(progressBar(0), "\rhuespiral-paint: [                                        ]   0%");
    // Both figures are cut, not rounded: 42.9 percent of 40 places is 17.16 and fills 17, and the
    // number shows 42.
    EXPECT_EQ(progressBar(42.9), "\rhuespiral-paint: [#################                       ]  42%");
    EXPECT_EQ(progressBar(100), "\rhuespiral-paint: [########################################] 100%");
    // A share above 100 is drawn as a full bar, so the line cannot grow past its width.
    EXPECT_EQ(progressBar(250), progressBar(100));
}

// The steps after which snapshots are due, by the literal rule huespiral
// has always followed: a threshold from the float 0.1 that rises by the
// double 0.1 rounded to float.
std::vector<std::uint32_t> tenthsByTheLiteralRule(ImageSize size) {
    std::vector<std::uint32_t> due;
    float threshold = 0.1f;
    // The subtraction is unsigned, so the size must have at least the 100 seed pixels; the
    // smallest used with it here has 121.
    for (std::uint32_t step = 0; step < pixelCount(size) - SeedPixelCount; ++step) {
        // The multiplications and divisions are kept in this order because each one rounds, and a
        // shorter formula could move a snapshot by a step. For 11 x 11, step 12 gives 0.099 and
        // step 13 gives 0.107, so 13 is due; the last step, 20, gives 0.165 and stays below the
        // next threshold.
        if (static_cast<double>(step) * 100.0 / size.width / size.height / 100.0 > static_cast<double>(threshold)) {
            // The sum is made in double and cut back to float each time, so its rounding error
            // carries into the next threshold. At most one snapshot is due at a step, as the
            // threshold rises once and the loop moves on.
            threshold = static_cast<float>(0.1 + static_cast<double>(threshold));
            due.push_back(step);
        }
    }
    return due;
}

std::vector<std::uint32_t> dueSteps(ImageSize size, std::uint32_t frames) {
    std::vector<std::uint32_t> due;
    // One state serves the whole walk, so the steps must be asked about in rising order, as the
    // painting loop takes them. The finished picture is not among the steps returned.
    SnapshotSteps steps = startSnapshotSteps(size, frames);
    for (std::uint32_t step = 0; step < pixelCount(size) - SeedPixelCount; ++step) {
        if (snapshotDueAt(steps, step, size)) {
            due.push_back(step);
        }
    }
    return due;
}

TEST(FrameSchedule, TenFramesAreHuespiralsTenthsToTheBit) {
    const SnapshotSchedule ten = scheduleOf(10);
    // Compared as bits and not within a tolerance: a threshold off by its last bit can still make
    // a snapshot fall one step earlier or later.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ten.snapshotThreshold), std::bit_cast<std::uint32_t>(0.1f));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ten.spacing), std::bit_cast<std::uint64_t>(0.1));
    for (const ImageSize size : {ImageSize{11, 11}, ImageSize{101, 10}, ImageSize{101, 77}, ImageSize{1000, 999},
                                 ImageSize{512, 512}, ImageSize{4096, 4096}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        EXPECT_EQ(dueSteps(size, 10), tenthsByTheLiteralRule(size));
    }
}

TEST(FrameSchedule, NFramesAreEvenlySpacedAndTheLoopTakesAtMostNMinusOne) {
    const struct {
        ImageSize size;
        std::uint32_t frames;
    } cases[] = {
        {{512, 512}, 1},     {{512, 512}, 2},        {{512, 512}, 3},
        {{512, 512}, 300},   {{512, 512}, 10'000}, // more than the picture holds: 262,144 / 101 is 2,595
        {{101, 77}, 10'000},                       // more frames than steps: at most one a step
        {{4096, 4096}, 300}, {{4096, 4096}, 10'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height) + ", " +
                     std::to_string(c.frames) + " frames");
        const double pixels = pixelCount(c.size);
        const double spacing = pixels / c.frames; // steps between two frames
        // The loop's share counts the steps, not the seeds, so frame k is
        // taken only where k * spacing < pixels - 101 steps.
        const double lastStep = pixels - SeedPixelCount - 1;
        // The number of frames that should fit in the loop. For 512 x 512 in 10,000 frames the
        // spacing is 26.2144 and the last step 262,043, a ratio of about 9,996.1, so 9,996 fit.
        // For 3 frames the ratio is just under 3 and 2 fit, the same as frames - 1.
        const auto fitting = static_cast<std::size_t>(std::min(c.frames - 1.0, std::ceil(lastStep / spacing) - 1));
        const std::vector<std::uint32_t> due = dueSteps(c.size, c.frames);
        // One frame is always kept for the finished picture, which is taken after the loop. A run
        // of one frame therefore has no step due at all.
        EXPECT_LE(due.size(), c.frames - 1u);
        // The second bound matters when frames outnumber steps: 101 x 77 has 7,677 steps, though
        // 9,870 frames would fit by spacing. The tolerance of 1 covers step 0, whose share of zero
        // passes no threshold.
        EXPECT_NEAR(static_cast<double>(due.size()), static_cast<double>(std::min(fitting, std::size_t(lastStep) + 1)),
                    1.0);
        // Below one step per frame several frames would fall on the same step and just one is
        // taken, so the k-th snapshot no longer belongs to the k-th multiple of the spacing.
        if (spacing >= 1.0) {
            // Frame k after (k + 1) * spacing steps, give or take the drift of
            // the thresholds' rounding: 0.54 of a frame at 10,000 frames.
            double worst = 0;
            for (std::size_t k = 0; k < due.size(); ++k) {
                worst = std::max(worst, std::abs(due[k] - static_cast<double>(k + 1) * spacing));
            }
            // The share of the spacing allows for the drift, and the 1 for steps being whole
            // numbers. At a spacing of 26.2 steps a frame may be off by 16.7.
            EXPECT_LE(worst, 0.6 * spacing + 1) << "spacing " << spacing;
        }
    }
}

TEST(PrepareFolder, MakesTheFolderAndItsParentsAndRefusesWhatIsNoFolder) {
    TemporaryWorkingFolder folder;
    EXPECT_EQ(prepareFolder("runs/today/pictures"), "");
    EXPECT_TRUE(fs::is_directory("runs/today/pictures"));
    // A folder that already exists is accepted, with or without a slash at its end, so a later run
    // may use the same one.
    EXPECT_EQ(prepareFolder("runs/today/"), "");
    EXPECT_EQ(prepareFolder("."), "");
    writeFileText("runs/a-file", "");
    EXPECT_EQ(prepareFolder("runs/a-file"), "runs/a-file: Not a directory");
    EXPECT_EQ(prepareFolder("runs/a-file/x/y"), "runs/a-file/x/y: Not a directory");
    // The refused paths left nothing behind, neither a folder x nor a replacement for a-file.
    EXPECT_EQ(folderEntries("runs"), (std::set<std::string>{"a-file", "today"}));
}

} // namespace
} // namespace huespiral
