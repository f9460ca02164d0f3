// The BMP reader, the palette check and the huespiral-check program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check/picture_check.h"
#include "colour/colour_list.h"
#include "colour/palette.h"
#include "image/bmp.h"
#include "image/bmp_reader.h"
#include "run/generation.h"
#include "test_support.h"

extern char** environ;

namespace huespiral {

namespace {

using Bytes = std::vector<std::uint8_t>;

void putU32(Bytes& file, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void putU16(Bytes& file, std::size_t at, std::uint16_t value) {
    file[at] = static_cast<std::uint8_t>(value);
    file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Red, green and blue all differ per pixel and per row, so a swapped channel,
// a reversed row order or a lost padding byte changes the result.
Bytes asymmetricPixels(std::uint32_t width, std::uint32_t height) {
    Bytes pixels(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 3 * 11 + 1);
    }
    return pixels;
}

// The 3 x 2 picture: bottom row 10 20 30 | 40 50 60 | 70 80 90, top row red,
// green, blue; each stored row has 9 pixel bytes and 3 % 4 = 3 padding bytes.
const Bytes HandMade3x2 = {
    'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                   // file header
    40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,   // info header
    24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    //
    30, 20, 10, 60, 50, 40, 90, 80, 70, 0, 0, 0,                      // stored row 0
    0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,                         // stored row 1
};
const Bytes HandMade3x2Pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 255, 0, 0, 0, 255, 0, 0, 0, 255};

TEST(BmpReader, ReadsHandMadeFile) {
    const BmpReadResult result = decodeBmp(HandMade3x2);
    ASSERT_TRUE(result.read) << result.error;
    EXPECT_EQ(result.image.width, 3u);
    EXPECT_EQ(result.image.height, 2u);
    EXPECT_EQ(result.image.pixels, HandMade3x2Pixels);
}

TEST(BmpReader, ReadsBackWhatTheWriterWrites) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
    };
    for (const Case c : {Case{3, 2}, Case{6, 5}, Case{1, 1}, Case{4, 3}, Case{5, 1}, Case{2, 7}, Case{0, 0},
                         Case{0, 3}, Case{7, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes pixels = asymmetricPixels(c.width, c.height);
        const BmpReadResult result = decodeBmp(encodeBmp(pixels, c.width, c.height));
        ASSERT_TRUE(result.read) << result.error;
        EXPECT_EQ(result.image.width, c.width);
        EXPECT_EQ(result.image.height, c.height);
        EXPECT_EQ(result.image.pixels, pixels);
    }
}

TEST(BmpReader, TrustsOffsetNotSizeFields) {
    // Pixel data 6 bytes past the header, bytes after the last row, and file
    // and image size fields that are wrong or zero, as other writers leave them.
    Bytes file(HandMade3x2.begin(), HandMade3x2.begin() + 54);
    file.insert(file.end(), 6, 0xAA);
    file.insert(file.end(), HandMade3x2.begin() + 54, HandMade3x2.end());
    file.insert(file.end(), 5, 0x55);
    putU32(file, 10, 60);
    putU32(file, 2, 12345);
    putU32(file, 34, 0);
    const BmpReadResult result = decodeBmp(file);
    ASSERT_TRUE(result.read) << result.error;
    EXPECT_EQ(result.image.pixels, HandMade3x2Pixels);
}

TEST(BmpReader, RefusesMalformedFiles) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* error;
    };
    const Case cases[] = {
        {"wrong signature", [](Bytes& f) { f[1] = 'A'; }, "not a BMP file: the signature is not \"BM\""},
        {"16 bits per pixel", [](Bytes& f) { putU16(f, 28, 16); }, "not 24-bit: 16 bits per pixel"},
        {"32 bits per pixel", [](Bytes& f) { putU16(f, 28, 32); }, "not 24-bit: 32 bits per pixel"},
        {"run-length compressed", [](Bytes& f) { putU32(f, 30, 1); },
         "compressed (method 1): only uncompressed pictures are read"},
        {"two planes", [](Bytes& f) { putU16(f, 26, 2); }, "2 colour planes (1 expected)"},
        {"core header of 12 bytes", [](Bytes& f) { putU32(f, 14, 12); },
         "information header of 12 bytes is too small (40 expected)"},
        {"version 5 header", [](Bytes& f) { putU32(f, 14, 124); },
         "unsupported information header of 124 bytes (40 expected)"},
        {"negative width", [](Bytes& f) { putU32(f, 18, static_cast<std::uint32_t>(-3)); }, "negative width -3"},
        {"negative height", [](Bytes& f) { putU32(f, 22, static_cast<std::uint32_t>(-2)); },
         "negative height -2: top-down rows are not read"},
        {"lowest height", [](Bytes& f) { putU32(f, 22, 0x80000000u); },
         "negative height -2147483648: top-down rows are not read"},
        {"offset inside the header", [](Bytes& f) { putU32(f, 10, 20); },
         "pixel data offset 20 lies inside the 54-byte header"},
        {"offset beyond the end", [](Bytes& f) { putU32(f, 10, 79); },
         "pixel data offset 79 lies beyond the end of the file (78 bytes)"},
        {"offset leaves too few bytes", [](Bytes& f) { putU32(f, 10, 55); },
         "truncated: 3 x 2 needs 24 bytes of rows from offset 55, only 23 follow"},
        {"height one row too many", [](Bytes& f) { putU32(f, 22, 3); },
         "truncated: 3 x 3 needs 36 bytes of rows from offset 54, only 24 follow"},
        {"largest sizes", [](Bytes& f) { putU32(f, 18, 0x7FFFFFFF); putU32(f, 22, 0x7FFFFFFF); },
         "truncated: 2147483647 x 2147483647 needs 13835058048839712768 bytes of rows from offset 54, only 24 follow"},
        // 196,608-byte rows times 21,846 rows is 4,295,098,368 bytes: only 131,072 when kept to 32 bits.
        {"row bytes that wrap in 32 bits", [](Bytes& f) { putU32(f, 18, 0x10000); putU32(f, 22, 0x5556); },
         "truncated: 65536 x 21846 needs 4295098368 bytes of rows from offset 54, only 24 follow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = HandMade3x2;
        c.damage(file);
        const BmpReadResult result = decodeBmp(file);
        EXPECT_FALSE(result.read);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.image.pixels.empty());
    }
}

TEST(BmpReader, RefusesEveryTruncatedCopy) {
    // Each shorter copy, from empty to one byte short; built in an exactly
    // sized buffer, so a read past its end shows under AddressSanitizer.
    for (const Bytes& whole : {HandMade3x2, encodeBmp(asymmetricPixels(5, 3), 5, 3)}) {
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE("first " + std::to_string(length) + " of " + std::to_string(whole.size()) + " bytes");
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const BmpReadResult result = decodeBmp(prefix);
            EXPECT_FALSE(result.read);
            EXPECT_EQ(result.error.rfind("truncated: ", 0), 0u) << result.error;
        }
    }
}

// Every colour of the palette for `pixels` pixels, in enumeration order.
std::vector<PackedColour> paletteColours(std::uint32_t pixels) {
    KeyedList list;
    buildColourList(channelLevels(computeChannelSize(pixels)), list);
    return {list.values.begin(), list.values.end()};
}

BmpImage pictureOf(std::uint32_t width, std::uint32_t height, const std::vector<PackedColour>& colours) {
    BmpImage image{width, height, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        image.pixels.push_back(redOf(colours[i]));
        image.pixels.push_back(greenOf(colours[i]));
        image.pixels.push_back(blueOf(colours[i]));
    }
    return image;
}

TEST(PictureCheck, JudgesEachPixelAgainstThePaletteOfItsSize) {
    const std::vector<PackedColour> two = paletteColours(8);     // levels 0, 255
    const std::vector<PackedColour> sixteen = paletteColours(4096); // levels 0, 17, ..., 255
    const std::vector<PackedColour> full = paletteColours(PixelCount); // levels 0, 4, ..., 255
    auto with = [](std::vector<PackedColour> colours, std::size_t pixel, PackedColour colour) {
        colours[pixel] = colour;
        return colours;
    };
    struct Case {
        const char* name;
        BmpImage image;
        std::uint64_t distinct;
        std::string failure; // empty: passes
    };
    const Case cases[] = {
        {"whole 2-level palette", pictureOf(4, 2, two), 8, ""},
        {"part of the 2-level palette", pictureOf(3, 2, two), 6, ""},
        {"whole 16-level palette", pictureOf(64, 64, sixteen), 4096, ""},
        {"one colour twice", pictureOf(4, 2, with(two, 5, two[1])), 7,
         "1 pixel repeats a colour used before (first at column 1, row 1 from the bottom: rgb(0, 0, 255))"},
        {"a copy before its original", pictureOf(4, 2, with(two, 0, two[6])), 7,
         "1 pixel repeats a colour used before (first at column 2, row 1 from the bottom: rgb(255, 255, 0))"},
        // The program's own size, whose repeats are found another way.
        {"whole 64-level palette", pictureOf(512, 512, full), 262144, ""},
        {"one colour twice in 512 x 512", pictureOf(512, 512, with(full, 1000, full[3])), 262143,
         "1 pixel repeats a colour used before (first at column 488, row 1 from the bottom: rgb(0, 0, 12))"},
        {"a copy before its original in 512 x 512", pictureOf(512, 512, with(full, 7, full[262143])), 262143,
         "1 pixel repeats a colour used before (first at column 511, row 511 from the bottom: rgb(255, 255, 255))"},
        {"black everywhere", pictureOf(3, 2, std::vector<PackedColour>(6, 0)), 1,
         "5 pixels repeat a colour used before (first at column 1, row 0 from the bottom: rgb(0, 0, 0))"},
        {"a level between the palette's", pictureOf(4, 2, with(two, 2, packColour(0, 128, 255))), 8,
         "1 pixel outside the 2-level palette (first at column 2, row 0 from the bottom: rgb(0, 128, 255))"},
        // 4 is a level of the 64-level palette, not of the 16-level one.
        {"a level of a larger palette", pictureOf(64, 64, with(sixteen, 64 * 3 + 5, packColour(4, 0, 0))), 4096,
         "1 pixel outside the 16-level palette (first at column 5, row 3 from the bottom: rgb(4, 0, 0))"},
        {"both faults", pictureOf(4, 2, with(with(two, 7, two[0]), 6, packColour(1, 1, 1))), 7,
         "1 pixel repeats a colour used before (first at column 3, row 1 from the bottom: rgb(0, 0, 0)); "
         "1 pixel outside the 2-level palette (first at column 2, row 1 from the bottom: rgb(1, 1, 1))"},
        {"no pixels", BmpImage{0, 5, {}}, 0, "the picture has no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureVerdict verdict = checkPicture(c.image);
        EXPECT_EQ(verdict.passes, c.failure.empty());
        EXPECT_EQ(verdict.distinctColours, c.distinct);
        EXPECT_EQ(verdict.failure, c.failure);
    }
}

TEST(FileRead, RefusesWhatIsNotABoundedRegularFile) {
    TemporaryWorkingFolder folder;
    std::ofstream("hundred.bin", std::ios::binary) << std::string(100, 'x');
    std::filesystem::create_directory("folder");

    const FileReadResult fits = readFileBounded("hundred.bin", 100);
    ASSERT_TRUE(fits.read) << fits.error;
    EXPECT_EQ(fits.bytes, Bytes(100, 'x'));
    const FileReadResult device = readFileBounded("/dev/null", 100);
    EXPECT_FALSE(device.read);
    EXPECT_EQ(device.error, "not a regular file");

    EXPECT_EQ(readFileBounded("hundred.bin", 99).error,
              "too large: 100 bytes, more than any picture of at most 16777216 pixels can need");
    EXPECT_EQ(readFileBounded("folder", 100).error, "is a directory");
    EXPECT_EQ(readFileBounded("/dev/zero", 100).error, "not a regular file");
    EXPECT_EQ(readFileBounded("missing.bmp", 100).error, "cannot open: No such file or directory");
}

TEST(FuzzInputs, CorpusAndRegressionsAreReadSafely) {
    // valid-* files are pictures, bad-* files are broken on purpose, and the
    // regressions are inputs that once made the reader fail.
    const std::filesystem::path fuzz = std::filesystem::path(HUESPIRAL_REFERENCE_DIR) / ".." / ".." / "fuzz";
    std::size_t seen = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        for (const auto& entry : std::filesystem::directory_iterator(fuzz / folder)) {
            const std::string name = entry.path().filename().string();
            if (name == "README.md") {
                continue;
            }
            SCOPED_TRACE(std::string(folder) + "/" + name);
            ++seen;
            const Bytes file = readFileBytes(entry.path());
            const BmpReadResult result = decodeBmp(file);
            if (result.read) {
                ASSERT_EQ(result.image.pixels.size(), std::size_t{result.image.width} * result.image.height * 3);
                const PictureVerdict verdict = checkPicture(result.image);
                EXPECT_EQ(verdict.passes, verdict.failure.empty());
            } else {
                EXPECT_FALSE(result.error.empty());
            }
            if (name.rfind("valid-", 0) == 0) {
                EXPECT_TRUE(result.read) << result.error;
            }
            if (name.rfind("bad-", 0) == 0) {
                EXPECT_FALSE(result.read);
            }
        }
    }
    EXPECT_GT(seen, 0u);
}

#ifdef HUESPIRAL_CHECK_PROGRAM

struct ProgramRun {
    int status = -1; // exit status, -1 when it did not exit normally
    std::string out;
    std::string errors;
};

std::string fileText(const std::string& path) {
    const Bytes bytes = readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Runs huespiral-check with `arguments` in the working folder, its standard
// output going to `outPath`.
ProgramRun runCheck(const std::vector<std::string>& arguments, const std::string& outPath = "check-out.txt") {
    std::vector<std::string> words{HUESPIRAL_CHECK_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "check-errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (outPath == "check-out.txt") {
        run.out = fileText(outPath);
    }
    run.errors = fileText("check-errors.txt");
    return run;
}

// Paints a whole picture of `size` in the working folder, whose images/
// folder then holds its ten snapshots, the finished picture last.
void paintPicture(ImageSize size) {
    std::filesystem::create_directory("images");
    std::int64_t now = 1'700'000'000'000'000'000;
    std::ostringstream console;
    std::ostringstream errors;
    RunIo io{[&] { return now += 1000; }, console, errors};
    ASSERT_EQ(runGeneration(size, io, unseededRandSource()), 0) << errors.str();
    ASSERT_TRUE(std::filesystem::exists("images/09.bmp"));
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

TEST(CheckProgram, PassesFinishedPictures) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    const ProgramRun small = runCheck({"images/09.bmp"});
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.out, "images/09.bmp: 64 x 64, 4096 distinct colours: every pixel a different palette colour\n");
    EXPECT_EQ(small.errors, "");

    std::filesystem::rename("images/09.bmp", "small.bmp");
    paintPicture(ImageSize{ImageWidth, ImageHeight});
    const ProgramRun both = runCheck({"small.bmp", "images/09.bmp"});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out,
              "small.bmp: 64 x 64, 4096 distinct colours: every pixel a different palette colour\n"
              "images/09.bmp: 512 x 512, 262144 distinct colours: every pixel a different palette colour\n");
    EXPECT_EQ(both.errors, "");
}

TEST(CheckProgram, FailsPicturesWithRepeatedOrForeignColours) {
    TemporaryWorkingFolder folder;
    paintPicture(ImageSize{64, 64});
    const Bytes finished = readFileBytes("images/09.bmp");
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string verdict;
    };
    const Case cases[] = {
        {"second pixel a copy of the first",
         [](Bytes& f) { std::copy(f.begin() + 54, f.begin() + 57, f.begin() + 57); },
         "4095 distinct colours: FAILS: 1 pixel repeats a colour used before (first at column 1, row 0 from the "
         "bottom"},
        {"one byte off its level", [](Bytes& f) { f[54 + 3 * (64 * 2 + 10)] ^= 1; },
         "FAILS: 1 pixel outside the 16-level palette (first at column 10, row 2 from the bottom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = finished;
        c.damage(file);
        writeBytes("damaged.bmp", file);
        const ProgramRun run = runCheck({"damaged.bmp"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.rfind("damaged.bmp: 64 x 64, ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(c.verdict), std::string::npos) << run.out;
        EXPECT_EQ(run.errors, "");
    }

    // The first snapshot shows a picture still mostly black.
    const ProgramRun early = runCheck({"images/00.bmp"});
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.out.find("FAILS: "), std::string::npos) << early.out;
    EXPECT_NE(early.out.find("repeat a colour used before"), std::string::npos) << early.out;
}

TEST(CheckProgram, RefusesUnreadableAndMalformedFiles) {
    TemporaryWorkingFolder folder;
    std::filesystem::create_directory("folder.bmp");
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage; // null: no such file is written
        std::string error;
    };
    const Case cases[] = {
        {"missing", nullptr, "cannot open: No such file or directory"},
        {"truncated", [](Bytes& f) { f.resize(70); },
         "truncated: 3 x 2 needs 24 bytes of rows from offset 54, only 16 follow"},
        {"header cut", [](Bytes& f) { f.resize(40); }, "truncated: the file is 40 bytes, shorter than its 54-byte header"},
        {"wrong signature", [](Bytes& f) { f[0] = 'P'; }, "not a BMP file: the signature is not \"BM\""},
        {"8-bit", [](Bytes& f) { putU16(f, 28, 8); }, "not 24-bit: 8 bits per pixel"},
        {"compressed", [](Bytes& f) { putU32(f, 30, 3); },
         "compressed (method 3): only uncompressed pictures are read"},
        {"sizes beyond the file", [](Bytes& f) { putU32(f, 18, 100000); putU32(f, 22, 100000); },
         "truncated: 100000 x 100000 needs 30000000000 bytes of rows from offset 54, only 24 follow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(c.name) + ".bmp";
        if (c.damage) {
            Bytes file = HandMade3x2;
            c.damage(file);
            writeBytes(path, file);
        }
        const ProgramRun run = runCheck({path});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errors, "huespiral-check: " + path + ": " + c.error + "\n");
    }
    const ProgramRun directory = runCheck({"folder.bmp"});
    EXPECT_EQ(directory.status, 2);
    EXPECT_EQ(directory.errors, "huespiral-check: folder.bmp: is a directory\n");
}

TEST(CheckProgram, ReportsEveryFileAndExitsWithTheWorstStatus) {
    TemporaryWorkingFolder folder;
    {
        // A 2 x 2 picture of 2-level colours passes; repeated black fails.
        const Bytes colours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        writeBytes("good.bmp", encodeBmp(colours, 2, 2));
        writeBytes("black.bmp", encodeBmp(Bytes(12, 0), 2, 2));
        writeBytes("broken.bmp", Bytes{'B', 'M', 0});
    }
    const std::string good = "good.bmp: 2 x 2, 4 distinct colours: every pixel a different palette colour\n";
    const std::string black = "black.bmp: 2 x 2, 1 distinct colour: FAILS: 3 pixels repeat a colour used before "
                              "(first at column 1, row 0 from the bottom: rgb(0, 0, 0))\n";

    const ProgramRun failing = runCheck({"good.bmp", "black.bmp", "good.bmp"});
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.out, good + black + good);

    const ProgramRun broken = runCheck({"broken.bmp", "good.bmp", "black.bmp"});
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.out, good + black);
    EXPECT_EQ(broken.errors,
              "huespiral-check: broken.bmp: truncated: the file is 3 bytes, shorter than its 54-byte header\n");
}

TEST(CheckProgram, UsageWithoutArguments) {
    TemporaryWorkingFolder folder;
    const ProgramRun run = runCheck({});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.errors, "usage: huespiral-check PICTURE.bmp...\n");
}

TEST(CheckProgram, VerdictLostOnAFullOutputIsNoSuccess) {
    TemporaryWorkingFolder folder;
    writeBytes("good.bmp", encodeBmp(Bytes{0, 0, 0, 255, 255, 255}, 2, 1));
    const ProgramRun run = runCheck({"good.bmp"}, "/dev/full");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, "huespiral-check: cannot write to standard output\n");
}

#endif

} // namespace
} // namespace huespiral
